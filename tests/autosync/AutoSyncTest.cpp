// The unattended sync: its rules (schedule, settings file, camera lock) in
// process, and `telmaron-cli autosync` end to end against NetworkManager and
// a notification service mocked on a private bus (python3-dbusmock) and a
// simulated camera on 127.0.225.1.
#include <AutoSync.h>
#include <AutoSyncSettings.h>
#include <CameraLock.h>
#include <SavedPasswords.h>
#include <SimCamera.h>
#include <SimFault.h>
#include <SimWorld.h>

#include "TestUtil.h"

#include <NmMockScan.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Serves as both the bus name and the interface name of the manager's own calls, such as
// ActivateConnection. The mock's control methods go to the same service under kMockIface.
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
// Written out here and not read from a reply, so it has to match the device name wlan0 that SetUp
// gives to AddWiFiDevice.
const QString kDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/wlan0");
// The simulated camera is served here and the CLI gets it through --camera-address, so both sides
// have to use this one value.
const QString kCameraAddress = QStringLiteral("127.0.225.1");
const QString kPassword = QStringLiteral("beach2014pw");
constexpr uint kPsk = 0x100;

// A file that cannot be opened reads the same as an empty one. A log that does not exist yet
// therefore counts as zero joins and notices, and a missing video differs from the camera's 400000
// bytes.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// ---- rules ----

TEST(AutoSyncSchedule, TriesOnArrivalThenAfterLeavingOrHalfAnHour)
{
    // One schedule lives through all the rows, so each row depends on the ones before it; they
    // can't be reordered or run alone.
    AutoSyncSchedule s;
    const QStringList configured{QStringLiteral("QLT-A"), QStringLiteral("QLT-B")};
    const QSet<QString> a{QStringLiteral("QLT-A")};
    const struct {
        QSet<QString> inRange;
        qint64 now;
        QStringList due;
        bool attempt;
    } steps[] = {
        {{}, 0, {}, false},                             // nothing near
        {a, 1000, {QStringLiteral("QLT-A")}, true},     // arrives: tried
        {a, 61000, {}, false},                          // still near: not again
        {{}, 121000, {}, false},                        // leaves
        {a, 181000, {QStringLiteral("QLT-A")}, true},   // back: tried again
        {a, 181000 + AutoSyncSchedule::kRetryMs - 1, {}, false},
        {a, 181000 + AutoSyncSchedule::kRetryMs, {QStringLiteral("QLT-A")}, true},   // half an hour later
    };
    for (const auto& step : steps) {
        // The retry limit is inclusive: with the last attempt at 181000, asking at 181000 +
        // kRetryMs - 1 gives nothing, and one millisecond later the camera is due again.
        EXPECT_EQ(s.due(configured, step.inRange, step.now), step.due) << step.now;
        // The schedule learns of an attempt only from this call. It gets the time of the row,
        // which makes the interval in the last two rows count from 181000 and not from the first
        // attempt at 1000.
        for (const QString& ssid : step.due)
            if (step.attempt)
                s.attempted(ssid, step.now);
    }
    // A network that is not configured is never due.
    EXPECT_TRUE(s.due(configured, {QStringLiteral("QLT-Other")}, 0).isEmpty());
}

