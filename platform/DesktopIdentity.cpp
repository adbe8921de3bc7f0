/*
 * Gives the desktop and the window system one identity for the app. The id that names the desktop
 * entry also forms the file name looked for in the theme folder, so entry and installed icon share
 * it. apply() sets that id, builds the icon, puts it on the application and returns it with the
 * place it came from.
 */
#include "DesktopIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

QString DesktopIdentity::appId() { return QStringLiteral(TM_APP_ID); }

QList<int> DesktopIdentity::iconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256, 512}; }

DesktopIdentity::AppIcon DesktopIdentity::loadIcon()
{
    // The installed theme folder is found from the executable, so a tree
    // installed under any prefix (or a DESTDIR) shows its own icon.
    const QString hicolor = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                            QStringLiteral(TM_ICONS_FROM_BINDIR) + QStringLiteral("/hicolor"));
    AppIcon installed{QIcon(), hicolor};
    AppIcon builtIn{QIcon(), QStringLiteral(":/icons")};
    for (int size : iconSizes()) {
        const QString file = QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor, QString::number(size), appId());
        if (QFileInfo(file).isFile())
            installed.icon.addFile(file, QSize(size, size));
        const QString embedded = QStringLiteral(":/icons/telmaron-sync-%1.png").arg(size);
        if (QFileInfo::exists(embedded))
            builtIn.icon.addFile(embedded, QSize(size, size));
    }
    // One installed size is enough to choose the installed icon; sizes missing there are not
    // filled in from the built-in set.
    return installed.icon.isNull() ? builtIn : installed;
}

DesktopIdentity::AppIcon DesktopIdentity::apply(QGuiApplication& app)
{
    QGuiApplication::setDesktopFileName(appId());
    AppIcon icon = loadIcon();
    app.setWindowIcon(icon.icon);
    return icon;
}
