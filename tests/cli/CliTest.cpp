// telmaron-cli end to end: the real executable against simulated cameras on
// 127.0.120.x - 127.0.129.x (argument parsing, login, command, logout, exit
// codes and output).
#include <NmMockScan.h>
#include <SavedPasswords.h>
#include <SimCamera.h>
#include <SimWorld.h>
#include <TestUtil.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// Both sides use this text: it is set on the simulated cameras and handed to the CLI. Several
// tests also search the output for it to show that it is not printed, so a new value must stay a
// string that no ordinary message contains.
const QString kPassword = QStringLiteral("Pw4cli-test");

// The outcome of one run, filled in by finishCli or runOnTerminal and then compared with the state
// of the simulated camera, which lives in the test's own process. After finishCli an exitCode of
// -1 means that there was no normal exit. After runOnTerminal err stays empty, because both
// streams arrive together in out.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    // Parses the whole of standard output, so a log line printed before or after the document
    // fails the test as well. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value. After a failed parse the object is empty, and later lookups give their
    // default values.
    QJsonObject json() const
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        EXPECT_TRUE(doc.isObject());
        return doc.object();
    }
};

// The English texts, whatever the machine's language.
QProcessEnvironment englishEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    // LC_ALL outranks LANG and the single LC_ variables, so those need not be removed. The UTF-8
    // charset matters too, because finishCli decodes both streams as UTF-8.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// env: extra "NAME=value" entries.
void prepareCli(QProcess& p, const QStringList& args, const QStringList& env)
{
    // The environment is copied at this moment. A DBUS_SYSTEM_BUS_ADDRESS set with qputenv by a
    // fixture or by JoinedNetwork reaches the child only if it was set before this call.
    QProcessEnvironment environment = englishEnvironment();
    // Only the first equals sign separates name from value, so "A=b=c" sets A to "b=c". An entry
    // without one sets that name to an empty value, and a name already in the environment is
    // replaced.
    for (const QString& e : env)
        environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(environment);
    p.setProgram(QStringLiteral(TM_CLI_PATH));
    p.setArguments(args);
    // Reading from it gives end of file at once, so a command that would wait for an answer cannot
    // hang the test. runCliWithInput takes this redirection back.
    p.setStandardInputFile(QProcess::nullDevice());   // not a terminal
}

CliRun finishCli(QProcess& p, const QStringList& args);

// fileSizeLimit: bytes a file of the run may grow to (0: no limit).
CliRun runCli(const QStringList& args, const QStringList& env = {}, rlim_t fileSizeLimit = 0)
{
    QProcess p;
    prepareCli(p, args, env);
    // The modifier runs in the child after the fork and before the program is loaded, so the limit
    // holds for the CLI and the files it writes and not for the test process with its simulated
    // camera.
    if (fileSizeLimit)
        p.setChildProcessModifier([fileSizeLimit] {
            // Soft and hard limit are equal, so the child cannot raise its own limit again.
            // Writing past it raises SIGXFSZ, which ends a process by default. Where that signal
            // is ignored the write fails with "File too large" instead, and that is the path the
            // tests expect, with exit code 1 and not -1.
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    p.start();
    return finishCli(p, args);
}

// The run with these bytes on standard input.
CliRun runCliWithInput(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    prepareCli(p, args, {});
    // An empty name drops the null device that prepareCli set. This has to happen before start(),
    // when the channels are created.
    p.setStandardInputFile(QString());   // a pipe
    p.start();
    p.write(input);
    // The channel closes once the written bytes have gone out. With empty input the CLI therefore
    // sees end of file at once, which is how a test offers a standard input with nothing on it.
    p.closeWriteChannel();
    return finishCli(p, args);
}

// Shared end of the runs started above: waits, then collects exit code and output. The process
// must still be running or starting when this is called, because waitForFinished returns false for
// one that has already been seen to end.
CliRun finishCli(QProcess& p, const QStringList& args)
{
    CliRun r;
    // False after 60 seconds, and also when the program could not be started. Both record a
    // failure and return the default CliRun with -1 and empty texts, which no test can take for a
    // success.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "telmaron-cli did not end: " << args.join(' ').toStdString();
        return r;
    }
    // After a death by signal exitCode() has no useful meaning. Mapping it to -1 keeps a crash
    // apart from the CLI's own codes, so a test that expects 1 after SIGINT also shows that the
    // signal was handled and did not simply end the process.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Starts the command, sends it the signal once ready() holds, and waits for
// its end.
CliRun interruptCli(const QStringList& args, const QStringList& env, const std::function<bool()>& ready, int signal)
{
    QProcess p;
    prepareCli(p, args, env);
    p.start();
    // The process id used for the signal exists only once the child has started.
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(testutil::waitUntil(ready, 30000)) << "not ready for the signal: " << args.join(' ').toStdString();
    ::kill(static_cast<pid_t>(p.processId()), signal);
    return finishCli(p, args);
}

// Lists the remote actions in the order of the camera's request log, so the last entry tells how a
// session ended. It reads the whole log, and a test with several runs has to call clearRequests
// between them to see one run alone.
QStringList actions(const SimCamera* cam)
{
    QStringList list;
    for (const SimHttpRequest& rq : cam->requestsTo(QStringLiteral("/CGI/RemoteControl"))) {
        const QString body = QString::fromUtf8(rq.body);
        const qsizetype a = body.indexOf(QLatin1String("<Action>"));
        const qsizetype b = body.indexOf(QLatin1String("</Action>"));
        // The opening tag has 8 characters. For "<Action>LOGOUT</Action>" a is 0 and b is 14, so 6
        // characters are taken from position 8, giving "LOGOUT". A body without a proper pair of
        // tags is listed whole, so an odd request shows up in the comparison and is not dropped.
        list.append(a >= 0 && b > a ? body.mid(a + 8, b - a - 8) : body);
    }
    return list;
}

// The last remote action, or nothing when there was none.
QString lastAction(const SimCamera* cam)
{
    const QStringList list = actions(cam);
    // constLast() on an empty list is undefined. The null string returned here differs from
    // "LOGOUT", so a run without any session fails its comparison and does not crash the test
    // program.
    return list.isEmpty() ? QString() : list.constLast();
}

struct RawFile {
    QByteArray bytes;
    qint64 size = -1;   // -1: no such file
};

// A file that cannot be opened, for whatever reason, is reported like a missing one. Comparing its
// size of -1 with an expected length then fails without stopping the test.
RawFile readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return {bytes, bytes.size()};
}

// The ASSERT leaves only this helper, which has to return void for it; the calling test goes on
// with a fatal failure recorded. The file is closed when f goes out of scope, so its content is
// complete before the caller starts the CLI.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// NetworkManager (python3-dbusmock) on a private bus that the CLI takes for
// the system bus: a Wi-Fi device named "lo" carries the camera's loopback
// address, so its joined network is the one the CLI reaches the camera on.
class JoinedNetwork {
public:
    // The steps depend on each other: the bus must run before its address can be read, the mock
    // needs that address, and the objects can be added only once the mock owns its name. The
    // process environment is switched last. Start the CLI after construction, because prepareCli
    // copies the environment.
    explicit JoinedNetwork(const QString& ssid)
    {
        // The option makes the daemon write its address to file descriptor 1, its standard output,
        // where the first line is read below. The bus chooses that address itself, so it cannot be
        // known beforehand.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        EXPECT_TRUE(m_daemon.waitForStarted(5000));
        // Waits for a complete line, since readLine could otherwise return nothing or only part of
        // the address.
        EXPECT_TRUE(testutil::waitUntil([&] { return m_daemon.canReadLine(); }, 5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With --system the mock connects to whatever this variable names. Without it the mock
        // would try to claim NetworkManager's name on the machine's real system bus.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        // The mock's error output goes straight to the test's own, so a missing Python module can
        // be seen there and is not just a wait that timed out.
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString dev = QStringLiteral("/org/freedesktop/NetworkManager/Devices/wlan0");
        const QString ap = QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap1");
        const QString conn = QStringLiteral("/org/freedesktop/NetworkManager/Settings/c1");
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("networkmanager"), QStringLiteral("--system")});
        EXPECT_TRUE(m_mock.waitForStarted(5000));
        // The address doubles as the connection's name in Qt. Names are global to the process, and
        // using the address keeps the connections of two JoinedNetwork objects apart;
        // disconnectFromBus needs the same name again.
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_address));
        // A started Python process is not yet a service. The name appears only after the template
        // has been loaded, and a method call made earlier would fail.
        EXPECT_TRUE(testutil::waitUntil(
            [&] {
                return m_bus->interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"))
                    .value();
            },
            10000));
        // The device, the access point and its activated profile.
        const auto path = [](const QString& p) { return QVariant::fromValue(QDBusObjectPath(p)); };
        // The calls from here on build on one another: the access point is added to this device,
        // the profile is made for it, and the active connection ties all three together. The
        // object paths in dev, ap and conn are derived from the names passed in these calls, so
        // the two must be changed together.
        mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("lo"), 100u});
        EXPECT_EQ(testutil::giveMockDeviceLastScan(*m_bus, dev), QString());
        // D-Bus does not convert argument types. The u suffix sends unsigned 32-bit values, and
        // uchar is wrapped so that it goes out as a byte, where a plain 80 would be sent as a
        // signed integer.
        mock(QStringLiteral("AddAccessPoint"), {dev, QStringLiteral("ap1"), ssid, QStringLiteral("00:11:22:33:44:55"),
                                                2u, 2437u, 54000u, QVariant::fromValue(uchar(80)), 0x100u});
        mock(QStringLiteral("AddWiFiConnection"), {path(dev), QStringLiteral("c1"), ssid, QStringLiteral("wpa-psk")});
        // The list is given its exact type so that it travels as an array of object paths and not
        // as an array of strings.
        mock(QStringLiteral("AddActiveConnection"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(dev)}),
                                                     path(conn), path(ap), QStringLiteral("a1"), 2u});
        m_saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }
    ~JoinedNetwork()
    {
        // The old address goes back first, so later runs no longer look for a bus that is about to
        // vanish. In CliTest that is the dead address from SetUp.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_saved);
        // Qt closes a named connection only when no QDBusConnection object refers to it any more,
        // so this reference has to go before disconnectFromBus is called.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_address);
        // The mock is ended before the daemon it is connected to. Waiting after each kill collects
        // the process, for at most three seconds.
        for (QProcess* p : {&m_mock, &m_daemon}) {
            p->kill();
            p->waitForFinished(3000);
        }
    }

private:
    // Calls the control interface that python-dbusmock adds to the mocked object. It blocks for up
    // to ten seconds. An error reply is recorded with the method's name, and construction goes on,
    // so the first message in the log is the one to read.
    void mock(const QString& method, const QList<QVariant>& args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"),
                                                          QStringLiteral("/org/freedesktop"),
                                                          QStringLiteral("org.freedesktop.DBus.Mock"), method);
        msg.setArguments(args);
        const QDBusMessage reply = m_bus->call(msg, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
    }

    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    // The value in force before this object was built. Because it is put back on destruction,
    // objects whose lifetimes overlap have to end in the reverse order of their creation.
    QByteArray m_saved;
    std::unique_ptr<QDBusConnection> m_bus;
};