TEST(AutoSyncSettings, RoundTripsAndRefusesADamagedFile)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so save() also has to create the path to its file.
    const QString path = dir.filePath(QStringLiteral("sub/autosync.json"));
    AutoSyncSettings s(path);
    // With no file there yet, load() succeeds and leaves an empty list; only a file that is
    // present but unreadable as settings is an error.
    ASSERT_TRUE(s.load());
    EXPECT_TRUE(s.cameras().isEmpty());
    s.set({QStringLiteral("QLT-Beach"), QStringLiteral("/f/beach"), true, false, QStringLiteral("wlan1")});
    s.set({QStringLiteral("QLT-Hill"), QStringLiteral("/f/hill"), true, true, {}});
    s.set({QStringLiteral("QLT-Beach"), QStringLiteral("/f/beach2"), false, true, {}});   // replaces
    ASSERT_TRUE(s.save());

    // A second object on the same path, so that the values checked below come from the disk and
    // not from the memory of the first.
    AutoSyncSettings back(path);
    ASSERT_TRUE(back.load());
    // Three set() calls but two names: the second QLT-Beach took the place of the first instead of
    // adding a third entry.
    ASSERT_EQ(back.cameras().size(), 2);
    EXPECT_EQ(back.find(QStringLiteral("QLT-Beach"))->folder, QStringLiteral("/f/beach2"));
    EXPECT_FALSE(back.find(QStringLiteral("QLT-Beach"))->videos);
    // remove() tells whether there was an entry to take out, hence true the first time and false
    // the second.
    EXPECT_TRUE(back.remove(QStringLiteral("QLT-Hill")));
    EXPECT_FALSE(back.remove(QStringLiteral("QLT-Hill")));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // JSON cut off inside its array, as a half-written file would be. load() has to report it and
    // not pass it off as an empty list, even on an object that loaded a good file before.
    f.write("{\"cameras\": [");
    f.close();
    QString error;
    EXPECT_FALSE(back.load(&error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

TEST(CameraLock, OneHolderAtATimeAndItIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.lock"));
    EXPECT_FALSE(CameraLock::holder(path));
    {
        CameraLock window(path);
        ASSERT_TRUE(window.tryLock(QStringLiteral("window")));
        // Both objects live in this one process, so the lock has to exclude another CameraLock
        // here as well as another process. A lock kept per process, such as a POSIX record lock,
        // would let this second one in.
        CameraLock watcher(path);
        EXPECT_FALSE(watcher.tryLock(QStringLiteral("autosync QLT-Beach")));
        const auto h = CameraLock::holder(path);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->what, QStringLiteral("window"));
        EXPECT_EQ(h->pid, QCoreApplication::applicationPid());
        // Only a holder text of the form "autosync" and a network name yields a name: "window"
        // gives an empty one, "autosync QLT-Beach" further down gives QLT-Beach.
        EXPECT_TRUE(h->autoSyncSsid().isEmpty());
    }
    CameraLock watcher(path);
    // Nobody called unlock() on the window's lock; it was given up when the object went out of
    // scope above.
    ASSERT_TRUE(watcher.tryLock(QStringLiteral("autosync QLT-Beach")));
    EXPECT_EQ(CameraLock::holder(path)->autoSyncSsid(), QStringLiteral("QLT-Beach"));
    watcher.unlock();
    EXPECT_FALSE(CameraLock::holder(path));

    // A link in its place is not followed.
    const QString link = dir.filePath(QStringLiteral("linked.lock"));
    // The link points to a file that does not exist. Opening it with the link followed would
    // create that file, which is what the last check of this test looks for.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), link));
    CameraLock linked(link);
    EXPECT_FALSE(linked.tryLock(QStringLiteral("window")));
    // Tells a lock that can't be used at all from one that somebody else holds; the ordinary lock,
    // refused to nobody, reports false.
    EXPECT_TRUE(linked.unavailable());
    EXPECT_FALSE(watcher.unavailable());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
}

// ---- end to end ----

namespace {
// Each test gets its own bus, two mocked services, an active home connection and a camera with two
// files. The CLI runs as a separate process, so the tests judge it from outside: by its output and
// exit code, the mocks' logs, the requests the camera received and the files in the folder.
class AutoSyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Set before any default path is asked for. The CLI inherits both variables through
        // systemEnvironment(), so the test and its child processes work in the same temporary
        // folders.
        qputenv("XDG_RUNTIME_DIR", tmp.filePath(QStringLiteral("run")).toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
        QDir().mkpath(tmp.filePath(QStringLiteral("run")));
        // A password left from an earlier test would let `autosync add` succeed where the last
        // test expects a refusal.
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        folder = tmp.filePath(QStringLiteral("Footage"));

        // Without forking the daemon stays a child that TearDown can kill. It prints its address
        // on standard output, where the next lines read it.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(testutil::waitUntil([&] { return daemon.canReadLine(); }, 5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // TearDown disconnects by this same connection name; the two have to match for the next
        // test to connect to its own new daemon.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("autosync")));
        ASSERT_TRUE(bus->isConnected());

        // The log names are read back by joins() and notices(), so a change here has to be made
        // there too.
        startMock(nm, QStringLiteral("networkmanager"), QStringLiteral("nm.log"), kNm);
        startMock(notifications, QStringLiteral("notification_daemon"), QStringLiteral("notify.log"),
                  QStringLiteral("org.freedesktop.Notifications"));

        // The mock is built up in the order of its references: the device, then the access point
        // and profile on it, then the activation that takes the paths of all three.
        mockCall(QStringLiteral("/org/freedesktop"), QStringLiteral("AddWiFiDevice"),
                 {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
        // The helper returns an error text, so an empty string is the success case.
        ASSERT_EQ(testutil::giveMockDeviceLastScan(*bus, kDevice), QString());
        const QString homeAp = addAp(QStringLiteral("home"), QStringLiteral("HomeNet"));
        homeProfile =
            mockCall(QStringLiteral("/org/freedesktop"), QStringLiteral("AddWiFiConnection"),
                     {kDevice, QStringLiteral("homeconn"), QStringLiteral("HomeNet"), QStringLiteral("wpa-psk")})
                .arguments()
                .value(0)
                .toString();
        QDBusMessage activate = QDBusMessage::createMethodCall(kNm, QStringLiteral("/org/freedesktop/NetworkManager"),
                                                               kNm, QStringLiteral("ActivateConnection"));
        activate << QVariant::fromValue(QDBusObjectPath(homeProfile)) << QVariant::fromValue(QDBusObjectPath(kDevice))
                 << QVariant::fromValue(QDBusObjectPath(homeAp));
        ASSERT_EQ(bus->call(activate).type(), QDBusMessage::ReplyMessage);
        // Home has to be active before the CLI starts, or the later checks that it came back would
        // prove nothing.
        ASSERT_EQ(currentProfile(), homeProfile);

        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        cam = world->addCamera(QStringLiteral("QLT-Beach"), kPassword, QStringLiteral("3A7F0C21"));
        ASSERT_TRUE(world->serve(kCameraAddress, cam));
        // Exactly two files remain, which the "2 new files" notice counts on. The video's 400000
        // bytes leave room to interrupt it at 150000 or just after 20000.
        cam->clearFiles();
        cam->addVideo(QStringLiteral("V0001.MP4"), 400000);
        cam->addPhoto(QStringLiteral("P0001.JPG"));
    }

    void TearDown() override
    {
        world.reset();
        // Our own reference goes first, since Qt keeps a connection open while QDBusConnection
        // objects still refer to it.
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("autosync"));
        // The bus daemon comes last because the others are its clients. The watcher is in the list
        // for tests that stopped at a failed ASSERT and left it running.
        for (QProcess* p : {&watcher, &nm, &notifications, &daemon})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }

    void startMock(QProcess& p, const QString& templ, const QString& log, const QString& service)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock is started with --session, so this address puts even NetworkManager, normally a
        // system service, on the private bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), templ,
                 QStringLiteral("--session"), QStringLiteral("-l"), tmp.filePath(log)});
        ASSERT_TRUE(p.waitForStarted(5000));
        // A started process has not yet claimed its name on the bus. Calls made before that would
        // fail, so this waits for the registration itself.
        ASSERT_TRUE(testutil::waitUntil([&] { return bus->interface()->isServiceRegistered(service).value(); }, 10000));
    }

    QDBusMessage mockCall(const QString& path, const QString& method, const QList<QVariant>& args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(kNm, path, kMockIface, method);
        msg.setArguments(args);
        const QDBusMessage reply = bus->call(msg, QDBus::Block, 10000);
        // A failed call is recorded but the reply is still returned; callers that take its first
        // argument may then carry on with a useless path.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    QString addAp(const QString& name, const QString& ssid)
    {
        // Static, so the count runs on from test to test within the process. The remainder keeps
        // the last octet at two digits: the first access point ends in 01, the hundredth in 00.
        static int mac = 0;
        return mockCall(QStringLiteral("/org/freedesktop"), QStringLiteral("AddAccessPoint"),
                        {kDevice, name, ssid,
                         QStringLiteral("00:11:22:33:44:%1").arg(++mac % 100, 2, 10, QLatin1Char('0')), 2u, 2437u,
                         54000u, QVariant::fromValue(uchar(70)), kPsk})
            .arguments()
            .value(0)
            .toString();
    }

    QVariant property(const QString& path, const QString& iface, const QString& name)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(kNm, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        msg << iface << name;
        const QDBusMessage reply = bus->call(msg);
        // Properties.Get wraps its value in a D-Bus variant, which is taken off here. A reply with
        // no arguments gives an invalid QVariant, and currentProfile() turns that into an empty
        // path.
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // The saved profile behind the device's active connection.
    QString currentProfile()
    {
        const QString active = property(kDevice, QStringLiteral("org.freedesktop.NetworkManager.Device"),
                                        QStringLiteral("ActiveConnection"))
                                   .value<QDBusObjectPath>()
                                   .path();
        // NetworkManager writes "no object" as the path "/". Returning an empty string makes a
        // comparison with homeProfile fail cleanly instead of asking "/" for a property.
        if (active.isEmpty() || active == QLatin1String("/"))
            return {};
        return property(active, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                        QStringLiteral("Connection"))
            .value<QDBusObjectPath>()
            .path();
    }

    QProcessEnvironment cliEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // NetworkManager is looked up on the system bus and notifications on the session bus; both
        // addresses lead to the one private daemon. The fixed locale keeps the output in the
        // wording the tests match.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run cli(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(cliEnvironment());
        // Anything that tries to read an answer meets end of file at once and can't hang the test.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(TM_CLI_PATH), QStringList{QStringLiteral("--camera-address"), kCameraAddress} + args);
        Run r;
        // After a timeout the process is killed and the function goes on: the exit is then not a
        // normal one, so the caller sees -1 as well as the recorded failure.
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "telmaron-cli did not end";
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    Run once() { return cli({QStringLiteral("autosync"), QStringLiteral("run"), QStringLiteral("--once")}); }

    void configure(const QString& savedPassword = kPassword)
    {
        // The password has to be saved before `add`, which refuses a camera without one. Whether
        // it is the right one is not checked there, so a test can pass a wrong password and still
        // get past this step.
        SavedPasswords(SavedPasswords::defaultFolder()).WritePasswd(QStringLiteral("QLT-Beach"), savedPassword);
        const Run add = cli({QStringLiteral("autosync"), QStringLiteral("add"), QStringLiteral("QLT-Beach"),
                             QStringLiteral("--to"), folder});
        ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();
    }

    QString log(const QString& name) const { return QString::fromUtf8(fileBytes(tmp.filePath(name))); }
    int joins() const { return int(log(QStringLiteral("nm.log")).count(QStringLiteral("AddAndActivateConnection"))); }
    QStringList notices() const
    {
        QStringList out;
        for (const QString& line : log(QStringLiteral("notify.log")).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(" Notify ")))
                out << line;
        return out;
    }
    int contentRequests() const
    {
        int n = 0;
        // Counts requests for file contents only; logging in and other camera commands use other
        // paths.
        for (const SimHttpRequest& r : cam->requests())
            n += r.path.startsWith(QLatin1String("/DCIM/")) ? 1 : 0;
        return n;
    }
    bool filesArrived() const
    {
        return fileBytes(QDir(folder).filePath(QStringLiteral("V0001.MP4"))) ==
                   cam->contentOf(QStringLiteral("V0001.MP4")) &&
               fileBytes(QDir(folder).filePath(QStringLiteral("P0001.JPG"))) ==
                   cam->contentOf(QStringLiteral("P0001.JPG"));
    }
    QStringList partFiles() const { return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files); }

    QTemporaryDir tmp;
    QString folder;
    QProcess daemon, nm, notifications, watcher;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    QString homeProfile;
    std::unique_ptr<SimWorld> world;
    SimCamera* cam = nullptr;
};
}

