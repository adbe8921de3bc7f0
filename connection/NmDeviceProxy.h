#pragma once
#include <QDBusAbstractInterface>
#include <QDBusObjectPath>

// A NetworkManager device on the bus. Connecting to StateChanged subscribes to
// the device's state signal (QDBusAbstractInterface relays D-Bus signals to the
// Qt signal of the same name and signature).
class NmDeviceProxy final : public QDBusAbstractInterface {
    Q_OBJECT
public:
    NmDeviceProxy(const QString& path, const QDBusConnection& bus, QObject* parent = nullptr)
        : QDBusAbstractInterface(QStringLiteral("org.freedesktop.NetworkManager"), path,
                                 "org.freedesktop.NetworkManager.Device", bus, parent)
    {}

Q_SIGNALS:
    void StateChanged(uint newState, uint oldState, uint reason);
};

// A NetworkManager Wi-Fi device's own interface: its AccessPointAdded signal
// tells the unattended sync that a network came into range.
class NmWirelessProxy final : public QDBusAbstractInterface {
    Q_OBJECT
public:
    NmWirelessProxy(const QString& path, const QDBusConnection& bus, QObject* parent = nullptr)
        : QDBusAbstractInterface(QStringLiteral("org.freedesktop.NetworkManager"), path,
                                 "org.freedesktop.NetworkManager.Device.Wireless", bus, parent)
    {}

Q_SIGNALS:
    void AccessPointAdded(const QDBusObjectPath& accessPoint);
};
