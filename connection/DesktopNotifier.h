#pragma once
#include <QDBusConnection>
#include <QString>

// Desktop notifications (org.freedesktop.Notifications on the session bus).
// Without a notification service nothing is shown and notify() says so; the
// caller's own log line is then all there is.
class DesktopNotifier final {
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    // True when the service took the notification.
    bool notify(const QString& summary, const QString& body);

private:
    QDBusConnection m_bus;
};
