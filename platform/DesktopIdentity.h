#pragma once
#include <QIcon>
#include <QList>
#include <QString>

class QGuiApplication;

// How the desktop knows the app: one id for its desktop entry, its icon, its
// metadata and its Wayland app id, and one icon for the menu and the window.
class DesktopIdentity {
public:
    static QString appId();
    // The icon's sizes in pixels, as installed into the hicolor theme.
    static QList<int> iconSizes();

    struct AppIcon {
        QIcon icon;
        QString source;   // the hicolor folder it came from, or ":/icons"
    };
    // The installed icon (share/icons/hicolor beside the executable's bin/),
    // else the built-in copy of the same images (the build tree).
    static AppIcon loadIcon();

    // Names the desktop entry and gives every window the app's icon.
    static AppIcon apply(QGuiApplication& app);
};
