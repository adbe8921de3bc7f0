// The sync's figures against the simulated camera on 127.0.162.x.
//
//   bench_sync --serve A FILES MIB   a camera at A with FILES videos of MIB MiB
//                                    in all; prints their URIs, then "ready"
//                                    (runs until killed)
//   bench_sync --sync A DIR          one sync of that camera into DIR; prints
//                                    "sync ok SECONDS BYTES FILES"
//   bench_sync --decide N            deciding over a folder of N present files
//                                    (with and without the state file naming
//                                    them); prints milliseconds, median of 5
//   bench_sync --cancel ROUNDS       a download cancelled mid-file: the time
//                                    from the raised flag to the return
//   bench_sync --serve-many A,B,.. FILES MIB
//                                    a camera at each address with FILES
//                                    videos of MIB MiB in all; prints their
//                                    URLs, then "ready" (runs until killed)
//   bench_sync --sync-all A,B,.. DIR AT_ONCE
//                                    those cameras synced in one action
//                                    (MultiSync, AT_ONCE cameras at a time)
//                                    into DIR; prints "sync ok SECONDS BYTES
#include <BasicCameraController.h>
#include <KorvexCameraAccess.h>
#include <MultiSync.h>
#include <NuvolanCamera.h>
#include <SimWorld.h>
#include <SyncEngine.h>
#include <SyncState.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {
const QString kPassword = QStringLiteral("12345678");
const QString kCancelAddress = QStringLiteral("127.0.162.9");