// Gives each test a new simulated camera at a fixed loopback address. The CLI runs as a separate
// process and reaches the camera over real sockets, while the test holds a pointer to it and can
// prepare its state beforehand and inspect requests, files and logins afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No test asks the machine's own NetworkManager which network it is on.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/telmaron-test-bus");
        // Saved passwords of earlier tests must not stand in for a missing one.
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        SimWorld::Options options;
        // These tests need only the camera's commands and files. The tests that need a picture
        // stream have a fixture of their own further down.
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        cam = world->addCamera(QStringLiteral("QLT-Cli"), kPassword, QStringLiteral("1A2B3C4D"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no command is run
        // against an address that nobody serves.
        ASSERT_TRUE(world->serve(address, cam));
    }

    // A command as a user runs it: the camera's address and password given.
    CliRun cli(const QStringList& args) const
    {
        // The global options stand before the command here. Tests that leave out the password, or
        // give it another way, call runCli directly with the address.
        return runCli(
            QStringList{QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword} + args);
    }

    // Every session ends with a logout, whatever the command did.
    void expectLoggedOut() const
    {
        // The count is not reset between runs, so this check suits a test in which exactly one
        // login was accepted so far. A refused attempt does not count: the test with an outdated
        // saved password sends two login requests and still passes here.
        EXPECT_EQ(cam->loginCount(), 1);
        // Guards constLast() in the next check, which must not be called on an empty list.
        ASSERT_FALSE(actions(cam).isEmpty());
        EXPECT_EQ(actions(cam).constLast(), QStringLiteral("LOGOUT"));
        // The camera's side of the logout: the request was not only sent, the session is gone as
        // well.
        EXPECT_TRUE(cam->sessionKey().isEmpty());
    }

    QString address = QStringLiteral("127.0.120.1");
    std::unique_ptr<SimWorld> world;
    // Comes from the world's addCamera and is not deleted here. Use it only while world exists.
    SimCamera* cam = nullptr;
};

// ---- the commands, one table ----

struct CommandCase {
    // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores, and which must be unique within the table.
    const char* name;
    QStringList args;
    // Prepares the camera before the run and may be null. Requests it causes are not counted,
    // because the log is cleared after it.
    std::function<void(SimCamera*)> before;
    // Looks at the camera and the output after a run that ended with 0. It is called without a
    // null check, so each row has to supply one.
    std::function<void(SimCamera*, const CliRun&)> check;
};

