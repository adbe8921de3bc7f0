/*
 * Runs the simulated cameras and the servers that answer for them. The servers live on a thread of
 * their own under one worker object, and a map from address to Site ties them to cameras. Calls
 * that touch servers are carried to that thread and block until done, while plain lookups only
 * take the mutex. Cameras belong to the world and outlive the servers, which hold bare pointers to
 * them. The mutex is not recursive, so it must be released before calling a method that takes it.
 */
#include "SimWorld.h"
#include "SimAnnouncer.h"
#include "SimHttpServer.h"
#include "SimStreamServer.h"
#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <map>

// What runs at one address. The pointers do not own: the servers are children of the worker and
// the camera belongs to the world, so copying or erasing a Site frees nothing.
struct SimWorld::Site {
    QString address;
    SimHttpServer* http = nullptr;   // owned by the worker object (sim thread)
    SimAnnouncer* announcer = nullptr;
    // Always a SimStreamServer, which is why the casts elsewhere hold; null when the options turn
    // streaming off.
    QObject* stream = nullptr;
    SimCamera* camera = nullptr;
    bool station = false;   // a camera moved here by a hand-over
};

struct SimWorld::Impl {
    QThread thread;
    QObject* worker = nullptr;   // lives on `thread`; parent of every server
    std::vector<std::unique_ptr<SimCamera>> cameras;
    mutable QMutex mutex;   // guards sites, others, verbose, cameras list
    std::map<QString, Site> sites;
    QList<SimAccessPoint> others;
    bool verbose = false;
    quint16 httpPort = 0;   // as served; 0 until chosen
    quint16 rtspPort = 0;
    QString lastError;
};

SimWorld::SimWorld() : SimWorld(Options{}) {}

SimWorld::SimWorld(const Options& options) : m_options(options), d(std::make_unique<Impl>())
{
    d->httpPort = options.httpPort;
    d->rtspPort = options.rtspPort;
    d->thread.setObjectName(QStringLiteral("camsim"));
    d->thread.start();
    // Made without a parent, since an object with one cannot be moved to another thread. Servers
    // later created under it must be created on that thread too.
    d->worker = new QObject;
    d->worker->moveToThread(&d->thread);
}

SimWorld::~SimWorld()
{
    // Servers first (they point at cameras), on their own thread; then the
    // thread; the cameras last.
    QObject* worker = d->worker;
    // Deleting the worker also deletes its child servers and drops pending hand-over timers, which
    // use it as their context. The thread must still be running here, because the call waits for
    // it.
    runOnSimThread([worker] { delete worker; });
    d->thread.quit();
    d->thread.wait();
    {
        QMutexLocker lock(&d->mutex);
        d->sites.clear();
    }
    for (auto& c : d->cameras)
        c->setHost(nullptr);
}

// Runs fn on the sim thread and returns when it has finished, so callers may capture locals by
// reference. Do not call it with the mutex held: fn usually takes the same mutex and both threads
// would wait for ever.
void SimWorld::runOnSimThread(const std::function<void()>& fn) const
{
    // A blocking call queued to the current thread would deadlock; a hand-over reaches attach()
    // this way, already on the sim thread.
    if (QThread::currentThread() == &d->thread)
        fn();
    else
        QMetaObject::invokeMethod(d->worker, fn, Qt::BlockingQueuedConnection);
}

SimCamera* SimWorld::addCamera(const QString& ssid, const QString& password, const QString& mac)
{
    auto camera = std::make_unique<SimCamera>(ssid, password, mac);
    camera->setHost(this);
    // Taken before the move below empties camera. The pointer stays good as the list grows, since
    // the list holds pointers and not the cameras themselves.
    SimCamera* raw = camera.get();
    QMutexLocker lock(&d->mutex);
    camera->setLogToStderr(d->verbose);
    d->cameras.push_back(std::move(camera));
    return raw;
}

SimCamera* SimWorld::cameraBySsid(const QString& ssid) const
{
    QMutexLocker lock(&d->mutex);
    for (const auto& c : d->cameras)
        if (c->ssid() == ssid)
            return c.get();
    return nullptr;
}

QList<SimCamera*> SimWorld::cameras() const
{
    QMutexLocker lock(&d->mutex);
    QList<SimCamera*> out;
    for (const auto& c : d->cameras)
        out.append(c.get());
    return out;
}

// The caller must hold the mutex. The result points into the map and is good until that address is
// erased.
SimWorld::Site* SimWorld::siteLocked(const QString& address) const
{
    auto it = d->sites.find(address);
    return it == d->sites.end() ? nullptr : &it->second;
}