int serve(const QString& address, int files, qint64 mib)
{
    SimWorld::Options options;
    options.withStream = false;
    SimWorld world(options);
    // sync() gives SyncEngine this same id, so the two have to be changed together.
    SimCamera* sim = world.addCamera(QStringLiteral("QLT-SyncBench"), kPassword, QStringLiteral("5B6C7D8E"));
    // Integer division, so the total can fall a few bytes short: 1000 MiB over 3 files gives
    // 349525333 bytes each, 1 byte less in all. files is the divisor and must be at least 1.
    const qint64 each = mib * 1024 * 1024 / files;
    for (int i = 0; i < files; ++i)
        sim->addVideo(QStringLiteral("VID_%1.MP4").arg(i + 1, 4, 10, QLatin1Char('0')), each);
    if (!world.serve(address, sim)) {
        std::fprintf(stderr, "%s\n", qPrintable(world.lastError()));
        return 1;
    }
    for (const SimFile& f : sim->videos())
        std::printf("%s\n", qPrintable(f.uri()));
    // Printed only once the camera is being served, and flushed because exec() then runs until the
    // process is killed: a script can wait for this line before it starts a sync.
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int serveMany(const QStringList& addresses, int files, qint64 mib)
{
    SimWorld::Options options;
    options.withStream = false;
    SimWorld world(options);
    // The size of one file on one camera: MIB is the total per camera, not for all cameras
    // together.
    const qint64 each = mib * 1024 * 1024 / files;
    for (int c = 0; c < addresses.size(); ++c) {
        // Each camera gets its own name and id. Counting from 10 keeps the id at eight characters
        // for up to 90 cameras: the first is 5B6C7E10, the second 5B6C7E11.
        SimCamera* sim = world.addCamera(QStringLiteral("QLT-Bench%1").arg(c + 1), kPassword,
                                         QStringLiteral("5B6C7E%1").arg(c + 10));
        for (int i = 0; i < files; ++i)
            sim->addVideo(QStringLiteral("VID_%1.MP4").arg(i + 1, 4, 10, QLatin1Char('0')), each);
        // One address that cannot be served ends the whole run, including the cameras already
        // started, so "ready" means that every address answers.
        if (!world.serve(addresses[c], sim)) {
            std::fprintf(stderr, "%s\n", qPrintable(world.lastError()));
            return 1;
        }
        for (const SimFile& f : sim->videos())
            std::printf("%d http://%s%s\n", c + 1, qPrintable(addresses[c]), qPrintable(f.uri()));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int syncAll(const QStringList& addresses, const QString& folder, int atOnce)
{
    // Installed with a blank camera: the addresses come from the records below, one set on each
    // client by setAddressedCamera.
    BasicCameraController controller(std::make_shared<NuvolanCamera>());
    controller.install();
    QList<MultiSync::Camera> cameras;
    for (const QString& address : addresses) {
        auto record = std::make_shared<NuvolanCamera>();
        record->setIpAddress(address);
        KorvexCameraAccess client;
        client.setAddressedCamera(record);
        // Both calls come before the record is used: it starts with nothing but an address, and
        // its Wi-Fi id and MAC are read further down. A camera that fails here stops the run with
        // 3 before anything is downloaded.
        if (!client.CheckCameraExist() || client.Login(kPassword) != 1) {
            std::fprintf(stderr, "no login at %s\n", qPrintable(address));
            return 3;
        }
        cameras << MultiSync::Camera{record->getWifiId(), record->getMACAddr(), record, nullptr};
    }
    MultiSync::Options options;
    options.atOnce = atOnce;
    // Started after all the logins, so SECONDS covers only the MultiSync run.
    QElapsedTimer t;
    t.start();
    MultiSync sync(folder, cameras, options);
    sync.start();
    // The results are read only after this returns; start() alone does not mean that the cameras
    // are done.
    sync.wait();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!sync.allOnDisk())
        return 1;
    qint64 bytes = 0;
    for (const MultiSync::CameraResult& r : sync.results())
        bytes += r.bytes;
    std::printf("sync ok %.3f %lld\n", seconds, static_cast<long long>(bytes));
    return 0;
}

// A logged-in connection to one camera. The controller is installed before access is created and
// logs in, and the members are destroyed in the opposite order. ok holds the outcome of the login.
struct Client {
    explicit Client(const QString& address)
    {
        camera = std::make_shared<NuvolanCamera>();
        camera->ipAddress = address;
        controller = std::make_unique<BasicCameraController>(camera);
        controller->install();
        access = std::make_unique<KorvexCameraAccess>();
        ok = access->Login(kPassword) == 1;
    }
    std::shared_ptr<NuvolanCamera> camera;
    std::unique_ptr<BasicCameraController> controller;
    std::unique_ptr<KorvexCameraAccess> access;
    bool ok = false;
};

int sync(const QString& address, const QString& folder)
{
    Client client(address);
    if (!client.ok) {
        std::fprintf(stderr, "no login at %s\n", qPrintable(address));
        return 3;
    }
    // The login is already done and not counted; listing, planning and the transfer all are.
    // syncAll() likewise leaves its logins out.
    QElapsedTimer t;
    t.start();
    SyncEngine engine(folder, QStringLiteral("5B6C7D8E"), {});
    if (engine.list(*client.access) != SyncEngine::Listing::Ok)
        return 3;
    engine.plan();
    engine.run();
    const double seconds = t.nsecsElapsed() / 1e9;
    // Success is judged by what is in the folder, not by the number of Done items, which is only
    // printed.
    if (!engine.allInFolder())
        return 1;
    std::printf("sync ok %.3f %lld %d\n", seconds, static_cast<long long>(engine.bytesReceived()),
                engine.count(SyncItem::Outcome::Done));
    return 0;
}

int decide(int n)
{
    QTemporaryDir dir;
    QList<std::pair<CameraFileRecord, bool>> files;
    SyncState state;
    // Loaded while the folder is still empty. save() further down is given no path, so this call
    // is what names the folder.
    state.load(dir.path());
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("VID_%1.MP4").arg(i + 1, 5, 10, QLatin1Char('0'));
        // Every file has its own size, 1048576 bytes for the first and 1048577 for the second, and
        // the record below states the same size, so each file agrees with its record.
        const qint64 size = 1024 * 1024 + i;
        QFile f(QDir(dir.path()).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))   // sparse: no disk used
            return 1;
        CameraFileRecord r{name,
                           QStringLiteral("/DCIM/100MEDIA/") + name,
                           QString(),
                           QStringLiteral("2026/12/15 10:00:00"),
                           QString::number(size),
                           QStringLiteral("FHD30")};
        files.append({r, true});
        // Recorded in memory only; nothing reaches the folder until save() is called.
        state.markSynced({QStringLiteral("5B6C7D8E"), r.uri, size, r.time, name, {}});
    }
    // Takes a copy, so sorting leaves the caller's list alone. With five runs it returns index 2,
    // the third smallest.
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The order matters: the run without a state file has to come first, because save() leaves the
    // file in the folder for the second one.
    for (const bool withState : {false, true}) {
        if (withState)
            state.save();
        QList<double> runs;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer t;
            t.start();
            // Read anew in each round, so the cost of loading the state file is part of the
            // figure.
            SyncState read;
            read.load(dir.path());
            const QList<SyncItem> items =
                SyncEngine::decide(files, dir.path(), read, QStringLiteral("5B6C7D8E"), false);
            runs << t.nsecsElapsed() / 1e6;
            // Checked after the time is taken. A figure is printed only if all five rounds found
            // all n files present; otherwise the run ends with 1.
            const auto present = std::count_if(items.cbegin(), items.cend(),
                                               [](const SyncItem& i) { return i.action == SyncItem::Action::Present; });
            if (present != n)
                return 1;
        }
        std::printf("deciding over %d present files, %s: %.1f ms (median of 5)\n", n,
                    withState ? "state file naming them" : "no state file", median(runs));
    }
    return 0;
}

