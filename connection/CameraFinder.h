#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KorvexCameraAccess;
class QUdpSocket;
class CameraFinder;

// Handles one announcement datagram (on the main thread).
void socketCallback(CameraFinder* finder, const QByteArray& datagram, const QHostAddress& sender);

// Tells whether a camera is on the network just joined: it listens for the
// cameras' announcement datagrams and, when asked, polls the camera's finder
// command at the current camera's address.
class CameraFinder final : public QObject {
public:
    static constexpr quint16 kAnnouncePort = 43110;
    static constexpr int kBufferSize = 136;   // including the terminator added after the bytes
    static constexpr int kNameOffset = 14;
    static constexpr int kChecks = 60;
    static constexpr int kCheckIntervalMs = 500;

    // Seams for tests: the finder check (default: CheckCameraExist on the
    // finder's own command client) and the pause between checks.
    using Check = std::function<bool()>;
    using Sleep = std::function<void(int ms)>;

    // Create on the main thread: announcements are delivered there.
    explicit CameraFinder(quint16 port = kAnnouncePort, Check check = {}, Sleep sleep = {});
    ~CameraFinder() override;

    bool CameraFindingListener();
    // The search, run by the camera scan worker; the outcome is m_CameraFound.
    bool FindCamera();
    // Ends a search in progress at its next check (the application is
    // quitting); later searches end at once.
    void stopSearching() { m_stopSearching = true; }

    // The camera name of a valid announcement, or nullopt when the datagram is
    // not one. Datagrams longer than the receive buffer are cut to it.
    static std::optional<QString> parseAnnouncement(const QByteArray& datagram);

    bool listening() const;
    quint16 boundPort() const;
    QString cameraIP() const;
    QString cameraName() const;

    std::atomic<bool> m_CameraFinderListenerFinished{false};
    std::atomic<bool> m_CameraFound{false};
    std::atomic<bool> m_stopSearching{false};

private:
    friend void socketCallback(CameraFinder* finder, const QByteArray& datagram, const QHostAddress& sender);
    void readPending();

    quint16 m_port;
    QUdpSocket* m_cfSocket = nullptr;   // child; its notifier is the run-loop source
    mutable std::mutex m_mutex;         // m_CameraIP, m_CameraName: written on the main thread, read anywhere
    QString m_CameraIP;
    QString m_CameraName;
    std::unique_ptr<KorvexCameraAccess> CamAccess;
    Check m_check;
    Sleep m_sleep;
};