// Creates the servers for an address unless it has them already. The Site enters the map only
// after every server has started, so a failure leaves no half-made entry and keeps the stored
// ports unchanged.
bool SimWorld::ensureSite(const QString& address, QString* error)
{
    // Runs on the sim thread.
    quint16 httpPort = 0;
    quint16 rtspPort = 0;
    {
        // The mutex is dropped while the servers start. No other call can add the address
        // meanwhile, because sites are added on the sim thread alone.
        QMutexLocker lock(&d->mutex);
        if (siteLocked(address))
            return true;
        httpPort = d->httpPort;
        rtspPort = d->rtspPort;
    }
    const QHostAddress host(address);
    if (host.isNull()) {
        *error = QStringLiteral("cannot serve %1: not an address").arg(address);
        return false;
    }
    auto cannotListen = [&](quint16 port, const QString& why) {
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address).arg(port).arg(why);
    };
    auto* http = new SimHttpServer(host, httpPort, d->worker);
    if (!http->listen()) {
        cannotListen(httpPort, http->errorString());
        delete http;
        return false;
    }
    Site site;
    site.address = address;
    site.http = http;
    if (m_options.withStream) {
        // Without its RTSP port a camera would show no picture and say nothing.
        auto* stream = new SimStreamServer(host, rtspPort, d->worker);
        if (!stream->start()) {
            cannotListen(rtspPort, stream->errorString());
            delete stream;
            delete http;
            return false;
        }
        site.stream = stream;
        rtspPort = stream->rtspPort();
    }
    QMutexLocker lock(&d->mutex);
    // Storing the real ports turns a requested 0 into a fixed number: if the first address was
    // given 50000, the next one must bind 50000 as well.
    d->httpPort = http->port();
    d->rtspPort = rtspPort;
    d->sites.emplace(address, site);
    return true;
}

bool SimWorld::serve(const QString& address, SimCamera* camera) { return attach(address, camera); }

// Makes sure the address has servers, then points them at the camera. The stream server and an
// existing announcer carry the camera's name as well, so they are updated under the same lock.
bool SimWorld::attach(const QString& address, SimCamera* camera)
{
    bool ok = false;
    runOnSimThread([&] {
        QString error;
        if (!ensureSite(address, &error)) {
            QMutexLocker lock(&d->mutex);
            d->lastError = error;
            return;
        }
        QMutexLocker lock(&d->mutex);
        d->lastError.clear();
        Site* site = siteLocked(address);
        site->camera = camera;
        site->http->setCamera(camera);
        // A camera may already be refusing when it is attached, so its state is applied here as
        // well as in refuseChanged().
        if (camera && camera->refusesConnections())
            site->http->close();
        else
            site->http->listen();
        if (site->stream && camera) {
            static_cast<SimStreamServer*>(site->stream)->setCameraName(camera->ssid());
            static_cast<SimStreamServer*>(site->stream)->setDescribeGate([camera] { return camera->servesRtsp(); });
        }
        if (site->announcer && camera) {
            site->announcer->setName(camera->ssid());
            site->announcer->setMac(camera->mac());
        }
        ok = true;
    });
    return ok;
}

void SimWorld::unserve(const QString& address)
{
    // The Site is copied out and erased first, so lookups stop finding the address at once and
    // serving it again builds new servers. An address that is not served is left alone.
    runOnSimThread([&] {
        Site site;
        {
            QMutexLocker lock(&d->mutex);
            auto it = d->sites.find(address);
            if (it == d->sites.end())
                return;
            site = it->second;
            d->sites.erase(it);
        }
        site.http->close();
        // Detached now, as the server object lives on for another second.
        site.http->setCamera(nullptr);
        // Let a reply that is on its way finish before the connections go.
        QTimer::singleShot(1000, site.http, &QObject::deleteLater);
        if (site.announcer)
            site.announcer->deleteLater();
        if (site.stream) {
            static_cast<SimStreamServer*>(site.stream)->stop();
            site.stream->deleteLater();
        }
    });
}

SimCamera* SimWorld::cameraAt(const QString& address) const
{
    QMutexLocker lock(&d->mutex);
    const Site* site = siteLocked(address);
    return site ? site->camera : nullptr;
}

QString SimWorld::addressOf(const SimCamera* camera) const
{
    QMutexLocker lock(&d->mutex);
    for (const auto& [address, site] : d->sites)
        if (site.camera == camera)
            return address;
    return {};
}

QStringList SimWorld::addresses() const
{
    QMutexLocker lock(&d->mutex);
    QStringList out;
    for (const auto& [address, site] : d->sites)
        out.append(address);
    return out;
}

quint16 SimWorld::httpPort() const
{
    QMutexLocker lock(&d->mutex);
    return d->httpPort;
}

quint16 SimWorld::rtspPort() const
{
    QMutexLocker lock(&d->mutex);
    return d->rtspPort;
}

QString SimWorld::lastError() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastError;
}

void SimWorld::setOtherNetworks(const QList<SimAccessPoint>& aps)
{
    QMutexLocker lock(&d->mutex);
    d->others = aps;
}

