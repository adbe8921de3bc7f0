#pragma once
#include <QString>
#include <QStringList>

// Fills the placeholders of a localized format ("%@", "%ld", "%d", "%s") in
// order with args. A format with fewer placeholders ignores the rest; "%%"
// stays a percent sign.
QString FormatText(const QString& format, const QStringList& args);
inline QString FormatText(const QString& format, const QString& arg) { return FormatText(format, QStringList{arg}); }