TEST_F(AutoSyncEndToEnd, ACameraThatAppearsIsJoinedWithoutTheDefaultRouteSyncedAndHomeComesBack)
{
    configure();
    watcher.setProcessEnvironment(cliEnvironment());
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.start(QStringLiteral(TM_CLI_PATH), {QStringLiteral("--camera-address"), kCameraAddress,
                                                QStringLiteral("autosync"), QStringLiteral("run")});
    ASSERT_TRUE(watcher.waitForStarted(5000));
    QString out;
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            // Each read empties the process's buffer, so the pieces are collected in case the
            // awaited line arrives split.
            out += QString::fromUtf8(watcher.readAllStandardOutput());
            return out.contains(QLatin1String("watching for 1 camera"));
        },
        20000))
        << out.toStdString();
    testutil::spin(300);
    EXPECT_EQ(joins(), 0);

    // The camera is switched on near the computer.
    addAp(QStringLiteral("cam"), QStringLiteral("QLT-Beach"));
    // The files are checked right after this without waiting, so the notice has to come after the
    // last of them is complete. The return to the home network may still be under way and gets its
    // own wait below.
    ASSERT_TRUE(testutil::waitUntil([&] { return notices().size() == 1; }, 30000)) << out.toStdString();
    EXPECT_TRUE(filesArrived());
    EXPECT_TRUE(partFiles().isEmpty());
    ASSERT_EQ(joins(), 1);
    const QString nmLog = log(QStringLiteral("nm.log"));
    // Takes the rest of the line after the first join: "x AddAndActivateConnection {a}" followed
    // by further lines gives " {a}".
    const QString join = nmLog.section(QStringLiteral("AddAndActivateConnection"), 1).section(QLatin1Char('\n'), 0, 0);
    // Either quoting of the logged dictionary is accepted. With never-default set, NetworkManager
    // does not route the computer's other traffic through the camera.
    EXPECT_TRUE(join.contains(QLatin1String("'ipv4': {'method': 'auto', 'never-default': True}")) ||
                join.contains(QLatin1String("\"ipv4\": {\"method\": \"auto\", \"never-default\": True}")))
        << join.toStdString();
    EXPECT_TRUE(testutil::waitUntil([&] { return currentProfile() == homeProfile; }, 5000));
    EXPECT_TRUE(notices().constFirst().contains(QLatin1String("QLT-Beach: 2 new files")))
        << notices().constFirst().toStdString();

    // Still near: not joined again.
    testutil::spin(1500);
    EXPECT_EQ(joins(), 1);
    watcher.terminate();
    ASSERT_TRUE(watcher.waitForFinished(10000));
    EXPECT_EQ(watcher.exitCode(), 0);
    // Stopping an idle watcher is a normal end: exit code 0 and no second notice.
    EXPECT_EQ(notices().size(), 1);
}

