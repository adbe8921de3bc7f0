/*
 * Loads images from the app's resources by name and prefers a double-resolution file where one
 * exists. pixmap() chooses one file by the screen's pixel ratio on each call, while icon() gathers
 * both files once and keeps the result.
 */
#include "NamedImage.h"

#include "Log.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace {
QString resourcePath(const QString& name) { return QStringLiteral(":/images/") + name; }

QString hiDpiPath(const QString& name)
{
    const int dot = name.lastIndexOf('.');
    if (dot < 0)
        return {};
    return resourcePath(name.left(dot) + QStringLiteral("@2x") + name.mid(dot));
}

void logMissingOnce(const QString& name)
{
    static QMutex mutex;
    static QSet<QString> logged;
    QMutexLocker lock(&mutex);
    if (logged.contains(name))
        return;
    logged.insert(name);
    Log::write(QStringLiteral("NamedImage: no image named \"%1\"").arg(name));
}
}

bool NamedImage::exists(const QString& name) { return !name.isEmpty() && QFile::exists(resourcePath(name)); }

QPixmap NamedImage::pixmap(const QString& name)
{
    if (!exists(name)) {
        logMissingOnce(name);
        return {};
    }
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString hi = hiDpiPath(name);
    if (dpr > 1.0 && !hi.isEmpty() && QFile::exists(hi)) {
        QPixmap p(hi);
        // Keeps the layout size: 64 pixels across still take up 32 units.
        p.setDevicePixelRatio(2.0);
        return p;
    }
    return QPixmap(resourcePath(name));
}

QIcon NamedImage::icon(const QString& name)
{
    // Only found images are kept; a missing name is looked up again on each call.
    static QHash<QString, QIcon> made;
    if (const auto it = made.constFind(name); it != made.constEnd())
        return *it;
    if (!exists(name)) {
        logMissingOnce(name);
        return {};
    }
    QIcon icon(resourcePath(name));
    const QString hi = hiDpiPath(name);
    if (!hi.isEmpty() && QFile::exists(hi))
        icon.addFile(hi);
    made.insert(name, icon);
    return icon;
}
