#pragma once
#include <QDBusAbstractInterface>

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