TEST_F(AutoSyncEndToEnd, AWrongSavedPasswordSyncsNothingNotifiesAndHomeComesBack)
{
    configure(QStringLiteral("not-the-password"));
    addAp(QStringLiteral("cam"), QStringLiteral("QLT-Beach"));
    const Run r = once();
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    // One join and no file requested: the refusal ends the pass before any content is fetched,
    // without another try.
    EXPECT_EQ(joins(), 1);
    EXPECT_EQ(contentRequests(), 0);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("V0001.MP4"))));
    // No waiting here, unlike with the watcher: once() returns after the CLI has ended, so home
    // has to be back before it exits.
    EXPECT_EQ(currentProfile(), homeProfile);
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().constFirst().contains(QLatin1String("the saved password was refused")));
}

TEST_F(AutoSyncEndToEnd, ACameraVanishingMidFileKeepsThePartAndTheNextAppearanceResumes)
{
    configure();
    addAp(QStringLiteral("cam"), QStringLiteral("QLT-Beach"));
    cam->addFault(SimFault::cut(150000, QStringLiteral("/DCIM/"), 1));
    const Run first = once();
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(partFiles(), QStringList{QStringLiteral("V0001.MP4.part")});
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("V0001.MP4"))));
    EXPECT_EQ(currentProfile(), homeProfile);
    ASSERT_EQ(notices().size(), 1);
    EXPECT_FALSE(notices().constFirst().contains(QLatin1String("2 new files"))) << notices().constFirst().toStdString();

    cam->clearFaults();
    // Drops the first run's requests, so that a Range header found below can only come from the
    // second.
    cam->clearRequests();
    // A new process with a new schedule, so the half hour between attempts does not stand in the
    // way.
    const Run second = once();
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(filesArrived());
    EXPECT_TRUE(partFiles().isEmpty());
    bool ranged = false;
    for (const SimHttpRequest& r : cam->requests())
        ranged = ranged || r.header("Range").startsWith("bytes=");
    EXPECT_TRUE(ranged) << "the second sync did not continue the .part";
    EXPECT_EQ(currentProfile(), homeProfile);
}

