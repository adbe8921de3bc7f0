/*
 * Cuts values out of tagged text by plain search, without nesting or attributes.
 */
#include "SimTags.h"

QString SimTags::value(const QString& text, const QString& tag, qsizetype* pos)
{
    const qsizetype start = pos ? *pos : 0;
    if (start < 0 || start >= text.size() || tag.isEmpty())
        return {};
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype o = text.indexOf(open, start);
    if (o < 0)
        return {};
    const qsizetype valueStart = o + open.size();
    const qsizetype c = text.indexOf(close, valueStart);
    if (c < 0)
        return {};
    // Lets a caller walk repeated tags: in "<a>1</a><a>2</a>" the first call moves 0 to 8, the
    // second to 16.
    if (pos)
        *pos = c + close.size();
    return text.mid(valueStart, c - valueStart);
}
