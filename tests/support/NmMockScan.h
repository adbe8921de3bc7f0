#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

namespace testutil {

// The NetworkManager mock's Wi-Fi device has no "LastScan", so a client
// cannot tell when a requested scan ended and waits its full settle time.
// Real NetworkManager (1.12 on) has it: give the device the property and a
// RequestScan that moves it on, as a finished scan does. Returns the error
// text, empty on success.
inline QString giveMockDeviceLastScan(QDBusConnection& bus, const QString& devicePath)
{
    const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
    const QString wireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
    const auto call = [&](const QString& method, const QList<QVariant>& args) {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(nm, devicePath, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        msg.setArguments(args);
        const QDBusMessage reply = bus.call(msg, QDBus::Block, 10000);
        return reply.type() == QDBusMessage::ReplyMessage ? QString()
                                                          : method + QStringLiteral(": ") + reply.errorMessage();
    };
    QString error =
        call(QStringLiteral("AddProperty"), {wireless, QStringLiteral("LastScan"), QVariant::fromValue(qint64(1))});
    if (error.isEmpty())
        error = call(
            QStringLiteral("AddMethod"),
            {wireless, QStringLiteral("RequestScan"), QStringLiteral("a{sv}"), QString(),
             QStringLiteral("self.Set('%1', 'LastScan', dbus.Int64(self.Get('%1', 'LastScan') + 1))").arg(wireless)});
    return error;
}

}   // namespace testutil