// The parameter is one row of the table. GoogleTest builds the fixture anew for each row, so no
// command sees the camera as another one left it.
class CliCommandTest : public CliTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CliCommandTest, RunsLogsInAndOut)
{
    const CommandCase& c = GetParam();
    if (c.before)
        c.before(cam);
    // Cleared after the preparation, so that counts made by a row's check cover the run alone. The
    // row for listing photos relies on this when it expects no request for the video list.
    cam->clearRequests();
    const CliRun r = cli(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    c.check(cam, r);
    expectLoggedOut();
    // The password was passed as an argument, and neither stream may repeat it, whatever the
    // command prints.
    EXPECT_FALSE(r.out.contains(kPassword));
    EXPECT_FALSE(r.err.contains(kPassword));
}

// One row per command that should succeed: name, arguments, optional preparation and check. The
// session and password checks are made for each row by the test above, so a row only states what
// is particular to its command.
const CommandCase kCommands[] = {
    {"status",
     {"status"},
     [](SimCamera* c) { c->setBattery(77); },
     [](SimCamera*, const CliRun& r) {
         EXPECT_TRUE(r.out.contains(QLatin1String("battery: 77"))) << r.out.toStdString();
         // The preparation sets only the battery, so this is the zoom a new simulated camera
         // starts with. The zoom rows below start from the same value.
         EXPECT_TRUE(r.out.contains(QLatin1String("digitalZoom: 1.0")));
     }},
    {"photo", {"photo"}, nullptr, [](SimCamera* c, const CliRun&) { EXPECT_EQ(c->photos().size(), 1); }},
    {"record_start", {"record", "start"}, nullptr, [](SimCamera* c, const CliRun&) { EXPECT_TRUE(c->isRecording()); }},
    {"timelapse_start",
     {"timelapse", "start"},
     nullptr,
     [](SimCamera* c, const CliRun&) { EXPECT_TRUE(c->isTimeLapse()); }},
    {"zoom_in",
     {"zoom", "in"},
     nullptr,
     [](SimCamera* c, const CliRun& r) {
         // One step up from the initial 1.0. The new value is checked on the camera and in the
         // output, so the CLI has to report what it reached.
         EXPECT_EQ(c->digitalZoom(), QStringLiteral("1.5"));
         EXPECT_TRUE(r.out.contains(QLatin1String("1.5X")));
     }},
    {"zoom_out_at_1x",
     {"zoom", "out"},
     nullptr,
     [](SimCamera* c, const CliRun&) { EXPECT_EQ(c->digitalZoom(), QStringLiteral("1.0")); }},
    {"files_list",
     {"files", "list"},
     [](SimCamera* c) { c->addSampleFiles(8, 3); },
     [](SimCamera* c, const CliRun& r) {
         // More than one page of videos: every file listed once.
         for (const SimFile& f : c->videos() + c->photos())
             EXPECT_EQ(r.out.count(f.name), 1) << f.name.toStdString();
     }},
    {"files_list_photos",
     {"files", "list", "--photos"},
     [](SimCamera* c) { c->addSampleFiles(2, 2); },
     [](SimCamera* c, const CliRun& r) {
         EXPECT_TRUE(r.out.contains(c->photos().first().name));
         EXPECT_FALSE(r.out.contains(c->videos().first().name));
         // Leaving the videos out of the output is not enough: with --photos their list must not
         // even be requested.
         EXPECT_EQ(c->requestCount(QStringLiteral("/CGI/VideoList")), 0);
     }},
    {"settings_set",
     {"settings", "set", "Sound=OFF", "video_mode=endless_rec"},
     nullptr,
     [](SimCamera* c, const CliRun&) {
         EXPECT_EQ(c->sound(), QStringLiteral("OFF"));
         // The argument was written in lower case, key and value alike. The camera receives the
         // value in the spelling it knows.
         EXPECT_EQ(c->videoMode(), QStringLiteral("ENDLESS_REC"));
         EXPECT_EQ(c->photoMode(), QStringLiteral("PHOTO"));   // kept as it was
     }},
    {"clock_set",
     {"clock", "set", "2014-02-03T14:05"},
     nullptr,
     [](SimCamera* c, const CliRun&) {
         // Seconds are not compared, because the time was given in minutes and the camera's clock
         // keeps running after it was set.
         const QDateTime t = c->clock();
         EXPECT_EQ(t.date(), QDate(2014, 2, 3));
         EXPECT_EQ(t.time().hour(), 14);
         EXPECT_EQ(t.time().minute(), 5);
     }},
    {"format",
     {"format"},
     [](SimCamera* c) { c->addSampleFiles(2, 2); },
     [](SimCamera* c, const CliRun&) {
         // There is no --yes here and still nothing is asked, because standard input is not a
         // terminal. The question itself is tested by FormatOnATerminalAsksAndNoLeavesTheCard.
         EXPECT_EQ(c->formatCount(), 1);
         EXPECT_TRUE(c->videos().isEmpty());
     }},
    {"quad_scan",
     {"quad", "scan"},
     [](SimCamera* c) {
         c->setQuadScanDelayMs(200);
         // Three networks are found and two are printed: "Office-AP" lacks the "QLT-" prefix. The
         // expected output is the whole text, so the order and the line ends count as well.
         c->setScanResults({{QStringLiteral("QLT-0001")}, {QStringLiteral("Office-AP")}, {QStringLiteral("QLT-0002")}});
     },
     [](SimCamera*, const CliRun& r) { EXPECT_EQ(r.out, QStringLiteral("QLT-0001\nQLT-0002\n")); }},
};

// The function turns a row into a readable test name, for example
// Commands/CliCommandTest.RunsLogsInAndOut/status, where the default would be a number that shifts
// when rows are added.
INSTANTIATE_TEST_SUITE_P(Commands, CliCommandTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, FindAsksTheFinderWithoutLogin)
{
    // Calls runCli without a password, since finding a camera must work before one is known.
    const CliRun r =
        runCli({QStringLiteral("--camera-address"), address, QStringLiteral("find"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject doc = r.json();
    EXPECT_TRUE(doc.value(QLatin1String("ok")).toBool());
    EXPECT_EQ(doc.value(QLatin1String("ssid")).toString(), QStringLiteral("QLT-Cli"));
    EXPECT_EQ(doc.value(QLatin1String("mac")).toString(), QStringLiteral("1A2B3C4D"));
    EXPECT_EQ(cam->loginCount(), 0);
    // Checked besides loginCount because that counts accepted logins only. The request log would
    // also show an attempt that was refused.
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CameraLogin")), 0);
}

TEST_F(CliTest, RecordStartThenStopLeavesAVideo)
{
    // The recording has to outlive the logout at the end of this first run, because the second run
    // stops it in a session of its own. With two logins expectLoggedOut does not fit here, so the
    // end of the test checks just the last action.
    ASSERT_EQ(cli({QStringLiteral("record"), QStringLiteral("start")}).exitCode, 0);
    ASSERT_TRUE(cam->isRecording());
    const CliRun r = cli({QStringLiteral("record"), QStringLiteral("stop"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The default of true makes a missing field fail. With the usual default a document without
    // "recording" would pass unnoticed.
    EXPECT_FALSE(r.json().value(QLatin1String("recording")).toBool(true));
    EXPECT_FALSE(cam->isRecording());
    EXPECT_EQ(cam->videos().size(), 1);
    EXPECT_EQ(actions(cam).constLast(), QStringLiteral("LOGOUT"));
}

// ---- JSON ----

TEST_F(CliTest, StatusJsonCarriesTheStatusFields)
{
    cam->setBattery(42);
    cam->setAdaptor(true);
    // Here --json stands before the command, in other tests after it. Both places have to work.
    const CliRun r = cli({QStringLiteral("--json"), QStringLiteral("status")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject doc = r.json();
    EXPECT_TRUE(doc.value(QLatin1String("ok")).toBool());
    const QJsonObject status = doc.value(QLatin1String("status")).toObject();
    EXPECT_EQ(status.value(QLatin1String("battery")).toInteger(), 42);
    EXPECT_EQ(status.value(QLatin1String("adaptor")).toInteger(), 1);
    EXPECT_EQ(status.value(QLatin1String("recording")).toInteger(), 0);
    EXPECT_EQ(status.value(QLatin1String("videoResolution")).toString(), cam->videoResolution());
}

TEST_F(CliTest, FilesListJsonListsEveryFileWithItsUri)
{
    cam->addSampleFiles(7, 2);
    const CliRun r = cli({QStringLiteral("files"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject doc = r.json();
    // The same checks run for both lists. The comparison goes by index, so the CLI must keep the
    // camera's order as well as the names and addresses.
    for (const auto& [key, files] :
         {std::pair{QStringLiteral("videos"), cam->videos()}, std::pair{QStringLiteral("photos"), cam->photos()}}) {
        const QJsonArray list = doc.value(key).toArray();
        // Has to be fatal, because the loop indexes the list by the number of files the camera
        // holds.
        ASSERT_EQ(list.size(), files.size()) << key.toStdString();
        for (qsizetype i = 0; i < files.size(); ++i) {
            EXPECT_EQ(list[i].toObject().value(QLatin1String("name")).toString(), files[i].name);
            EXPECT_EQ(list[i].toObject().value(QLatin1String("uri")).toString(), files[i].uri());
        }
    }
}

// ---- files ----

TEST_F(CliTest, FilesGetSavesWholeFilesIntoTheFolder)
{
    cam->addSampleFiles(2, 1, 300 * 1024);
    // The second video and not the first, so a command that ignored the name and took the top of
    // the list would be noticed.
    const SimFile video = cam->videos().at(1);
    const SimFile photo = cam->photos().at(0);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("saved"));   // made on demand
    const CliRun r = cli({QStringLiteral("files"), QStringLiteral("get"), video.name, photo.name,
                          QStringLiteral("--to"), folder, QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.json().value(QLatin1String("saved")).toArray().size(), 2);
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(video.name)).size(), video.size);
    QFile saved(QDir(folder).filePath(photo.name));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The photo is decoded, where the video is only measured: this shows that the content arrived
    // as an image and not just the right number of bytes.
    EXPECT_FALSE(QImage::fromData(saved.readAll()).isNull());
    // Only the two files: no temporary left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    expectLoggedOut();
}

TEST_F(CliTest, FilesGetOfACutDownloadWritesNothing)
{
    cam->addSampleFiles(1, 0, 400 * 1024);
    const SimFile video = cam->videos().at(0);
    // The connection for this video breaks off after 100 KiB of 400 KiB, so the CLI has already
    // received a good part of the file when the transfer fails.
    cam->addFault(SimFault::cut(100 * 1024, video.uri()));
    QTemporaryDir dir;
    QFile old(dir.filePath(video.name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // An older file under the same name. It survives only if the download is written somewhere
    // else and takes the name once it is complete.
    old.write("older copy");
    old.close();
    const CliRun r =
        cli({QStringLiteral("files"), QStringLiteral("get"), video.name, QStringLiteral("--to"), dir.path()});
    // The same code as for a camera that does not answer. A camera that answers with a refusal
    // gives 1.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains(video.name)) << r.err.toStdString();
    QFile kept(dir.filePath(video.name));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("older copy"));
    // The one file is the older copy, so the part that did arrive has been removed again.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    expectLoggedOut();
}

TEST_F(CliTest, FilesGetRefusesNamesThatLeaveTheFolder)
{
    QTemporaryDir dir;
    // One name goes up and into a file, one is only the parent folder, and one points into a
    // subfolder. Exit code 2 is that of a wrong command line: the names are judged before the
    // camera is contacted, which the request count after the loop confirms.
    for (const QString& name : {QStringLiteral("../escape.MP4"), QStringLiteral(".."), QStringLiteral("a/b.JPG")}) {
        const CliRun r =
            cli({QStringLiteral("files"), QStringLiteral("get"), name, QStringLiteral("--to"), dir.path()});
        EXPECT_EQ(r.exitCode, 2) << name.toStdString();
    }
    EXPECT_EQ(cam->requestCount(), 0);
}

TEST_F(CliTest, FilesGetAllSavesEveryFileOfTheKindPageByPage)
{
    cam->addSampleFiles(8, 3, 200 * 1024);
    // Limits how many entries one list answer carries. With 8 videos and 3 photos only the video
    // list needs a second request.
    cam->setMaxListEntries(5);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList options;
        bool videos, photos;
    } cases[] = {
        {"everything", {}, true, true},
        {"videos", {"--videos"}, true, false},
        {"photos", {"--photos"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case. In a shared one the second and third case would find
        // files of the first and skip them.
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        // The page counts at the end of the loop are meant for this one run.
        cam->clearRequests();
        const CliRun r = cli(QStringList{QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--all"),
                                         QStringLiteral("--to"), folder, QStringLiteral("--json")} +
                             c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Photos know their size once made: read the camera's files afterwards.
        QList<SimFile> files;
        if (c.videos)
            files += cam->videos();
        if (c.photos)
            files += cam->photos();
        EXPECT_EQ(r.json().value(QLatin1String("saved")).toArray().size(), files.size());
        EXPECT_TRUE(r.json().value(QLatin1String("skipped")).toArray().isEmpty());
        QStringList names;
        for (const SimFile& f : files) {
            names.append(f.name);
            EXPECT_EQ(readFile(QDir(folder).filePath(f.name)).size, f.size) << f.name.toStdString();
        }
        // Both lists are in order of name, so they can be compared as a whole. That also catches
        // an extra file, which checking only the expected names would miss.
        names.sort();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), names);
        // Pages of five: two for the eight videos, one for the photos.
        EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/VideoList")), c.videos ? 2 : 0);
        EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/PhotoList")), c.photos ? 1 : 0);
    }
}

TEST_F(CliTest, FilesGetAllSkipsExistingFilesAndNamesThatAreNoFileNames)
{
    // Five videos, one situation each: the first exists already as a file, the second as a
    // symbolic link, the third is new, the fourth is named "../.." and the fifth
    // "../sub/NESTED.MP4". The first run must therefore skip three and save two.
    cam->addSampleFiles(5, 0, 100 * 1024);
    SimFileOverride parent;
    parent.name = QStringLiteral("../..");
    ASSERT_TRUE(cam->overrideFile(true, 3, parent));
    SimFileOverride nested;
    nested.name = QStringLiteral("../sub/NESTED.MP4");
    ASSERT_TRUE(cam->overrideFile(true, 4, nested));
    // Read after the overrides, so the entries carry the changed names and the sizes that go with
    // them.
    const QList<SimFile> files = cam->videos();
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString old = dir.filePath(files[0].name);
    const QString link = dir.filePath(files[1].name);
    const QString linkTarget = outside.filePath(QStringLiteral("elsewhere"));
    writeBytes(old, "OLD");
    writeBytes(linkTarget, "ELSEWHERE");
    // A link in the target folder that leads outside it. Writing through the link would change a
    // file the user did not name as a target, so the target's content is checked at the end.
    ASSERT_TRUE(QFile::link(linkTarget, link));
    const QStringList get = {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--all"),
                             QStringLiteral("--to"), dir.path()};

    // Not on a terminal: skipped unless told to replace.
    const CliRun r = cli(get + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList skipped;
    for (const QJsonValue& v : r.json().value(QLatin1String("skipped")).toArray())
        skipped.append(v.toObject().value(QLatin1String("name")).toString());
    // The first two are skipped because something is already there, the link included. "../.." is
    // skipped because its last part is no file name. The list keeps the camera's order.
    EXPECT_EQ(skipped, QStringList({files[0].name, files[1].name, QStringLiteral("../..")}));
    EXPECT_EQ(r.json().value(QLatin1String("saved")).toArray().size(), 2);
    EXPECT_EQ(readFile(old).bytes, QByteArray("OLD"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(dir.filePath(files[2].name)).size, files[2].size);
    // Only the last part of "../sub/NESTED.MP4" is used, so the file lands in the chosen folder
    // itself and not next to it.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("NESTED.MP4"))).size, files[4].size);
    // The four entries are the old file, the link, the third video and NESTED.MP4.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
              4);
    // By now the two files saved by the first run exist as well, so this run has nothing left to
    // save. That still counts as success, and the text output gives the reason for each skipped
    // name checked here.
    const CliRun text = cli(get);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("skipped ../..: ")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("skipped %1: already in").arg(files[0].name)))
        << text.out.toStdString();

    const CliRun replace = cli(get + QStringList{QStringLiteral("--existing"), QStringLiteral("replace")});
    ASSERT_EQ(replace.exitCode, 0) << replace.err.toStdString();
    EXPECT_EQ(readFile(old).size, files[0].size);
    // Replacing puts a regular file in place of the link and does not follow it, so the target
    // outside still holds its own bytes.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(link).size, files[1].size);
    EXPECT_EQ(readFile(linkTarget).bytes, QByteArray("ELSEWHERE"));
    // Still just the one file made by the test: nothing was written beside the link's target.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(CliTest, FilesDeleteRemovesTheNamedFiles)
{
    cam->addSampleFiles(3, 1);
    // The names are copied before the run, because the camera's list is shorter afterwards and the
    // same index would then give another file.
    const QString first = cam->videos().at(0).name;
    const QString photo = cam->photos().at(0).name;
    const CliRun r = cli({QStringLiteral("files"), QStringLiteral("delete"), first, photo});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(cam->videos().size(), 2);
    EXPECT_TRUE(cam->photos().isEmpty());
    for (const SimFile& f : cam->videos())
        EXPECT_NE(f.name, first);
    expectLoggedOut();
}

// All names have to be found before the first one is deleted. The first name here exists and the
// second does not, and still no DELETE goes out. Looking them up needs a session, which has to be
// closed in spite of the failure.
TEST_F(CliTest, FilesDeleteWithAnUnknownNameDeletesNothing)
{
    cam->addSampleFiles(2, 0);
    const CliRun r =
        cli({QStringLiteral("files"), QStringLiteral("delete"), cam->videos().at(0).name, QStringLiteral("NOPE.MP4")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("NOPE.MP4")));
    EXPECT_EQ(cam->videos().size(), 2);
    EXPECT_FALSE(actions(cam).contains(QStringLiteral("DELETE")));
    expectLoggedOut();
}

// ---- settings, clock and cloud round trips ----

TEST_F(CliTest, SettingsSetThenGetRoundTrip)
{
    // Two runs with a session each, so the second can only report what the camera has kept. "off"
    // is given in lower case and comes back as "OFF".
    ASSERT_EQ(cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("PHOTO_MODE=BURST"),
                   QStringLiteral("Sound=off")})
                  .exitCode,
              0);
    const CliRun r = cli({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject settings = r.json().value(QLatin1String("settings")).toObject();
    EXPECT_EQ(settings.value(QLatin1String("PHOTO_MODE")).toString(), QStringLiteral("BURST"));
    EXPECT_EQ(settings.value(QLatin1String("Sound")).toString(), QStringLiteral("OFF"));
    // Was not named in the first run and must still have its initial value: setting some keys
    // leaves the others alone.
    EXPECT_EQ(settings.value(QLatin1String("VIDEO_MODE")).toString(), QStringLiteral("VIDEO"));
    EXPECT_FALSE(settings.value(QLatin1String("Time")).toString().isEmpty());
}

TEST_F(CliTest, SettingsSetRejectsBadValuesBeforeContactingTheCamera)
{
    // One kind of mistake after another: values outside the known choices, a time that is none,
    // "Home" as a network name where other tests pass names starting with "QLT-", a password that
    // is too short, markup characters, a letter outside ASCII, an unknown key, and a key without
    // an equals sign.
    for (const char* arg :
         {"Sound=LOUD", "VIDEO_MODE=SLOW", "Time=yesterday", "ID=Home", "Password=short", "Password=has<tag>inside",
          "Password=fish&chips", "Password=caf\xc3\xa9-latte", "ID=QLT-A&B", "ID=QLT-<x>", "Colour=red", "Sound"}) {
        // The list is in UTF-8, and one password has an accented letter written as two bytes.
        // Decoding it this way hands the CLI one character and not two.
        const CliRun r = cli({QStringLiteral("settings"), QStringLiteral("set"), QString::fromUtf8(arg)});
        EXPECT_EQ(r.exitCode, 2) << arg;
        EXPECT_FALSE(r.err.isEmpty()) << arg;
    }
    // Counted over the whole loop: not one of the refused arguments led to any request, not even
    // to a question for the camera's name.
    EXPECT_EQ(cam->requestCount(), 0);
}

TEST_F(CliTest, SettingsSetOfANewNetworkMovesTheSavedPassword)
{
    // The saved password is used only for the network the computer has joined, and this object
    // makes that QLT-Cli. It must stay alive until the run has ended.
    const JoinedNetwork joined(QStringLiteral("QLT-Cli"));
    // Opens the same default folder that the CLI uses in its own process. Entries written here are
    // what the run finds, and its changes are read back through the same object.
    const SavedPasswords store(SavedPasswords::defaultFolder());
    ASSERT_TRUE(store.ensureFolder());
    store.WritePasswd(QStringLiteral("QLT-Cli"), kPassword);
    const CliRun r =
        runCli({QStringLiteral("--camera-address"), address, QStringLiteral("settings"), QStringLiteral("set"),
                QStringLiteral("ID=QLT-Renamed"), QStringLiteral("Password=NewPass99")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(cam->ssid(), QStringLiteral("QLT-Renamed"));
    EXPECT_EQ(cam->password(), QStringLiteral("NewPass99"));
    // Both halves of the move are checked: the new password is stored under the new name, and the
    // entry under the old name is gone. Otherwise the next run on the renamed network would have
    // no password that works.
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-Renamed")), std::optional<QString>(QStringLiteral("NewPass99")));
    EXPECT_FALSE(store.readPassword(QStringLiteral("QLT-Cli")).has_value());
    EXPECT_FALSE(r.out.contains(QLatin1String("NewPass99")));
}

TEST_F(CliTest, ClockSetThenGetRoundTrip)
{
    // The last minute of a year. If the minute turns over between the two runs, all the fields of
    // the date and time change at once, which gives the second text accepted below.
    ASSERT_EQ(cli({QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("2021-12-31T23:59")}).exitCode, 0);
    const CliRun r = cli({QStringLiteral("clock"), QStringLiteral("get")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The camera's clock runs on; allow the minute to turn over.
    EXPECT_TRUE(r.out == QLatin1String("2021-12-31T23:59\n") || r.out == QLatin1String("2022-01-01T00:00\n"))
        << r.out.toStdString();
}

TEST_F(CliTest, CloudSetThenGetRoundTripHidesPasswords)
{
    // "AP1" means the first entry of the access point list. Keys are matched without regard to
    // case: "youtube.username" ends up as USERNAME under Youtube.
    const CliRun set = cli({QStringLiteral("cloud"), QStringLiteral("set"), QStringLiteral("Ustream.USERNAME=alice"),
                            QStringLiteral("Ustream.PASSWORD=Secret77"), QStringLiteral("youtube.username=bob"),
                            QStringLiteral("AP1.SSID=Home"), QStringLiteral("AP1.PASSWORD=HomePass1"),
                            QStringLiteral("AP1.CIPHER=WPA2")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    // The document as the camera holds it. The passwords have to be complete here, although
    // neither command may print them.
    const QByteArray stored = cam->cloudDocument();
    EXPECT_TRUE(stored.contains("<USERNAME>alice</USERNAME><PASSWORD>Secret77</PASSWORD>")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("<AP><SSID>Home</SSID><PASSWORD>HomePass1</PASSWORD><CIPHER>WPA2</CIPHER>"));

    const CliRun get = cli({QStringLiteral("cloud"), QStringLiteral("get"), QStringLiteral("--json")});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    const QJsonObject cloud = get.json().value(QLatin1String("cloud")).toObject();
    EXPECT_EQ(cloud.value(QLatin1String("Ustream")).toObject().value(QLatin1String("USERNAME")).toString(),
              QStringLiteral("alice"));
    EXPECT_EQ(cloud.value(QLatin1String("Youtube")).toObject().value(QLatin1String("USERNAME")).toString(),
              QStringLiteral("bob"));
    const QJsonArray aps = cloud.value(QLatin1String("APList")).toArray();
    ASSERT_EQ(aps.size(), 1);
    EXPECT_EQ(aps[0].toObject().value(QLatin1String("SSID")).toString(), QStringLiteral("Home"));
    // Both runs are checked: the one that was given the passwords and the one that read them back
    // from the camera.
    for (const CliRun& r : {set, get}) {
        EXPECT_FALSE(r.out.contains(QLatin1String("Secret77")));
        EXPECT_FALSE(r.out.contains(QLatin1String("HomePass1")));
    }

    // A second write keeps what it does not name and removes the access point.
    ASSERT_EQ(cli({QStringLiteral("cloud"), QStringLiteral("set"), QStringLiteral("AP1=")}).exitCode, 0);
    // The second run named only AP1, with an empty value, which removes that entry. The account
    // and its password are still there, so the change was merged into the stored document and did
    // not start from an empty one.
    EXPECT_TRUE(cam->cloudDocument().contains("<USERNAME>alice</USERNAME><PASSWORD>Secret77</PASSWORD>"));
    EXPECT_FALSE(cam->cloudDocument().contains("<AP>"));
}

// ---- failures ----

TEST_F(CliTest, WrongPasswordExitsNamingTheCode)
{
    const CliRun r = runCli({QStringLiteral("--camera-address"), address, QStringLiteral("--password"),
                             QStringLiteral("not-the-one"), QStringLiteral("status")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("error -1: Wrong password"))) << r.err.toStdString();
    // Exactly one line: the message must not be followed by further errors from steps that could
    // no longer work.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1);
    EXPECT_FALSE(actions(cam).contains(QStringLiteral("LOGOUT")));   // nothing to log out of
    // The command itself must not be tried once the login has been refused.
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CameraStatus")), 0);
}

TEST_F(CliTest, WrongPasswordJsonNamesTheCode)
{
    const CliRun r = runCli({QStringLiteral("--camera-address"), address, QStringLiteral("--password"),
                             QStringLiteral("not-the-one"), QStringLiteral("photo"), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject doc = r.json();
    // The default of true makes a document without "ok" fail here.
    EXPECT_FALSE(doc.value(QLatin1String("ok")).toBool(true));
    // The camera's own code is passed on as a number, so a script need not search the text for it.
    EXPECT_EQ(doc.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInteger(), -1);
}

TEST_F(CliTest, UnreachableCameraExitsSayingItDidNotAnswer)
{
    const QString nowhere = QStringLiteral("127.0.121.1");   // nothing serves here
    const CliRun r = runCli({QStringLiteral("--camera-address"), nowhere, QStringLiteral("--password"), kPassword,
                             QStringLiteral("photo")});
    // Code 3 stands for a camera that could not be reached, as opposed to 1 for one that answered
    // with an error.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("did not answer at %1").arg(nowhere))) << r.err.toStdString();
}

TEST_F(CliTest, CommandRefusedByTheCameraStillLogsOut)
{
    struct Refusal {
        QStringList args;
        // A value that starts with a slash is taken as a path below, and anything else as a
        // RemoteControl action.
        QString action;   // a RemoteControl action, or else a path
        int code;
    };
    // Three commands that are remote actions and two that ask for a path of their own, each
    // refused with a different code. The code has to appear in the message, for instance "error
    // -5: " for the photo.
    const QList<Refusal> refusals = {
        {{QStringLiteral("photo")}, QStringLiteral("PHOTO"), -5},
        {{QStringLiteral("zoom"), QStringLiteral("in")}, QStringLiteral("ZOOM_IN"), -4},
        {{QStringLiteral("format"), QStringLiteral("--yes")}, QStringLiteral("FORMATSD"), -6},
        {{QStringLiteral("status")}, QStringLiteral("/CGI/CameraStatus"), -13},
        {{QStringLiteral("settings"), QStringLiteral("get")}, QStringLiteral("/CGI/CameraSetting"), -11},
    };
    for (const Refusal& f : refusals) {
        cam->clearRequests();
        if (f.action.startsWith(QLatin1Char('/')))
            cam->failPath(f.action, f.code, 1);
        else
            cam->failAction(f.action, f.code, 1);
        // The login count keeps growing over the loop, so each case compares it with the value
        // just before its run.
        const int logins = cam->loginCount();
        const CliRun r = cli(f.args);
        EXPECT_EQ(r.exitCode, 1) << f.action.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("error %1: ").arg(f.code))) << r.err.toStdString();
        EXPECT_EQ(cam->loginCount(), logins + 1);
        ASSERT_FALSE(actions(cam).isEmpty());
        // The refusal comes in the middle of a session, which must be closed even though the
        // command failed.
        EXPECT_EQ(actions(cam).constLast(), QStringLiteral("LOGOUT")) << f.action.toStdString();
    }
}

TEST_F(CliTest, BadCommandLinesExitWithUsageAndSendNothing)
{
    // Each line is run with a valid address and password, so the listed arguments alone are wrong.
    // Two of the values lie just past a limit: 604800.5 seconds is half a second more than a week,
    // and 2147484 seconds are 2147484000 milliseconds, where a signed 32-bit number ends at
    // 2147483647.
    const QList<QStringList> lines = {
        {},
        {QStringLiteral("fly")},
        {QStringLiteral("record"), QStringLiteral("sideways")},
        {QStringLiteral("zoom")},
        {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("A.JPG")},                       // no --to
        {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--to"), QStringLiteral("d")},   // nothing
        {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("A.JPG"),
         QStringLiteral("--to"), QStringLiteral("d")},
        {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("A.JPG"), QStringLiteral("--videos"),
         QStringLiteral("--to"), QStringLiteral("d")},
        // Nobody to ask when stdin is no terminal.
        {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--to"),
         QStringLiteral("d"), QStringLiteral("--existing"), QStringLiteral("ask")},
        {QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--to"),
         QStringLiteral("d"), QStringLiteral("--existing"), QStringLiteral("maybe")},
        {QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("31.12.2021")},
        {QStringLiteral("status"), QStringLiteral("--bogus")},
        {QStringLiteral("cloud"), QStringLiteral("set"), QStringLiteral("Facebook.USERNAME=x")},
        {QStringLiteral("cloud"), QStringLiteral("set"), QStringLiteral("Ustream.PASSWORD=a&b")},
        {QStringLiteral("cloud"), QStringLiteral("set"), QStringLiteral("AP1.SSID=Caf\u00e9")},
        {QStringLiteral("status"), QStringLiteral("--http-port"), QStringLiteral("0")},
        {QStringLiteral("snapshot"), QStringLiteral("--out"), QStringLiteral("x.png"), QStringLiteral("--rtsp-port"),
         QStringLiteral("65536")},
        // Durations that would never end the run, or end it before it began.
        {QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("inf")},
        {QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("nan")},
        {QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("1e12")},
        {QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("604800.5")},
        {QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("0")},
        {QStringLiteral("snapshot"), QStringLiteral("--out"), QStringLiteral("x.png"), QStringLiteral("--timeout"),
         QStringLiteral("inf")},
        {QStringLiteral("snapshot"), QStringLiteral("--out"), QStringLiteral("x.png"), QStringLiteral("--timeout"),
         QStringLiteral("2147484")},   // past a timer's 32-bit milliseconds
        {QStringLiteral("quad"), QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("-inf")},
    };
    for (const QStringList& args : lines) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // The address has to be numeric; a host name is refused even for a command that needs no
    // password.
    const CliRun bad =
        runCli({QStringLiteral("--camera-address"), QStringLiteral("camera.example"), QStringLiteral("find")});
    EXPECT_EQ(bad.exitCode, 2);
    // A bad value in the environment is treated like a bad option, and the message names the
    // variable, since the user typed nothing wrong on the command line.
    const CliRun badPort = runCli({QStringLiteral("find")}, {QStringLiteral("TELMARON_HTTP_PORT=http")});
    EXPECT_EQ(badPort.exitCode, 2);
    EXPECT_TRUE(badPort.err.contains(QLatin1String("TELMARON_HTTP_PORT takes a port number from 1 to 65535")))
        << badPort.err.toStdString();
    // Covers the whole loop and the runs after it: a mistake is reported before anything is sent.
    EXPECT_EQ(cam->requestCount(), 0);
}

// ---- passwords ----

TEST_F(CliTest, SavedPasswordOfTheCamerasNetworkIsUsed)
{
    const JoinedNetwork joined(QStringLiteral("QLT-Saved"));
    // The camera's own name has to match the joined network. The next test shows that a saved
    // password is held back when the two differ.
    cam->setSsid(QStringLiteral("QLT-Saved"));
    const SavedPasswords store(SavedPasswords::defaultFolder());
    ASSERT_TRUE(store.ensureFolder());
    store.WritePasswd(QStringLiteral("QLT-Saved"), kPassword);
    const CliRun r = runCli({QStringLiteral("--camera-address"), address, QStringLiteral("photo")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectLoggedOut();
}

TEST_F(CliTest, ACameraNamingAnotherSavedNetworkGetsNoPasswordAndMovesNoEntry)
{
    // Two saved entries: one for the network the computer is on, one for the network the camera
    // claims to be. The camera may receive neither of them, since its name alone does not show
    // which camera it is.
    const SavedPasswords store(SavedPasswords::defaultFolder());
    ASSERT_TRUE(store.ensureFolder());
    const QString secret = QStringLiteral("OtherCamSecret9");
    store.WritePasswd(QStringLiteral("QLT-Other"), secret);
    store.WritePasswd(QStringLiteral("QLT-Cli"), kPassword);
    cam->setSsid(QStringLiteral("QLT-Other"));   // an impostor on QLT-Cli's network
    // Once with QLT-Cli joined, so that the camera's name contradicts the network, and once with
    // no reachable NetworkManager, so that nothing can confirm the name. The outcome has to be the
    // same.
    for (const bool onNetwork : {true, false}) {
        // Optional, so that only the first pass has a network. It is taken down again at the end
        // of the pass, before the next one starts.
        std::optional<JoinedNetwork> joined;
        if (onNetwork)
            joined.emplace(QStringLiteral("QLT-Cli"));
        cam->clearRequests();
        const CliRun r = runCli({QStringLiteral("--camera-address"), address, QStringLiteral("photo")});
        EXPECT_EQ(r.exitCode, 2) << onNetwork;
        EXPECT_TRUE(r.err.contains(QLatin1String("not used"))) << r.err.toStdString();
        EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CameraLogin")), 0) << onNetwork;
        // Goes through the complete log, not just the logins, because the password must not travel
        // in any other request either.
        for (const SimHttpRequest& rq : cam->requests())
            EXPECT_FALSE(rq.body.contains(secret.toUtf8()) || rq.query.contains(secret));
    }

    // Renaming it moves the joined network's entry; the name it gave stays.
    const JoinedNetwork joined(QStringLiteral("QLT-Cli"));
    // The password comes from standard input because the saved one is not used here. The run
    // succeeds, and the entry to rename is chosen by the joined network and not by the name the
    // camera gave.
    const CliRun r =
        runCliWithInput({QStringLiteral("--camera-address"), address, QStringLiteral("--password-stdin"),
                         QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("ID=QLT-Renamed")},
                        kPassword.toUtf8() + '\n');
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-Other")), std::optional<QString>(secret));
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-Renamed")), std::optional<QString>(kPassword));
    EXPECT_FALSE(store.readPassword(QStringLiteral("QLT-Cli")).has_value());
}

TEST_F(CliTest, PasswordsFromStandardInputOrAFileAndStillFromTheCommandLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pw"));
    writeBytes(file, kPassword.toUtf8() + "\n");
    // Four ways that have to work. The first two differ only in the line end, which belongs to the
    // line and not to the password.
    const struct {
        QStringList args;
        QByteArray input;
    } cases[] = {
        {{QStringLiteral("--password-stdin")}, kPassword.toUtf8() + "\n"},
        {{QStringLiteral("--password-stdin")}, kPassword.toUtf8()},   // no line end
        {{QStringLiteral("--password-file"), file}, {}},
        {{QStringLiteral("--password"), kPassword}, {}},
    };
    for (const auto& c : cases) {
        const CliRun r = runCliWithInput(QStringList{QStringLiteral("--camera-address"), address} + c.args +
                                             QStringList{QStringLiteral("photo")},
                                         c.input);
        EXPECT_EQ(r.exitCode, 0) << c.args.join(' ').toStdString() << r.err.toStdString();
    }
    // Nothing on standard input, two ways at once, a file that is not there.
    for (const QStringList& args :
         {QStringList{QStringLiteral("--password-stdin")},
          QStringList{QStringLiteral("--password-stdin"), QStringLiteral("--password"), kPassword},
          QStringList{QStringLiteral("--password-file"), dir.filePath(QStringLiteral("none"))}}) {
        // The input is empty in all three cases. That is the mistake only in the first; the second
        // names two sources, and the third a file that does not exist.
        const CliRun r = runCliWithInput(
            QStringList{QStringLiteral("--camera-address"), address} + args + QStringList{QStringLiteral("photo")}, {});
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    }
    // Four accepted logins from the first loop and none from the second.
    EXPECT_EQ(cam->loginCount(), 4);

    // KEY=- takes the next line: the login's password first, then the value.
    const CliRun r = runCliWithInput({QStringLiteral("--camera-address"), address, QStringLiteral("--password-stdin"),
                                      QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("Password=-")},
                                     kPassword.toUtf8() + "\nNewPass99\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(cam->password(), QStringLiteral("NewPass99"));
}

TEST_F(CliTest, CameraNamesMakePlainFilesThatFollowTheUmaskAndPrintEscaped)
{
    // Holds terminal control sequences: one that sets the window title and one that clears the
    // screen. Printed as it is, a file name from the camera could change the user's terminal.
    const QString evil = QStringLiteral("EVIL\x1b]0;owned\x07\x1b[2J.JPG");
    cam->addPhoto(QStringLiteral(".bash_aliases"));
    cam->addPhoto(evil);
    cam->addPhoto(QStringLiteral("IMG_0001.JPG"));

    const CliRun list = cli({QStringLiteral("files"), QStringLiteral("list"), QStringLiteral("--photos")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_FALSE(list.out.contains(QLatin1Char('\x1b')));
    // The control characters appear as visible text, a backslash with x and two digits, while the
    // rest of the name stays readable.
    EXPECT_TRUE(list.out.contains(QLatin1String("EVIL\\x1b]0;owned\\x07\\x1b[2J.JPG"))) << list.out.toStdString();

    // 0666 without the bits of 077 is 0600, and without those of 022 it is 0644. The second mask
    // matters most: a file created as a private temporary and then renamed would have 0600 in both
    // cases.
    for (const mode_t mask : {mode_t(077), mode_t(022)}) {
        QTemporaryDir dir;
        const QStringList args{QStringLiteral("--camera-address"),
                               address,
                               QStringLiteral("--password"),
                               kPassword,
                               QStringLiteral("files"),
                               QStringLiteral("get"),
                               QStringLiteral("--all"),
                               QStringLiteral("--to"),
                               dir.path()};
        QProcess p;
        prepareCli(p, args, {});
        // Set in the child only, so the files and folders the test itself makes keep the usual
        // mask. The process is built by hand because runCli has no parameter for this.
        p.setChildProcessModifier([mask] { ::umask(mask); });
        p.start();
        const CliRun r = finishCli(p, args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();   // names that cannot be file names are skipped
        EXPECT_FALSE(r.err.contains(QLatin1Char('\x1b'))) << r.err.toStdString();
        // Of the three photos only the plain name is saved. The name with a leading dot and the
        // one with control characters are skipped, and hidden files are listed so that neither
        // goes unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("IMG_0001.JPG")});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("IMG_0001.JPG"))).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST_F(CliTest, JsonPrintsOneDocumentOnEveryFailure)
{
    // No password is saved for this network, so the last case gets past the command line and fails
    // only after the camera has given its name.
    cam->setSsid(QStringLiteral("QLT-Unsaved"));
    struct Case {
        QStringList args;
        const char* textHas;
    };
    const Case cases[] = {
        {{QStringLiteral("--password"), kPassword, QStringLiteral("live"), QStringLiteral("--seconds"),
          QStringLiteral("inf")},
         "--seconds"},
        {{QStringLiteral("fly")}, "unknown command"},
        {{QStringLiteral("status"), QStringLiteral("--bogus")}, "bogus"},
        // After the camera answered: no password anywhere.
        {{QStringLiteral("photo")}, "QLT-Unsaved"},
    };
    for (const Case& c : cases) {
        // The wanted format is given first, so it is known even where the rest of the command line
        // makes no sense. A program that calls the CLI can then parse the failure too.
        const CliRun r =
            runCli(QStringList{QStringLiteral("--camera-address"), address, QStringLiteral("--json")} + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        const QJsonObject doc = r.json();
        EXPECT_EQ(doc.value(QLatin1String("ok")), QJsonValue(false));
        const QJsonObject error = doc.value(QLatin1String("error")).toObject();
        // JSON has one number type, which Qt reports as double. The value itself is left open; it
        // only has to be a number.
        EXPECT_TRUE(error.value(QLatin1String("code")).isDouble());
        EXPECT_TRUE(error.value(QLatin1String("text")).toString().contains(QLatin1String(c.textHas)))
            << r.out.toStdString();
    }
}

TEST_F(CliTest, InterruptDuringADownloadLogsOutAndLeavesNothing)
{
    cam->addVideo(QStringLiteral("LONG.MP4"), 4 * 1024 * 1024);
    // Sends 16 KiB every 20 milliseconds. 4 MiB are 256 such pieces, or about 5.1 seconds, which
    // leaves ample time to interrupt the transfer half-way.
    cam->addFault(SimFault::trickle(16 * 1024, 20, cam->videos().constLast().uri(), 1));
    QTemporaryDir dir;
    const QStringList args{QStringLiteral("--camera-address"),
                           address,
                           QStringLiteral("--password"),
                           kPassword,
                           QStringLiteral("--json"),
                           QStringLiteral("files"),
                           QStringLiteral("get"),
                           QStringLiteral("LONG.MP4"),
                           QStringLiteral("--to"),
                           dir.path()};
    const CliRun r = interruptCli(
        args, {},
        [&] {
            // The download is under way (its body takes some 5 s).
            return !cam->requestsTo(cam->videos().constLast().uri()).isEmpty() && cam->contentBytesSent() >= 64 * 1024;
        },
        SIGTERM);
    // A normal exit with 1. Had the signal simply ended the process, finishCli would have given
    // -1, and neither the logout nor the JSON document could have followed.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.json()
                    .value(QLatin1String("error"))
                    .toObject()
                    .value(QLatin1String("text"))
                    .toString()
                    .contains(QLatin1String("interrupted")))
        << r.out.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    expectLoggedOut();
}

TEST_F(CliTest, NoPasswordAnywhereExitsWithoutLogin)
{
    cam->setSsid(QStringLiteral("QLT-Unsaved"));
    const CliRun r = runCli({QStringLiteral("--camera-address"), address, QStringLiteral("photo")});
    EXPECT_EQ(r.exitCode, 2);
    // The message names the network, so the user knows which password is missing.
    EXPECT_TRUE(r.err.contains(QLatin1String("QLT-Unsaved"))) << r.err.toStdString();
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CameraLogin")), 0);
}

TEST_F(CliTest, VerboseLogNeverShowsPasswordOrSessionKey)
{
    const CliRun r = cli({QStringLiteral("--verbose"), QStringLiteral("status")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Makes sure that the detailed log is really on and reaches to the end of the session. Without
    // it the checks below would pass on an empty log.
    EXPECT_TRUE(r.err.contains(QLatin1String("Logout success."))) << r.err.toStdString();
    const QList<SimHttpRequest> logout = cam->requestsTo(QStringLiteral("/CGI/RemoteControl"));
    ASSERT_FALSE(logout.isEmpty());
    const QString key = logout.constLast().sessionCookie();
    // An empty key would be found in any text, and the check below would then fail for the wrong
    // reason.
    ASSERT_FALSE(key.isEmpty());
    EXPECT_FALSE(r.err.contains(key));
    EXPECT_FALSE(r.err.contains(kPassword));
    EXPECT_FALSE(r.out.contains(key));
}

// ---- help ----

TEST(CliHelp, EveryCommandHasHelp)
{
    // No fixture and no camera: help has to work without a network. The global options are part of
    // each command's help, which the check for --camera-address covers.
    for (const char* command : {"find", "status", "photo", "record", "timelapse", "zoom", "files", "settings", "clock",
                                "cloud", "format", "reset", "quad", "snapshot", "live"}) {
        const CliRun r = runCli({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_TRUE(r.out.contains(QStringLiteral("Usage:"))) << command;
        EXPECT_TRUE(r.out.contains(QLatin1String(command))) << command;
        EXPECT_TRUE(r.out.contains(QLatin1String("--camera-address"))) << command;
    }
    const CliRun general = runCli({QStringLiteral("--help")});
    EXPECT_EQ(general.exitCode, 0);
    EXPECT_TRUE(general.out.contains(QLatin1String("quad")));
}

TEST_F(CliTest, ResetMovesTheSavedPasswordToTheFactoryNetwork)
{
    // The name is the same in three places: the joined network, the camera and the saved entry.
    // Together they let the run log in without a password option.
    const JoinedNetwork joined(QStringLiteral("QLT-Before-Reset"));
    const SavedPasswords store(SavedPasswords::defaultFolder());
    ASSERT_TRUE(store.ensureFolder());
    cam->setSsid(QStringLiteral("QLT-Before-Reset"));
    store.WritePasswd(QStringLiteral("QLT-Before-Reset"), kPassword);
    const CliRun r =
        runCli({QStringLiteral("--camera-address"), address, QStringLiteral("reset"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(cam->ssid(), cam->cameraId());
    EXPECT_EQ(r.json().value(QLatin1String("ssid")).toString(), cam->cameraId());
    // After the reset the camera is named by its ID and has a password derived from its MAC
    // address. The CLI works it out and saves it, so the next run can log in without asking, but
    // does not print it.
    EXPECT_EQ(store.readPassword(cam->cameraId()), std::optional<QString>(SavedPasswords::MACtoPassword(cam->mac())));
    EXPECT_FALSE(r.out.contains(SavedPasswords::MACtoPassword(cam->mac())));
}
}   // namespace

// ---- on a terminal ----

// Runs telmaron-cli on a pseudo-terminal (util-linux script); each answer is
// typed once its prompt has appeared.
CliRun runOnTerminal(const QStringList& args, const QList<QPair<QString, QString>>& dialog)
{
    // script takes the command as one string for a shell, so each argument is put in single
    // quotes. The arguments themselves must therefore contain no single quote.
    QStringList quoted;
    for (const QString& a : QStringList{QStringLiteral(TM_CLI_PATH)} + args)
        quoted.append(QLatin1Char('\'') + a + QLatin1Char('\''));
    QProcess p;
    p.setProcessEnvironment(englishEnvironment());
    p.setProgram(QStringLiteral("script"));
    // The letters mean quiet, flush after each write, return the exit status of the command, and
    // take the command from the next argument. Without the e the exit code would be that of script
    // itself. The recording goes to the null device.
    p.setArguments({QStringLiteral("-qfec"), quoted.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    // A terminal mixes both streams anyway, so messages and errors end up in out together.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    CliRun r;
    for (const auto& step : dialog) {
        // A named copy: clang 14 cannot capture a structured binding.
        const QString prompt = step.first;
        const QString answer = step.second;
        const bool seen = testutil::waitUntil(
            [&] {
                r.out += QString::fromUtf8(p.readAll());
                // Searches everything printed so far, not just what is new. Two prompts with the
                // same text could not be told apart, so the second answer would be typed at once;
                // the steps need texts that differ.
                return r.out.contains(prompt);
            },
            30000);
        if (!seen) {
            ADD_FAILURE() << "no prompt " << prompt.toStdString() << " in " << r.out.toStdString();
            // Leaves only the dialog. The wait below still collects the rest of the output, or
            // ends a run that is stuck at a question the test did not foresee.
            break;
        }
        p.write((answer + QLatin1Char('\n')).toUtf8());
    }
    if (!testutil::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "telmaron-cli did not end on the terminal";
    }
    // Whatever was printed after the last prompt. It is added in the case of a killed run too, so
    // the failure shows how far it came.
    r.out += QString::fromUtf8(p.readAll());
    r.exitCode = p.exitCode();
    return r;
}

TEST_F(CliTest, TerminalPromptReadsThePasswordWithoutEcho)
{
    const CliRun r = runOnTerminal({QStringLiteral("--camera-address"), address, QStringLiteral("photo")},
                                   {{QStringLiteral("Password for QLT-Cli: "), kPassword}});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // A terminal repeats what is typed unless the program turns that off. The password was typed,
    // so its absence shows that the echo was off before the prompt was answered.
    EXPECT_FALSE(r.out.contains(kPassword)) << r.out.toStdString();
    EXPECT_EQ(cam->photos().size(), 1);
    expectLoggedOut();
}

TEST_F(CliTest, TerminalPromptFollowsASavedPasswordThatNoLongerWorks)
{
    const JoinedNetwork joined(QStringLiteral("QLT-Cli"));
    const SavedPasswords store(SavedPasswords::defaultFolder());
    ASSERT_TRUE(store.ensureFolder());
    store.WritePasswd(QStringLiteral("QLT-Cli"), QStringLiteral("outdated-pw"));
    const CliRun r = runOnTerminal({QStringLiteral("--camera-address"), address, QStringLiteral("photo")},
                                   {{QStringLiteral("Password for QLT-Cli: "), kPassword}});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The saved password is tried first and refused, then the typed one is accepted. That makes
    // two requests but one login, as expectLoggedOut expects.
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CameraLogin")), 2);
    EXPECT_EQ(cam->photos().size(), 1);
    expectLoggedOut();
}

TEST_F(CliTest, FormatOnATerminalAsksAndNoLeavesTheCard)
{
    cam->addSampleFiles(1, 1);
    const CliRun r = runOnTerminal({QStringLiteral("--camera-address"), address, QStringLiteral("--password"),
                                    kPassword, QStringLiteral("format")},
                                   {{QStringLiteral("[y/N]"), QStringLiteral("n")}});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_EQ(cam->formatCount(), 0);
    EXPECT_EQ(cam->videos().size(), 1);
    // Checked between the two runs, because it allows for one login only. The session was already
    // open when the question was asked, and a "no" has to close it.
    expectLoggedOut();

    const CliRun yes = runOnTerminal({QStringLiteral("--camera-address"), address, QStringLiteral("--password"),
                                      kPassword, QStringLiteral("format")},
                                     {{QStringLiteral("[y/N]"), QStringLiteral("y")}});
    EXPECT_EQ(yes.exitCode, 0) << yes.out.toStdString();
    EXPECT_EQ(cam->formatCount(), 1);
}

TEST_F(CliTest, FilesGetAllOnATerminalAsksBeforeReplacing)
{
    cam->addSampleFiles(3, 0, 100 * 1024);
    const QList<SimFile> files = cam->videos();
    QTemporaryDir dir;
    writeBytes(dir.filePath(files[0].name), "OLD 1");
    writeBytes(dir.filePath(files[2].name), "OLD 3");
    const CliRun r = runOnTerminal({QStringLiteral("--camera-address"), address, QStringLiteral("--password"),
                                    kPassword, QStringLiteral("files"), QStringLiteral("get"), QStringLiteral("--all"),
                                    QStringLiteral("--to"), dir.path()},
                                   {{files[0].name + QStringLiteral(" is in"), QStringLiteral("y")},
                                    {files[2].name + QStringLiteral(" is in"), QStringLiteral("n")}});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(readFile(dir.filePath(files[0].name)).size, files[0].size);
    EXPECT_EQ(readFile(dir.filePath(files[1].name)).size, files[1].size);
    EXPECT_EQ(readFile(dir.filePath(files[2].name)).bytes, QByteArray("OLD 3"));
}

TEST_F(CliTest, FilesGetShowsProgressOnlyOnATerminal)
{
    cam->addSampleFiles(1, 0, 600 * 1024);
    const QString name = cam->videos().at(0).name;
    QTemporaryDir dir;
    const QStringList args = {QStringLiteral("--camera-address"),
                              address,
                              QStringLiteral("--password"),
                              kPassword,
                              QStringLiteral("files"),
                              QStringLiteral("get"),
                              name,
                              QStringLiteral("--to"),
                              dir.path()};
    // The dialog is empty, so the run is only watched. Both runs get the same arguments, and the
    // terminal is the only difference.
    const CliRun tty = runOnTerminal(args, {});
    EXPECT_EQ(tty.exitCode, 0) << tty.out.toStdString();
    EXPECT_TRUE(tty.out.contains(QLatin1String("100%"))) << tty.out.toStdString();
    // The file from the first run is still in the folder. A file asked for by name is fetched
    // again and not skipped, as it would be with --all.
    const CliRun piped = runCli(args);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_FALSE(piped.out.contains(QLatin1Char('%'))) << piped.out.toStdString();
    // A progress line is redrawn by returning to its start. In a pipe or a log file those
    // characters would remain as clutter.
    EXPECT_FALSE(piped.out.contains(QLatin1Char('\r')));
}

// ---- live stream ----

#if __has_include(<SimStreamServer.h>)
#include <QTcpServer>
#include <QTcpSocket>
#include <RtspPlayer.h>
#include <SimPattern.h>
#include <SimStreamServer.h>
#include <TestUtil.h>

namespace {
// The counterpart of CliTest for commands that need a picture stream: the world also runs a stream
// server, and both ports differ from the defaults. A run therefore has to be told the ports, as
// options or through the environment, before it can reach this camera.
class CliStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        cam = world.addCamera(QStringLiteral("QLT-Live"), kPassword);
        ASSERT_TRUE(world.serve(address, cam));
        auto* server = qobject_cast<SimStreamServer*>(world.streamServer(address));
        ASSERT_NE(server, nullptr);
        // The server needs time to prepare what it streams. Waiting here keeps that time out of
        // runs that last only a few seconds and count pictures.
        ASSERT_TRUE(testutil::waitUntil([&] { return server->isLoopReady(); }, 30000));
    }

    CliRun cli(const QStringList& args, const QStringList& env = {}) const
    {
        return runCli(
            QStringList{QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword} + args,
            env);
    }

    // A camera on other ports than the protocol's, as the demo serves them.
    QString address = QStringLiteral("127.0.122.1");
    // The two numbers are the HTTP and RTSP ports that the tests pass on, and the last value turns
    // the stream server on.
    SimWorld world{SimWorld::Options{8080, 8554, true}};
    SimCamera* cam = nullptr;
};

TEST_F(CliStreamTest, SnapshotWritesTheFirstWholePicture)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    // Here the ports are given as options, once as two arguments and once joined with an equals
    // sign. The other stream tests set them through environment variables.
    const CliRun r = cli({QStringLiteral("snapshot"), QStringLiteral("--out"), png, QStringLiteral("--rtp-port"),
                          QStringLiteral("24000"), QStringLiteral("--timeout"), QStringLiteral("30"),
                          QStringLiteral("--http-port"), QStringLiteral("8080"), QStringLiteral("--rtsp-port=8554")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(432, 240));
    EXPECT_EQ(actions(cam).constLast(), QStringLiteral("LOGOUT"));
    // Nothing but the result: no complaint about a file that was never opened.
    EXPECT_FALSE(r.err.contains(QLatin1String("QFileDevice"))) << r.err.toStdString();
}

TEST_F(CliStreamTest, LiveReportsDecodedPicturesAndSoundAndSavesThem)
{
    QTemporaryDir dir;
    const QString h264 = dir.filePath(QStringLiteral("live.h264"));
    const QString wav = dir.filePath(QStringLiteral("live.wav"));
    const CliRun r = cli({QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("3"),
                          QStringLiteral("--save-h264"), h264, QStringLiteral("--save-wav"), wav,
                          QStringLiteral("--rtp-port"), QStringLiteral("24010"), QStringLiteral("--json")},
                         {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject live = r.json().value(QLatin1String("live")).toObject();
    // Three seconds at 30 pictures would be about 90. The bound is far lower, because the run
    // begins with a wait for a key picture and the test machine may be slow.
    EXPECT_GT(live.value(QLatin1String("picturesDecoded")).toInteger(), 10);
    EXPECT_GT(live.value(QLatin1String("audioFramesDecoded")).toInteger(), 10);
    EXPECT_EQ(live.value(QLatin1String("videoPacketsLost")).toInteger(), 0);
    // The View page's figures: 30 pictures a second less the wait for the
    // first key picture, some 750 kbit/s, a few milliseconds from a
    // picture's last packet to the picture, no restart.
    EXPECT_GT(live.value(QLatin1String("picturesPerSecond")).toDouble(), 15);
    EXPECT_LE(live.value(QLatin1String("picturesPerSecond")).toDouble(), 31);
    EXPECT_GT(live.value(QLatin1String("kbitPerSecond")).toDouble(), 300);
    // Has to be fatal: a missing value would read as 0 and pass the check for less than 50.
    ASSERT_TRUE(live.value(QLatin1String("delayMedianMs")).isDouble());
    EXPECT_LT(live.value(QLatin1String("delayMedianMs")).toDouble(), 50);
    EXPECT_GE(live.value(QLatin1String("delayP99Ms")).toDouble(),
              live.value(QLatin1String("delayMedianMs")).toDouble());
    EXPECT_EQ(live.value(QLatin1String("restarts")).toInt(-1), 0);
    QFile stream(h264);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    const QByteArray head = stream.read(4);   // Annex B: the stream opens with a start code
    // The lengths are given because the data begins with zero bytes, and a plain string would end
    // at the first of them. The start code may have four bytes or three.
    EXPECT_TRUE(head == QByteArray("\0\0\0\1", 4) || head.startsWith(QByteArray("\0\0\1", 3)));
    QFile sound(wav);
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
    EXPECT_EQ(sound.read(4), QByteArray("RIFF"));
    // A header alone takes 44 bytes, so a larger file holds sound as well.
    EXPECT_GT(sound.size(), 44);
    EXPECT_EQ(actions(cam).constLast(), QStringLiteral("LOGOUT"));
}

// The sizes in a WAV header against the file's length.
void expectWavHeaderMatchesLength(const QString& path)
{
    // A WAV file states its length twice: at offset 4 without the first 8 bytes, and at offset 40
    // without the 44-byte header. A file of 20480 bytes has to say 20472 and 20436. Both are known
    // only when writing ends, so a run that stops early must still go back and enter them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(44);
    ASSERT_EQ(head.size(), 44);
    EXPECT_EQ(head.left(4), QByteArray("RIFF"));
    EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 4), quint32(f.size() - 8));
    EXPECT_EQ(head.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 40), quint32(f.size() - 44));
}

TEST_F(CliStreamTest, SaveFilesThatCannotBeWrittenFailTheRunNamingThem)
{
    QTemporaryDir dir;
    struct Case {
        const char* option;
        QString path;
        bool beforeLogin;   // found before the camera is asked for anything
    };
    // /dev/full can be opened but refuses all data. A WAV file begins with a header, so the fault
    // shows before the login. The H.264 file begins with the stream itself, so it shows only once
    // the camera is sending.
    const Case cases[] = {
        {"--save-wav", dir.filePath(QStringLiteral("missing/live.wav")), true},
        {"--save-h264", dir.filePath(QStringLiteral("missing/live.h264")), true},
        {"--save-wav", dir.path(), true},
        {"--save-wav", QStringLiteral("/dev/full"), true},   // takes not even the header
        {"--save-h264", QStringLiteral("/dev/full"), false},
    };
    int port = 24020;
    for (const Case& c : cases) {
        const int logins = cam->loginCount();
        const CliRun r = cli({QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("3"),
                              QLatin1String(c.option), c.path, QStringLiteral("--rtp-port"), QString::number(port)},
                             {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")});
        // Moves on by ten for each run, from 24020 to 24060, so a run does not depend on the ports
        // of the one before being free again.
        port += 10;
        EXPECT_EQ(r.exitCode, 1) << c.option << " " << c.path.toStdString();
        EXPECT_TRUE(r.err.contains(c.path)) << r.err.toStdString();
        // Where the fault can be found beforehand, the camera must not be bothered with a login.
        // In the last case there is one more, and the session has to be closed.
        EXPECT_EQ(cam->loginCount(), c.beforeLogin ? logins : logins + 1) << c.path.toStdString();
        if (!c.beforeLogin) {
            EXPECT_EQ(lastAction(cam), QStringLiteral("LOGOUT"));
        }
    }
}

TEST_F(CliStreamTest, LiveCutByAFileSizeLimitFailsWithAWholeWav)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("cut.wav"));
    // Five seconds of sound do not fit into 20 KiB, so a write fails while the stream is running.
    // The header lies within the limit and can still be corrected, which keeps the part already
    // written playable.
    const CliRun r =
        runCli({QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("5"), QStringLiteral("--save-wav"),
                wav, QStringLiteral("--rtp-port"), QStringLiteral("24080")},
               {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")}, 20 * 1024);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(wav)) << r.err.toStdString();
    EXPECT_LE(QFileInfo(wav).size(), 20 * 1024);
    expectWavHeaderMatchesLength(wav);
    EXPECT_EQ(lastAction(cam), QStringLiteral("LOGOUT"));
}

TEST_F(CliStreamTest, SnapshotThatCannotBeWrittenWholeLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    QByteArray old(9000, '\0');
    // Bytes that change from one to the next, wrapping at 256: 3, 10, 17 and so on. A file that
    // was cut, overwritten in part or filled with zeros would differ from it.
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 7 + 3);
    writeBytes(png, old);
    // The new picture is larger than the limit: its write fails half-way.
    const CliRun r = runCli({QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                             QStringLiteral("snapshot"), QStringLiteral("--out"), png, QStringLiteral("--timeout"),
                             QStringLiteral("30"), QStringLiteral("--rtp-port"), QStringLiteral("24090")},
                            {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")},
                            old.size() + 1000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(png)) << r.err.toStdString();
    EXPECT_EQ(readFile(png).bytes, old);
    // One file is left: the unfinished new picture has been removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(lastAction(cam), QStringLiteral("LOGOUT"));
}

TEST_F(CliStreamTest, InterruptEndsLiveTidily)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("live.wav"));
    auto* server = qobject_cast<SimStreamServer*>(world.streamServer(address));
    const CliRun r = interruptCli(
        {QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword, QStringLiteral("--json"),
         QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("120"), QStringLiteral("--save-wav"), wav,
         QStringLiteral("--rtp-port"), QStringLiteral("24100")},
        {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")},
        [&] { return QFileInfo(wav).size() > 32 * 1024; }, SIGINT);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QJsonObject doc = r.json();
    EXPECT_EQ(doc.value(QLatin1String("ok")), QJsonValue(false));
    EXPECT_TRUE(doc.value(QLatin1String("error"))
                    .toObject()
                    .value(QLatin1String("text"))
                    .toString()
                    .contains(QLatin1String("interrupted")));
    // The document carries both the error and the figures up to the interrupt, so a stopped run
    // still reports what it received.
    EXPECT_GT(doc.value(QLatin1String("live")).toObject().value(QLatin1String("audioFramesDecoded")).toInteger(), 0);
    // The stream has to be ended on its own connection, besides the logout from the camera. The
    // log belongs to the server and may lag a little behind the end of the process, hence the
    // wait.
    EXPECT_TRUE(testutil::waitUntil(
        [&] { return server->requestLog().filter(QRegularExpression(QStringLiteral("^TEARDOWN "))).size() == 1; },
        5000));
    EXPECT_EQ(lastAction(cam), QStringLiteral("LOGOUT"));
    EXPECT_TRUE(cam->sessionKey().isEmpty());
    expectWavHeaderMatchesLength(wav);
    EXPECT_GT(QFileInfo(wav).size(), 32 * 1024);
}

// ---- recording to a file ----

// A tool's run: exit code and standard error.
struct ToolRun {
    // Stays at -1 if the tool is missing, runs for more than two minutes or dies from a signal.
    int exitCode = -1;
    QString out;
    QString err;
};

// Records no failure itself. A tool that cannot be run leaves the default values, and the caller's
// comparison then fails.
ToolRun runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QJsonObject probe(const QString& file)
{
    const ToolRun r = runTool(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                               QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), file});
    // Output that is not JSON, or none at all, gives an empty object, so a file that ffprobe
    // cannot read appears as one without streams.
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Pictures ffprobe decodes from the file's video track.
int decodedPictures(const QString& file)
{
    // Counts by decoding the whole track and not by trusting the container. The output is reduced
    // to the bare number, for example "300"; anything else is read as 0.
    const ToolRun r =
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    return r.out.trimmed().toInt();
}

// The picture at the given second, decoded by ffmpeg.
QImage pictureAt(const QString& file, double seconds, const QString& png)
{
    // The position stands before the input, so ffmpeg seeks there and decodes from there on. The
    // -y lets the next call write to the same picture file without asking.
    runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                       QStringLiteral("-ss"), QString::number(seconds), QStringLiteral("-i"), file,
                                       QStringLiteral("-frames:v"), QStringLiteral("1"), png});
    return QImage(png);
}

TEST_F(CliStreamTest, RecordingKeepsTheCamerasPictureAndSoundAsTheyCame)
{
    struct Case {
        const char* name;
        int seconds;
        const char* formatName;   // ffprobe's
    };
    const Case cases[] = {{"live.mp4", 10, "mov,mp4,m4a,3gp,3g2,mj2"}, {"live.mkv", 3, "matroska,webm"}};
    int port = 24100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        const CliRun r = cli({QStringLiteral("live"), QStringLiteral("--seconds"), QString::number(c.seconds),
                              QStringLiteral("--record"), file, QStringLiteral("--rtp-port"), QString::number(port),
                              QStringLiteral("--json")},
                             {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")});
        port += 10;
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // During the run the recording has the extra ending ".part". It must be gone after a
        // successful one, since the finished file has taken the final name.
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
        const QJsonObject rec = r.json().value(QLatin1String("record")).toObject();
        EXPECT_EQ(rec.value(QLatin1String("file")).toString(), file);
        // The reported size has to be that of the finished file, so it must include what is
        // written when the recording is closed.
        EXPECT_EQ(rec.value(QLatin1String("bytes")).toInteger(), QFileInfo(file).size());
        EXPECT_NEAR(rec.value(QLatin1String("durationSeconds")).toDouble(), c.seconds, 0.5);

        const QJsonObject info = probe(file);
        EXPECT_EQ(info.value(QLatin1String("format")).toObject().value(QLatin1String("format_name")).toString(),
                  QLatin1String(c.formatName));
        const QJsonArray streams = info.value(QLatin1String("streams")).toArray();
        ASSERT_EQ(streams.size(), 2);
        int video = 0, audio = 0;
        // The order of the two tracks is not assumed. They are told apart by type and counted, so
        // two of one kind would fail the checks after the loop.
        for (const QJsonValue& v : streams) {
            const QJsonObject st = v.toObject();
            if (st.value(QLatin1String("codec_type")).toString() == QLatin1String("video")) {
                ++video;
                EXPECT_EQ(st.value(QLatin1String("codec_name")).toString(), QLatin1String("h264"));
                EXPECT_EQ(st.value(QLatin1String("width")).toInt(), 432);
                EXPECT_EQ(st.value(QLatin1String("height")).toInt(), 240);
            } else if (st.value(QLatin1String("codec_type")).toString() == QLatin1String("audio")) {
                ++audio;
                EXPECT_EQ(st.value(QLatin1String("codec_name")).toString(), QLatin1String("aac"));
                EXPECT_EQ(st.value(QLatin1String("sample_rate")).toString(), QLatin1String("48000"));
            }
        }
        EXPECT_EQ(video, 1);
        EXPECT_EQ(audio, 1);
        // ffprobe writes the duration as text, so it goes through a string before it becomes a
        // number. The sample rate above is text for the same reason.
        const double duration =
            info.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
        EXPECT_NEAR(duration, c.seconds, 0.5);

        // Decodes without a complaint, at 30 pictures a second.
        const ToolRun decode = runTool(QStringLiteral("ffmpeg"),
                                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                        QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_TRUE(decode.err.trimmed().isEmpty()) << decode.err.toStdString();
        // 300 pictures for the ten seconds of MP4 and 90 for the three of MKV, half a second more
        // or less.
        EXPECT_NEAR(decodedPictures(file), c.seconds * 30, 15);
        // Near the start, in the middle and near the end: 0.5, 5 and 9.5 seconds for the longer
        // file. Seeking has to work at each place, and the picture has to be the camera's, not
        // just one of the right size.
        for (double at : {0.5, c.seconds / 2.0, c.seconds - 0.5}) {
            const QImage picture = pictureAt(file, at, dir.filePath(QStringLiteral("at.png")));
            EXPECT_EQ(picture.size(), QSize(432, 240)) << at;
            EXPECT_GT(matchSimulatorPattern(picture).share, 0.75) << "not the simulator's colour bars at " << at;
        }
    }
}

TEST_F(CliStreamTest, LiveServesTheStreamToAPlayerUntilItEndsAndNamesAPortInUse)
{
    const QStringList env{QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")};
    const QString shareHost = QStringLiteral("127.0.129.1");
    {
        // A port in use ends the run before the camera streams.
        QTcpServer taken;
        ASSERT_TRUE(taken.listen(QHostAddress(shareHost), 8555));
        const CliRun r = cli({QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("3"),
                              QStringLiteral("--serve-rtsp"), shareHost + QStringLiteral(":8555"),
                              QStringLiteral("--rtp-port"), QStringLiteral("24180")},
                             env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(shareHost + QStringLiteral(":8555"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("in use"))) << r.err.toStdString();
    }
    // A port above 65535 is a mistake on the command line and gives 2, where a valid port that is
    // in use gives 1.
    const CliRun bad = cli({QStringLiteral("live"), QStringLiteral("--serve-rtsp"), QStringLiteral("70000")}, env);
    EXPECT_EQ(bad.exitCode, 2) << bad.err.toStdString();

    // Run by hand, because the test has to act as a player while the CLI is still streaming.
    QProcess p;
    prepareCli(p,
               {QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("8"),
                QStringLiteral("--serve-rtsp"), shareHost + QStringLiteral(":8556"), QStringLiteral("--rtp-port"),
                QStringLiteral("24190"), QStringLiteral("--json")},
               env);
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    const QString url = QStringLiteral("rtsp://%1:8556/live").arg(shareHost);
    // The share listens once the camera answered.
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            // Connects and closes again right away, just to see whether the port is open. Such a
            // visit does not count as a player: the run still reports 1 for the most players at a
            // time.
            QTcpSocket probe;
            probe.connectToHost(shareHost, 8556);
            return probe.waitForConnected(100);
        },
        15000));
    RtspPlayer player(url);
    // Sixty pictures are about two seconds of the eight that the run lasts.
    ASSERT_TRUE(testutil::waitUntil([&] { return player.pictures() >= 60; }, 20000)) << player.errors().toStdString();
    EXPECT_GE(player.matching(), player.pictures() - 2);
    // The run ends at its time: the player is disconnected, the port free.
    ASSERT_TRUE(testutil::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
    CliRun r;
    // finishCli cannot be used here, since the process has already been seen to end and
    // waitForFinished would return false for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject share = r.json().value(QLatin1String("share")).toObject();
    EXPECT_EQ(share.value(QLatin1String("url")).toString(), url);
    EXPECT_EQ(share.value(QLatin1String("mostPlayers")).toInt(), 1);
    EXPECT_TRUE(testutil::waitUntil([&] { return !player.running(); }, 10000));
    QTcpServer free;
    // Listening on the same port works only if the CLI has let go of it.
    EXPECT_TRUE(free.listen(QHostAddress(shareHost), 8556));
}

TEST_F(CliStreamTest, ARecordingCutByAKillPlaysUpToItsLastFragment)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cut.mp4"));
    const QString part = file + QStringLiteral(".part");
    QProcess p;
    prepareCli(p,
               {QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--record"),
                file, QStringLiteral("--rtp-port"), QStringLiteral("24150")},
               {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")});
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    // Four fragments (a key picture a second) are on the disk.
    ASSERT_TRUE(testutil::waitUntil([&] { return QFileInfo(part).size() > 400 * 1000; }, 30000));
    // SIGKILL cannot be handled, so the CLI has no chance to close or rename the file. What can be
    // played afterwards must already have been on the disk.
    p.kill();
    p.waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(QFileInfo::exists(part));
    // Three seconds at 30 pictures, one less than the four fragments waited for, since the last of
    // them may be incomplete.
    EXPECT_GE(decodedPictures(part), 90);
    EXPECT_GT(matchSimulatorPattern(pictureAt(part, 1.5, dir.filePath(QStringLiteral("at.png")))).share, 0.75);
}

TEST_F(CliStreamTest, ARecordingThatCannotBeWrittenStopsTheRunNamingTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("small.mkv"));
    // The file may grow to 200 kB: a few seconds.
    const CliRun r =
        runCli({QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--record"),
                file, QStringLiteral("--rtp-port"), QStringLiteral("24160")},
               {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")}, 200 * 1000);
    // The full disk space is not the matter here but the limit on the file. The run was to last 60
    // seconds and has to stop at the failed write, not carry on without recording.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("File too large"))) << r.err.toStdString();
    // What was written before is kept under the file's name.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
    EXPECT_GT(decodedPictures(file), 10);
}

TEST_F(CliStreamTest, RecordRefusesOtherContainersAndExistingFilesBeforeAskingTheCamera)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("there.mp4"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The first two have an ending that names no supported container, which is a wrong command
    // line. The other two are well formed but cannot be written, one because the file exists and
    // one because its folder does not.
    const struct {
        QString file;
        int exitCode;
        const char* says;
    } cases[] = {
        {dir.filePath(QStringLiteral("live.avi")), 2, ".mkv"},
        {dir.filePath(QStringLiteral("live")), 2, ".mp4"},
        {existing, 1, "the file exists"},
        {dir.filePath(QStringLiteral("missing/live.mp4")), 1, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const int logins = cam->loginCount();
        const CliRun r =
            cli({QStringLiteral("live"), QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--record"),
                 c.file, QStringLiteral("--rtp-port"), QStringLiteral("24170")},
                {QStringLiteral("TELMARON_HTTP_PORT=8080"), QStringLiteral("TELMARON_RTSP_PORT=8554")});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.file)) << r.err.toStdString();
        // For a wrong ending or an existing file the login count must not change. The case with
        // the missing folder is left out of this check.
        if (c.exitCode == 2 || c.file == existing) {
            EXPECT_EQ(cam->loginCount(), logins) << "asked the camera first";
        }
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    // Only the old file is there, so a refused recording has not left a ".part" behind either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("there.mp4")});
}
}   // namespace
#endif