TEST_F(AutoSyncEndToEnd, SigtermMidFileKeepsThePartAndRestoresHome)
{
    configure();
    addAp(QStringLiteral("cam"), QStringLiteral("QLT-Beach"));
    cam->addFault(SimFault::trickle(4000, 50, QStringLiteral("/DCIM/")));
    watcher.setProcessEnvironment(cliEnvironment());
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.start(QStringLiteral(TM_CLI_PATH), {QStringLiteral("--camera-address"), kCameraAddress,
                                                QStringLiteral("autosync"), QStringLiteral("run")});
    const QString part = QDir(folder).filePath(QStringLiteral("V0001.MP4.part"));
    // QFileInfo gives size 0 for a missing file, so this also waits for the .part to appear. At
    // 20000 of 400000 bytes the signal lands well inside the video.
    ASSERT_TRUE(testutil::waitUntil([&] { return QFileInfo(part).size() >= 20000; }, 30000));
    watcher.terminate();
    ASSERT_TRUE(watcher.waitForFinished(15000));
    // Shows that the signal was handled and the program ended by itself, which it must do to
    // restore the network and send its notice.
    EXPECT_EQ(watcher.exitStatus(), QProcess::NormalExit);
    const QString said = QString::fromUtf8(watcher.readAllStandardOutput() + watcher.readAllStandardError());
    EXPECT_EQ(partFiles().size(), 1) << said.toStdString() << QDir(folder).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("V0001.MP4"))));
    EXPECT_EQ(currentProfile(), homeProfile);
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().constFirst().contains(QLatin1String("stopped"))) << notices().constFirst().toStdString();
}