int cancelLatency(int rounds)
{
    SimWorld::Options options;
    options.withStream = false;
    SimWorld world(options);
    SimCamera* sim = world.addCamera(QStringLiteral("QLT-SyncCancel"), kPassword, QStringLiteral("5B6C7D8F"));
    // Large, and slowed by the fault added in each round, so that the download is still under way
    // when the flag goes up.
    sim->addVideo(QStringLiteral("SLOW.MP4"), 64 * 1024 * 1024);
    if (!world.serve(kCancelAddress, sim))
        return 1;
    Client client(kCancelAddress);
    QList<qint64> stops;
    for (int r = 0; r < rounds; ++r) {
        // Keeps one fault in force per round instead of adding another each time.
        sim->clearFaults();
        sim->addFault(SimFault::trickle(16 * 1024, 20, QStringLiteral("/DCIM/")));
        // A new folder per round, so nothing from the round before counts as already downloaded.
        QTemporaryDir dir;
        SyncEngine engine(dir.path(), sim->mac(), {});
        engine.list(*client.access);
        engine.plan();
        std::atomic<bool> cancel{false};
        // Started by the raising thread and read by this one. That thread sleeps 200 ms in round
        // 0, 237 ms in round 1 and 274 ms in round 2, so the flag goes up at a different point of
        // the transfer each time.
        QElapsedTimer sinceCancel;
        // Raised from another thread, as a window's Cancel or a signal would.
        std::thread raiser([&] {
            ::usleep(200000 + 37000 * r);
            // Started before the flag is set: once run() sees the flag, the clock is already
            // going, and the atomic store makes the start visible to the other thread.
            sinceCancel.start();
            cancel = true;
        });
        engine.run({}, &cancel);
        // Read before the join, so waiting for the thread is not counted. Whole milliseconds,
        // rounded down: 3.9 ms is kept as 3.
        stops << sinceCancel.nsecsElapsed() / 1000000;
        // Needed in every round: destroying a thread that is still joinable ends the program, and
        // the thread uses cancel and sinceCancel, which go out of scope here.
        raiser.join();
    }
    std::sort(stops.begin(), stops.end());
    std::printf("cancel to return: median %lld ms, longest %lld ms (%d rounds)\n",
                static_cast<long long>(stops[stops.size() / 2]), static_cast<long long>(stops.last()), rounds);
    return 0;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // The count includes the program name and must match exactly, so a missing or extra argument
    // ends in the usage text and exit code 2. The modes themselves return 0 on success, 3 when a
    // login or listing fails, and 1 for other failures.
    if (a.size() == 5 && a[1] == QLatin1String("--serve"))
        return serve(a[2], a[3].toInt(), a[4].toLongLong());
    if (a.size() == 4 && a[1] == QLatin1String("--sync"))
        return sync(a[2], a[3]);
    if (a.size() == 3 && a[1] == QLatin1String("--decide"))
        return decide(a[2].toInt());
    if (a.size() == 3 && a[1] == QLatin1String("--cancel"))
        return cancelLatency(a[2].toInt());
    if (a.size() == 5 && a[1] == QLatin1String("--serve-many"))
        return serveMany(a[2].split(QLatin1Char(',')), a[3].toInt(), a[4].toLongLong());
    if (a.size() == 5 && a[1] == QLatin1String("--sync-all"))
        return syncAll(a[2].split(QLatin1Char(',')), a[3], a[4].toInt());
    std::fprintf(stderr, "usage: bench_sync --serve A FILES MIB | --sync A DIR | --decide N | --cancel ROUNDS | "
                         "--serve-many A,B,.. FILES MIB | --sync-all A,B,.. DIR AT_ONCE\n");
    return 2;
}
