/*
 * Finds a camera in two ways that share the same result flags. Announcements arriving on the UDP
 * socket go through readPending(), socketCallback() and parseAnnouncement(), which fill in address
 * and name. FindCamera() instead polls m_check from its caller's thread. Both set m_CameraFound
 * and then m_CameraFinderListenerFinished, and the mutex guards the two strings.
 */
#include "CameraFinder.h"
#include "CameraConfig.h"
#include "CameraController.h"
#include "KorvexCameraAccess.h"
#include "Log.h"
#include "NuvolanCamera.h"
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cstring>
#include <thread>

namespace {
const char kMagic[8] = {0x00, 0x43, 0x45, 0x43, 0x00, 0x00, 0x00, 0x02};
}

CameraFinder::CameraFinder(quint16 port, Check check, Sleep sleep)
    : m_port(port), m_check(std::move(check)), m_sleep(std::move(sleep))
{
    m_CameraFinderListenerFinished = false;
    m_CameraFound = false;
    CameraFindingListener();
    CamAccess = std::make_unique<KorvexCameraAccess>();
    // A check passed in by the caller replaces the command client's; this default looks up
    // CamAccess when it is called.
    if (!m_check)
        m_check = [this] { return CamAccess->CheckCameraExist(); };
    if (!m_sleep)
        m_sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

CameraFinder::~CameraFinder() = default;

bool CameraFinder::CameraFindingListener()
{
    m_cfSocket = new QUdpSocket(this);
    if (!m_cfSocket->bind(QHostAddress::AnyIPv4, m_port))
        Log::f("CameraFinder cannot listen on UDP port %u", unsigned(m_port));   // the finder polling still works
    connect(m_cfSocket, &QUdpSocket::readyRead, this, &CameraFinder::readPending);
    return true;
}

bool CameraFinder::listening() const { return m_cfSocket && m_cfSocket->state() == QAbstractSocket::BoundState; }

quint16 CameraFinder::boundPort() const { return m_cfSocket ? m_cfSocket->localPort() : 0; }

void CameraFinder::readPending()
{
    // Drained completely, because one readyRead can stand for several waiting datagrams.
    while (m_cfSocket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_cfSocket->receiveDatagram();
        socketCallback(this, d.data(), d.senderAddress());
    }
}

std::optional<QString> CameraFinder::parseAnnouncement(const QByteArray& datagram)
{
    if (datagram.size() < 8)
        return std::nullopt;
    // The receive buffer holds 135 bytes and the terminator written after
    // them; a longer datagram is cut there.
    char buffer[kBufferSize] = {};
    // A 200-byte datagram is cut to 135 bytes, which leaves at most 121 for the name; a 20-byte
    // one leaves 6, at offsets 14 to 19.
    const qsizetype n = std::min<qsizetype>(datagram.size(), kBufferSize - 1);
    std::memcpy(buffer, datagram.constData(), size_t(n));
    if (std::memcmp(buffer, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    buffer[n] = 0;
    // The signature matched but no name follows: still a valid announcement, so an empty name and
    // not nullopt.
    if (n <= kNameOffset)
        return QString();
    return QString::fromUtf8(buffer + kNameOffset, qsizetype(std::strlen(buffer + kNameOffset)));
}

void socketCallback(CameraFinder* finder, const QByteArray& datagram, const QHostAddress& sender)
{
    const std::optional<QString> name = CameraFinder::parseAnnouncement(datagram);
    if (!name)
        return;
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    const QString ip = ok ? QHostAddress(v4).toString() : sender.toString();
    {
        std::lock_guard lock(finder->m_mutex);
        finder->m_CameraIP = ip;
        finder->m_CameraName = *name;
    }
    Log::write(QStringLiteral("Received camera report IP - %1").arg(ip));
    Log::write(QStringLiteral("Camera name is %1").arg(*name));
    // Raised after the strings are stored, so a thread that sees the flag reads the address and
    // name of this announcement.
    finder->m_CameraFound = true;
    finder->m_CameraFinderListenerFinished = true;
}

QString CameraFinder::cameraIP() const
{
    std::lock_guard lock(m_mutex);
    return m_CameraIP;
}

QString CameraFinder::cameraName() const
{
    std::lock_guard lock(m_mutex);
    return m_CameraName;
}

// Tries up to 60 times with 500 ms between checks, so the pauses alone come to 30 seconds. The
// return value is true in every case; callers read m_CameraFound.
bool CameraFinder::FindCamera()
{
    m_CameraFinderListenerFinished = false;
    m_CameraFound = false;
    for (int i = 0; i < kChecks && !m_stopSearching; ++i) {
        if (m_check()) {
            // The address is set before the flag, so whoever reacts to the flag finds the camera
            // ready to be called.
            if (CameraController* c = CameraController::instance())
                if (auto cam = c->videoCamera())
                    cam->setIpAddress(CameraConfig::defaultAddress());
            m_CameraFound = true;
            m_CameraFinderListenerFinished = true;
            break;
        }
        m_sleep(kCheckIntervalMs);
    }
    // Cut short because the application is quitting: nothing to log in to.
    if (m_stopSearching)
        m_CameraFound = false;
    return true;
}