TEST_F(AutoSyncEndToEnd, TheWindowsLockKeepsTheWatcherAwayAndUnconfiguredCamerasAreNeverJoined)
{
    configure();
    addAp(QStringLiteral("other"), QStringLiteral("QLT-Other"));
    Run r = once();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(joins(), 0);

    addAp(QStringLiteral("cam"), QStringLiteral("QLT-Beach"));
    {
        CameraLock window;
        // Held by the test process on the default path while the CLI runs as another process, so
        // this checks the lock across processes and that both arrive at the same file.
        ASSERT_TRUE(window.tryLock(QStringLiteral("window")));
        r = once();
        EXPECT_EQ(joins(), 0);
        EXPECT_TRUE(r.out.contains(QLatin1String("in use (window)"))) << r.out.toStdString();
        EXPECT_EQ(currentProfile(), homeProfile);
        EXPECT_TRUE(notices().isEmpty());
    }
    r = once();
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(joins(), 1);
    EXPECT_TRUE(filesArrived());
}

TEST_F(AutoSyncEndToEnd, OnlyACameraWithASavedPasswordCanBeAddedAndTheListSaysWhere)
{
    Run r = cli({QStringLiteral("autosync"), QStringLiteral("add"), QStringLiteral("QLT-Beach"), QStringLiteral("--to"),
                 folder});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("no saved password for QLT-Beach"))) << r.err.toStdString();
    configure();
    r = cli({QStringLiteral("autosync"), QStringLiteral("list")});
    // Compared as a whole, so `list` may print nothing besides this entry. `add` was given no
    // choice of kinds, which makes videos and photos the default.
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("QLT-Beach -> %1 (videos and photos)").arg(folder));
    r = cli({QStringLiteral("autosync"), QStringLiteral("remove"), QStringLiteral("QLT-Beach")});
    EXPECT_EQ(r.exitCode, 0);
    r = cli({QStringLiteral("autosync"), QStringLiteral("remove"), QStringLiteral("QLT-Beach")});
    EXPECT_EQ(r.exitCode, 1);
}
