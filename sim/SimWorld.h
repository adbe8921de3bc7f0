#pragma once
#include "SimCamera.h"
#include "SimCameraHost.h"
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class QObject;

// Several simulated cameras, each served at its own loopback address (HTTP on
// port 80, RTSP on 554 when the stream server is built in, or the ports of
// the options), on a thread of the world's own, so that a test may block its
// thread in a synchronous command while the cameras answer.
//
//   SimWorld world;
//   SimCamera* cam = world.addCamera("QLT-Beach", "12345678");
//   world.serve("127.0.30.1", cam);      // start answering there
//   cam->addSampleFiles(3, 2);
//   cam->failPath("/CGI/CameraStatus", -7, 1);
//   ... cam->requests() ...
//
// Methods are called from the thread that made the world.
class SimWorld final : public SimCameraHost {
public:
    // Every address serves the same ports, as a client knows only one of
    // each. Port 0: the system chooses a free one at the first address
    // served, and every later address takes that one.
    struct Options {
        quint16 httpPort = 80;
        quint16 rtspPort = 554;
        bool withStream = true;   // an RTSP server per address when built in
    };
    SimWorld();
    explicit SimWorld(const Options& options);
    ~SimWorld() override;
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    // A camera owned by the world; served nowhere until serve()/attach().
    SimCamera* addCamera(const QString& ssid, const QString& password = {}, const QString& mac = {});
    SimCamera* cameraBySsid(const QString& ssid) const;
    QList<SimCamera*> cameras() const;

    // Starts servers at address (if not running) and makes camera answer there.
    // False when a port cannot be bound; lastError() then says which and why.
    bool serve(const QString& address, SimCamera* camera);
    // Swaps which camera an address serves (starts the address when needed;
    // null camera: the address accepts and closes connections).
    bool attach(const QString& address, SimCamera* camera);
    // Stops serving an address (connections are then refused).
    void unserve(const QString& address);
    SimCamera* cameraAt(const QString& address) const;
    QString addressOf(const SimCamera* camera) const;   // first address serving it, or ""
    QStringList addresses() const;

    // The ports served (after the first address for a port 0 of the options).
    quint16 httpPort() const;
    quint16 rtspPort() const;
    // Why the last serve() or attach() failed, e.g. "cannot listen on
    // 127.0.60.1:80: The address is protected"; empty after one that worked.
    QString lastError() const;

    // Ordinary networks seen in every camera's scans (besides the cameras).
    void setOtherNetworks(const QList<SimAccessPoint>& aps);

    // Announcement datagrams from an address (to 127.0.0.1:43110 by default).
    bool startAnnouncing(const QString& address, const QHostAddress& target = QHostAddress::LocalHost,
                         quint16 port = 43110, int intervalMs = 1000);
    void stopAnnouncing(const QString& address);

    // The stream server of an address (a SimStreamServer*), or null when the
    // stream part is not built in or not started for that address.
    QObject* streamServer(const QString& address) const;

    // Logs every request to standard error.
    void setVerbose(bool on);

    // ---- SimCameraHost ----
    QList<SimAccessPoint> accessPointsAround(const SimCamera* self) override;
    void startHandOver(SimCamera* self, const QString& address, const QString& ssid, const QString& password) override;
    void cameraRestarted(SimCamera* self) override;
    void refuseChanged(SimCamera* self) override;

private:
    struct Site;
    struct Impl;
    void runOnSimThread(const std::function<void()>& fn) const;
    Site* siteLocked(const QString& address) const;
    bool ensureSite(const QString& address, QString* error);

    Options m_options;
    std::unique_ptr<Impl> d;
};
