#pragma once
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTimer;
class QUdpSocket;

// Sends the camera's announcement datagram periodically from the camera's
// address: the magic 00 43 45 43 00 00 00 02, six bytes of the MAC, the
// camera name in UTF-8 and a 00 byte. Lives on the simulator's thread.
class SimAnnouncer final : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 43110;

    SimAnnouncer(const QHostAddress& from, QObject* parent = nullptr);
    ~SimAnnouncer() override;

    void setTarget(const QHostAddress& address, quint16 port);
    void setIntervalMs(int ms);
    void setName(const QString& name) { m_name = name; }
    void setMac(const QString& mac) { m_mac = mac; }
    bool start();   // false when the source address cannot be bound
    void stop();
    void sendOnce();
    int sentCount() const { return m_sent; }

    static QByteArray datagram(const QString& name, const QString& mac);

private:
    QHostAddress m_from;
    QHostAddress m_target{QHostAddress::LocalHost};
    quint16 m_port = kDefaultPort;
    QString m_name;
    QString m_mac;
    QUdpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    int m_sent = 0;
};
