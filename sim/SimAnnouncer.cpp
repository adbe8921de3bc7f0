/*
 * Announces a camera by UDP: start binds a socket to the source address, sends one datagram at
 * once and starts a timer that repeats sendOnce until stop. Target, name and MAC are read anew at
 * each send, so a change shows in the next datagram.
 */
#include "SimAnnouncer.h"
#include <QTimer>
#include <QUdpSocket>

SimAnnouncer::SimAnnouncer(const QHostAddress& from, QObject* parent) : QObject(parent), m_from(from)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &SimAnnouncer::sendOnce);
}

SimAnnouncer::~SimAnnouncer() = default;

void SimAnnouncer::setTarget(const QHostAddress& address, quint16 port)
{
    m_target = address;
    m_port = port;
}

void SimAnnouncer::setIntervalMs(int ms) { m_timer->setInterval(qMax(10, ms)); }

bool SimAnnouncer::start()
{
    if (!m_socket) {
        m_socket = new QUdpSocket(this);
        // Port 0 lets the system pick a free source port. On failure the socket is dropped, so
        // that a later start binds again.
        if (!m_socket->bind(m_from, 0)) {
            delete m_socket;
            m_socket = nullptr;
            return false;
        }
    }
    sendOnce();
    m_timer->start();
    return true;
}

void SimAnnouncer::stop() { m_timer->stop(); }

void SimAnnouncer::sendOnce()
{
    if (!m_socket)
        return;
    if (m_socket->writeDatagram(datagram(m_name, m_mac), m_target, m_port) >= 0)
        ++m_sent;
}

QByteArray SimAnnouncer::datagram(const QString& name, const QString& mac)
{
    QByteArray d("\x00\x43\x45\x43\x00\x00\x00\x02", 8);
    // Six bytes that the listener does not read: the MAC, padded.
    QByteArray macBytes = QByteArray::fromHex(mac.toLatin1()).left(6);
    macBytes.append(QByteArray(6 - macBytes.size(), '\0'));
    d.append(macBytes);
    // Receivers keep 135 bytes; a longer name is cut at a character boundary.
    QString shortName = name;
    QByteArray nameBytes = shortName.toUtf8();
    // With 8 bytes of magic, 6 of MAC and the closing zero, 120 name bytes make exactly 135.
    while (nameBytes.size() > 120) {
        shortName.chop(1);
        nameBytes = shortName.toUtf8();
    }
    d.append(nameBytes);
    d.append('\0');
    return d;
}