// Fails when the address is not served. An announcer made earlier is reused, so calling again
// changes its target and interval. Target, interval and name are set before it starts.
bool SimWorld::startAnnouncing(const QString& address, const QHostAddress& target, quint16 port, int intervalMs)
{
    bool ok = false;
    runOnSimThread([&] {
        QMutexLocker lock(&d->mutex);
        Site* site = siteLocked(address);
        if (!site)
            return;
        if (!site->announcer)
            site->announcer = new SimAnnouncer(QHostAddress(address), d->worker);
        site->announcer->setTarget(target, port);
        site->announcer->setIntervalMs(intervalMs);
        if (site->camera) {
            site->announcer->setName(site->camera->ssid());
            site->announcer->setMac(site->camera->mac());
        }
        ok = site->announcer->start();
    });
    return ok;
}

void SimWorld::stopAnnouncing(const QString& address)
{
    runOnSimThread([&] {
        QMutexLocker lock(&d->mutex);
        if (Site* site = siteLocked(address); site && site->announcer)
            site->announcer->stop();
    });
}

QObject* SimWorld::streamServer(const QString& address) const
{
    QMutexLocker lock(&d->mutex);
    const Site* site = siteLocked(address);
    return site ? site->stream : nullptr;
}

// The flag is also kept for cameras added later, which read it in addCamera().
void SimWorld::setVerbose(bool on)
{
    QMutexLocker lock(&d->mutex);
    d->verbose = on;
    for (auto& c : d->cameras)
        c->setLogToStderr(on);
}

// ---- SimCameraHost ----

QList<SimAccessPoint> SimWorld::accessPointsAround(const SimCamera* self)
{
    QMutexLocker lock(&d->mutex);
    QList<SimAccessPoint> out;
    // Levels run 4, 3, 2, 1 and then 4 again in the order the cameras were added; skipped cameras
    // use up no level.
    int level = 4;
    for (const auto& c : d->cameras) {
        if (c.get() == self)
            continue;
        // A camera that joined another network as a station runs no network of its own.
        bool moved = false;
        for (const auto& [address, site] : d->sites)
            moved = moved || (site.station && site.camera == c.get());
        if (moved)
            continue;
        out.append({c->ssid(), level, QStringLiteral("WPA2")});
        level = level > 1 ? level - 1 : 4;
    }
    out.append(d->others);
    return out;
}

void SimWorld::startHandOver(SimCamera* self, const QString& address, const QString& ssid, const QString& password)
{
    // Called on the sim thread while self answers the hand-over request.
    QTimer::singleShot(self->handOverDelayMs(), d->worker, [this, self, address, ssid, password] {
        if (const int code = self->handOverFailCode(); code != 0) {
            self->setHandOverStatus(code);
            return;
        }
        SimCamera* target = nullptr;
        // cameras() takes the mutex itself and returns a copy, so the lock is not held here. If
        // several cameras share the name, the last one added is taken.
        for (SimCamera* c : cameras())
            if (c != self && c->ssid() == ssid)
                target = c;
        if (!target) {
            self->setHandOverStatus(SimCamera::kHandOverNotFound);
            return;
        }
        if (target->password() != password) {
            self->setHandOverStatus(SimCamera::kHandOverRefused);
            return;
        }
        // The moved camera takes a free address of .101 to .130 in the camera's /24.
        const QString prefix = address.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        QString chosen;
        // 0 accepts the first free number. Any other value allows only itself, so 115 tries .115
        // alone and 140 finds nothing, which reports "not found".
        const int wanted = target->stationHost();   // read before the world's lock
        {
            QMutexLocker lock(&d->mutex);
            for (int n = 101; n <= 130 && chosen.isEmpty(); ++n) {
                if (wanted != 0 && n != wanted)
                    continue;
                const Site* site = siteLocked(prefix + QString::number(n));
                // An address already serving the target counts as free, so repeating a hand-over
                // lands on the same one.
                if (!site || site->camera == target)
                    chosen = prefix + QString::number(n);
            }
        }
        if (chosen.isEmpty() || !attach(chosen, target)) {
            self->setHandOverStatus(SimCamera::kHandOverNotFound);
            return;
        }
        {
            // Marked only now, since attach() may have just created the Site. The mark hides the
            // camera's own network from scans and lets cameraRestarted() undo the move.
            QMutexLocker lock(&d->mutex);
            if (Site* site = siteLocked(chosen))
                site->station = true;
        }
        self->setHandOverStatus(2);
    });
}

void SimWorld::cameraRestarted(SimCamera* self)
{
    // A restarted camera leaves the network it was moved onto.
    QStringList gone;
    {
        // Addresses are gathered first because unserve() takes the mutex and erases from the map
        // being walked.
        QMutexLocker lock(&d->mutex);
        for (const auto& [address, site] : d->sites)
            if (site.station && site.camera == self)
                gone.append(address);
    }
    for (const QString& address : gone)
        unserve(address);
}

void SimWorld::refuseChanged(SimCamera* self)
{
    const bool refuse = self->refusesConnections();
    runOnSimThread([&] {
        QMutexLocker lock(&d->mutex);
        // A camera can be attached at several addresses, so the loop does not stop at the first.
        // Only listening changes; the Site stays, ready for when the refusal ends.
        for (auto& [address, site] : d->sites) {
            if (site.camera != self)
                continue;
            if (refuse)
                site.http->close();
            else
                site.http->listen();
        }
    });
}
