// The command core: command forms, error codes and alerts, tag readers,
// login and session, the gate.
#include "CameraFixture.h"
#include "ScriptServer.h"

#include <CameraConfig.h>
#include <Log.h>
#include <TestUtil.h>

#include <QElapsedTimer>
#include <QTimer>
#include <thread>

namespace {
// Drives the camera command client over loopback HTTP and checks both what it returns and what the
// peer received. One group of tests talks to a scripted server that plays set replies and records
// requests; another talks to a simulated camera with a password, a session key and an identity.
// The fixture connects camera record, controller and client, so a command takes its address and
// session from the record, and alerts end up in the controller, where the tests count them. The
// tag, session key, description and option tests need no peer. Settings in CameraConfig are shared
// by the whole process, so a test that changes one has to see it restored.
const QString kSim = QStringLiteral("127.0.21.1");
const QString kScript = QStringLiteral("127.0.21.2");
const QString kNobody = QStringLiteral("127.0.21.3");   // nothing listens here
const QByteArray kOk = "<Reply><ErrorCode>0</ErrorCode></Reply>";

// Builds the smallest reply that carries a code: codeReply(-7) gives
// <Reply><ErrorCode>-7</ErrorCode></Reply>. The cast names one overload of QByteArray::number,
// because long differs in width between platforms.
QByteArray codeReply(long code)
{
    return "<Reply><ErrorCode>" + QByteArray::number(static_cast<qlonglong>(code)) + "</ErrorCode></Reply>";
}

// A client whose current camera is served by the scripted peer.
class ScriptedCore : public ::testing::Test {
protected:
    // One server serves the whole suite, so the address is bound once. What a test leaves in it
    // outlives that test, which is why SetUp clears the requests and restores the default reply.
    static void SetUpTestSuite() { server = new ScriptServer(kScript); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Builds from the record upwards: the controller takes the camera, and the client is given
    // neither, so the controller has to be installed before the first command is sent.
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // address where nothing listens.
        ASSERT_TRUE(server->isListening());
        server->clearRequests();
        server->setDefaultScript(ScriptServer::reply(kOk));
        camera = std::make_shared<NuvolanCamera>();
        camera->ipAddress = kScript;
        controller = std::make_unique<BasicCameraController>(camera);
        controller->install();
        client = std::make_unique<KorvexCameraAccess>();
    }
    void TearDown() override
    {
        // Taken down in reverse order, so the client is gone before the controller and camera it
        // works with.
        client.reset();
        controller.reset();
        // Restored here rather than in the tests, so a test that stops early at an ASSERT still
        // leaves the defaults for the next one. The HTTP port is not among these; a test that
        // changes it has to restore it itself.
        CameraConfig::setGateWaitSeconds(CameraConfig::kDefaultGateWaitSeconds);
        CameraConfig::setDefaultAddress(QString::fromLatin1(CameraConfig::kDefaultCameraAddress));
    }
    static ScriptServer* server;
    std::shared_ptr<NuvolanCamera> camera;
    std::unique_ptr<BasicCameraController> controller;
    std::unique_ptr<KorvexCameraAccess> client;
};
ScriptServer* ScriptedCore::server = nullptr;
}

TEST_F(ScriptedCore, CommandFormsOnTheWire)
{
    // A null string and an empty one mean different things to the client. A null header asks for
    // the default Content-Type while an empty header sends no such field, so the table needs both.
    const QString none;
    const QString empty = QLatin1String("");
    // clang-format off
    struct Case {
        const char* name;
        QString address;
        // Three states matter: a key sends "Session=k1", an empty key still sends "Session=", and
        // nullopt sends no Cookie field at all.
        std::optional<QString> session;
        QString command, method, header;
        QByteArray wantMethod, wantTarget, wantBody;
        QByteArray wantContentType;   // null: no such field
        QByteArray wantCookie;        // null: no such field
    } cases[] = {
        {"get with command goes to the query", kScript, empty, "A&B", "GET", empty, "GET", "/CGI/X?A&B", "", {}, "Session="},
        {"post with command goes to the body", kScript, QStringLiteral("k1"), "A&B", "POST", empty, "POST", "/CGI/X",
         "A&B", {}, "Session=k1"},
        {"post ignores case", kScript, QStringLiteral("k1"), "body", "post", empty, "post", "/CGI/X", "body", {},
         "Session=k1"},
        {"none method is GET, none header the default Content-Type", kScript, empty, none, none, none, "GET", "/CGI/X",
         "", "application/x-www-form-urlencoded", "Session="},
        {"empty command adds no query", kScript, empty, empty, "GET", empty, "GET", "/CGI/X", "", {}, "Session="},
        {"no session, no cookie", kScript, std::nullopt, empty, "GET", "Accept: */*\r\n", "GET", "/CGI/X", "", {}, {}},
        {"empty address goes to the default address", empty, empty, empty, "GET", empty, "GET", "/CGI/X", "", {},
         "Session="},
    };
    // clang-format on
    CameraConfig::setDefaultAddress(kScript);
    // The default address set just above matters only to the last row, whose own address is empty.
    // It points at the same server, so one request count serves every row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        camera->setIpAddress(c.address);
        camera->setSession(c.session);
        EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/X"), c.command, c.method, c.header, true), 1);
        // Has to be an ASSERT, since first() on an empty list is not allowed. It also proves that
        // the command was sent once, with no retry.
        ASSERT_EQ(server->requestCount(), 1);
        const auto r = server->requests().first();
        EXPECT_EQ(r.method, c.wantMethod);
        EXPECT_EQ(r.target, c.wantTarget);
        EXPECT_EQ(r.body, c.wantBody);
        EXPECT_EQ(r.header("Content-Type"), c.wantContentType);
        // QByteArray compares null and empty as equal, so the comparison above cannot tell a
        // missing field from an empty one. The null state of the expected value makes that
        // distinction here.
        EXPECT_EQ(r.hasHeader("Content-Type"), !c.wantContentType.isNull());
        EXPECT_EQ(r.header("Cookie"), c.wantCookie);
        EXPECT_EQ(r.hasHeader("Cookie"), !c.wantCookie.isNull());
    }
}

TEST_F(ScriptedCore, CameraTextNeverChangesTheHost)
{
    // clang-format off
    struct Case {
        const char* address;
        const char* path;
        const char* host;       // "" : invalid URL
        const char* target;
    } cases[] = {
        {"127.0.21.2", "//evil.example/x", "127.0.21.2", "//evil.example/x"},
        {"127.0.21.2", "http://evil.example/DCIM/a.jpg?x=1", "127.0.21.2", "/DCIM/a.jpg?x=1"},
        {"127.0.21.2", "DCIM/a b.jpg", "127.0.21.2", "/DCIM/a%20b.jpg"},
        {"127.0.21.2", "/x@evil.example/", "127.0.21.2", "/x@evil.example/"},
        {"1.2.3.4/evil", "/x", "", ""},
        {"evil.example:80@1.2.3.4", "/x", "", ""},
        {"", "/x", "", ""},   // no address is no host
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url = KorvexCameraAccess::cameraUrl(QLatin1String(c.address), QLatin1String(c.path));
        // An empty expected host marks a row whose URL must be invalid, so there is no host or
        // target left to compare.
        if (!*c.host) {
            EXPECT_FALSE(url.isValid());
            continue;
        }
        EXPECT_EQ(url.host(), QLatin1String(c.host));
        // Compared in encoded form, because that is what goes on the request line: "DCIM/a b.jpg"
        // gains its leading slash and becomes "/DCIM/a%20b.jpg".
        QString target = url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        EXPECT_EQ(target, QLatin1String(c.target));
    }
    // Only the current camera's own commands stand the default address in.
    CameraConfig::setDefaultAddress(kScript);
    EXPECT_EQ(KorvexCameraAccess::currentCameraUrl(QString(), QStringLiteral("/x")).toString(),
              QStringLiteral("http://127.0.21.2/x"));
    // An address that is present wins over the default, which is still set to the scripted server
    // here.
    EXPECT_EQ(KorvexCameraAccess::currentCameraUrl(kSim, QStringLiteral("/x")).host(), kSim);
    // And on the wire: a camera path starting with "//" stays on the camera.
    EXPECT_TRUE(client->GetContentFromPath(QStringLiteral("//evil.example/x")).has_value());
    // value(0) gives a default request when the list is empty, so a command that never arrived
    // shows up as a mismatch and not as an access out of range.
    EXPECT_EQ(server->requests().value(0).target, "//evil.example/x");
    EXPECT_EQ(server->requests().value(0).header("Host"), kScript.toLatin1());
}

TEST_F(ScriptedCore, HttpPortSettingReachesTheUrlAndTheWire)
{
    // The protocol's port stays out of the URL; any other goes in, the Host
    // field included.
    EXPECT_EQ(KorvexCameraAccess::cameraUrl(kScript, QStringLiteral("/CGI/X"), QStringLiteral("A")).toString(),
              QStringLiteral("http://127.0.21.2/CGI/X?A"));
    // A second server on the same host but another port. The suite's own server keeps listening,
    // so its count of 0 below proves that the command really moved to 8080.
    ScriptServer other(kScript, 8080);
    ASSERT_TRUE(other.isListening());
    other.setDefaultScript(ScriptServer::reply(kOk));
    CameraConfig::setHttpPort(8080);
    // The port in the path text goes the same way as its host: 81 is dropped and the configured
    // 8080 is used.
    EXPECT_EQ(KorvexCameraAccess::cameraUrl(kScript, QStringLiteral("http://evil.example:81/CGI/X")).toString(),
              QStringLiteral("http://127.0.21.2:8080/CGI/X"));
    const long result = client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, QStringLiteral("GET"), {}, true);
    // Put back before the ASSERT further down, which could leave the test early, and TearDown does
    // not reset the port.
    CameraConfig::setHttpPort(CameraConfig::kDefaultHttpPort);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(server->requestCount(), 0);
    ASSERT_EQ(other.requestCount(), 1);
    EXPECT_EQ(other.requests().first().target, "/CGI/X");
    EXPECT_EQ(other.requests().first().header("Host"), "127.0.21.2:8080");
}

// Code 0 and a reply without a code both become result 1; other codes are returned unchanged, even
// the positive 5. Alerts are a separate matter: the rows place the edges of the alerting range at
// -2 and -13, with -1 and -14 just outside it.
TEST_F(ScriptedCore, ErrorCodesResultsAndAlerts)
{
    // clang-format off
    struct Case {
        QByteArray reply;
        // When false, the result stays the same and only the alert is left out, as the two rows
        // with -13 show.
        bool checkErr;
        long result;
        bool alert;
    } cases[] = {
        {kOk, true, 1, false},
        {"<Reply>no code</Reply>", true, 1, false},
        {codeReply(-1), true, -1, false},
        {codeReply(-2), true, -2, true},
        {codeReply(-6), true, -6, true},
        {codeReply(-13), true, -13, true},
        {codeReply(-13), false, -13, false},
        {codeReply(-14), true, -14, false},
        {codeReply(5), true, 5, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        // The controller lives through all rows, so alerts of an earlier row would otherwise be
        // counted in this one.
        controller->clearAlerts();
        server->setDefaultScript(ScriptServer::reply(c.reply));
        EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, c.checkErr), c.result);
        // Shown before the command returned on the main thread.
        EXPECT_EQ(controller->alertCodes(), c.alert ? QList<long>{c.result} : QList<long>{});
    }
}

// Code -7 puts the client in a state where commands return 0 without reaching the server. No
// command can end that state itself, because none is sent; the code 0 passed to CheckAsyncError
// does it.
TEST_F(ScriptedCore, LowBatteryAlertsOnceThenRefusesWithoutTrafficUntilCodeZero)
{
    server->setDefaultScript(ScriptServer::reply(codeReply(-7)));
    LogCapture log;
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, true), -7);
    EXPECT_EQ(controller->alertCodes(), QList<long>{-7});
    EXPECT_TRUE(log.contains(QStringLiteral("Req ErrorCode_-7:battery low")));
    // Remembered so that the checks below measure only the traffic that comes after the low
    // battery reply.
    const int sent = server->requestCount();
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, true), 0);
    EXPECT_EQ(client->SendCommand(QStringLiteral("/CGI/X"), QStringLiteral("x")), 0);
    EXPECT_EQ(server->requestCount(), sent);
    // A second -7 from an asynchronous reply: no second alert.
    EXPECT_TRUE(client->CheckAsyncError(QString::fromLatin1(codeReply(-7))));
    EXPECT_EQ(controller->alertCount(), 1);
    // A status reply with code 0 leaves the state.
    EXPECT_FALSE(client->CheckAsyncError(QString::fromLatin1(kOk)));
    // The refusal has already been lifted at this point. This only gives the next command a good
    // answer, so that result 1 and one more request show that traffic flows again.
    server->setDefaultScript(ScriptServer::reply(kOk));
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, true), 1);
    EXPECT_EQ(server->requestCount(), sent + 1);
}

// The return value and the alert are independent. Codes -4, -1 and -20 all return true because
// they are errors, yet only -4 reaches the controller; a text without a code returns false.
TEST_F(ScriptedCore, AsyncErrorCheckAlwaysAlerts)
{
    EXPECT_TRUE(client->CheckAsyncError(QString::fromLatin1(codeReply(-4))));
    EXPECT_TRUE(client->CheckAsyncError(QString::fromLatin1(codeReply(-1))));
    EXPECT_TRUE(client->CheckAsyncError(QString::fromLatin1(codeReply(-20))));
    EXPECT_FALSE(client->CheckAsyncError(QStringLiteral("<a>no code</a>")));
    EXPECT_EQ(controller->alertCodes(), QList<long>{-4});
}

TEST_F(ScriptedCore, AlertFromAWorkerIsQueuedToTheMainThread)
{
    server->setDefaultScript(ScriptServer::reply(codeReply(-3)));
    long result = 0;
    std::thread worker([&] { result = client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, true); });
    // join() blocks the main thread without running its event loop, so a queued alert cannot be
    // delivered yet. It also makes reading result here free of a race.
    worker.join();
    EXPECT_EQ(result, -3);
    EXPECT_EQ(controller->alertCount(), 0);   // not yet: the main thread has not turned
    // The wait lets the main thread's event loop run, and that is what delivers the queued alert.
    ASSERT_TRUE(testutil::waitUntil([&] { return controller->alertCount() == 1; }, 2000));
    EXPECT_TRUE(controller->alerts().first().onMainThread);
    EXPECT_EQ(controller->alerts().first().code, -3);
}

TEST(TagReaders, PositionalStringReader)
{
    const QString two = QStringLiteral("<a>1</a><a>2</a>");
    // Starts at a value the reader would not produce, so the check for 8 proves that it was
    // written. "<a>1</a>" is 8 characters long, and the position after the closing tag is the
    // start for the next search; the second element then ends at 16, the size of the text.
    qsizetype last = -5;
    EXPECT_EQ(KorvexCameraAccess::GetStringWithTag(two, QStringLiteral("a"), 0, &last), QStringLiteral("1"));
    EXPECT_EQ(last, 8);
    EXPECT_EQ(KorvexCameraAccess::GetStringWithTag(two, QStringLiteral("a"), last, &last), QStringLiteral("2"));
    EXPECT_EQ(last, two.size());
    EXPECT_EQ(KorvexCameraAccess::GetStringWithTag(two, QStringLiteral("a"), last, &last), QString());
    EXPECT_EQ(last, two.size());   // untouched at the end

    // clang-format off
    struct Case {
        const char* text;
        const char* tag;
        const char* value;
        // Position after the closing tag, or the start of the search, 0 here, when nothing is
        // found. A missing tag and an empty element both give an empty value, so only the position
        // tells them apart: 0 against 7 for "<x></x>".
        qsizetype last;
    } cases[] = {
        {"<x>v</x>", "y", "", 0},
        {"</x><x>v", "x", "", 0},               // closing before opening
        {"<x></x>", "x", "", 7},                // empty element is found
        {"<X>v</X>", "x", "", 0},               // case-sensitive
        {"<x>a<x>b</x>", "x", "a<x>b", 12},     // first opening, first closing
        {"<x>&lt;</x>", "x", "&lt;", 11},       // no unescaping
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qsizetype at = -1;
        EXPECT_EQ(KorvexCameraAccess::GetStringWithTag(QLatin1String(c.text), QLatin1String(c.tag), 0, &at),
                  QLatin1String(c.value));
        EXPECT_EQ(at, c.last);
    }
}

// Skips leading spaces, takes an optional sign and reads digits up to the first other character,
// so "85%" gives 85 and "  3 4" gives 3. Without digits the result is 0, the same as for a real
// zero. Values too large stop at the 32-bit limits, even where long has 64 bits.
TEST(TagReaders, IntegerReader)
{
    // clang-format off
    struct Case {
        const char* value;
        long expected;
    } cases[] = {
        {" -12abc", -12}, {"abc", 0}, {"", 0}, {"85%", 85}, {"+7", 7}, {"  3 4", 3},
        {"99999999999", 2147483647}, {"-99999999999", -2147483648L}, {"-", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString text = QStringLiteral("<n>%1</n>").arg(QLatin1String(c.value));
        // The search starts at 0 whatever start is given.
        EXPECT_EQ(KorvexCameraAccess::GetLongWithTag(text, QStringLiteral("n"), 50), c.expected);
    }
}

// A name with nothing after it gives an empty key, while a header without the name gives none. The
// last row shows the cut: 200 filler bytes plus the 20 of "Set-Cookie: Session=" make 220, which
// leaves 35 of the 100 key bytes within the first 255.
TEST(SessionKey, TakenFromTheServerHeaderAfterTheCookieName)
{
    // clang-format off
    struct Case {
        QByteArray server;
        std::optional<QString> key;
    } cases[] = {
        {"HTTPD Set-Cookie: Session=abc123", QStringLiteral("abc123")},
        {"Set-Cookie: Session=", QStringLiteral("")},
        {"HTTPD/1.0", std::nullopt},
        {{}, std::nullopt},
        {QByteArray(250, 'x') + "Set-Cookie: Session=k", std::nullopt},   // beyond the examined 255 bytes
        {QByteArray(200, 'x') + "Set-Cookie: Session=" + QByteArray(100, 'k'), QString(35, QLatin1Char('k'))},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(KorvexCameraAccess::sessionKeyFromServerHeader(c.server), c.key);
}

TEST(NuvolanCameraRecord, DescriptionHidesPasswordAndSession)
{
    NuvolanCamera cam;
    // The comparison fails for nullopt, so this pins a new record to an empty session that is
    // present. The difference shows on the wire, where nullopt would send no Cookie field.
    EXPECT_EQ(cam.session, QString(QLatin1String("")));
    cam.ipAddress = QStringLiteral("127.0.21.9");
    cam.wifiId = QStringLiteral("QLT-A");
    cam.password = QStringLiteral("secretpw");
    cam.session = QStringLiteral("sesskey1");
    cam.cameraId = QStringLiteral("ID9");
    cam.MACAddr = QStringLiteral("0011AABB");
    const QString d = cam.description();
    // The password has no entry at all, the session is replaced by a fixed marker, and the MAC
    // address keeps only its last four characters.
    EXPECT_EQ(d, QStringLiteral("NuvolanCamera{ipAddress:[127.0.21.9], wifiId:[QLT-A], session:[<hidden>], "
                                "cameraId:[ID9], MACAddr:[****AABB]}"));
    EXPECT_FALSE(d.contains(QLatin1String("secretpw")));
    EXPECT_FALSE(d.contains(QLatin1String("sesskey1")));
    EXPECT_FALSE(d.contains(QLatin1String("0011AABB")));
}

class SimCore : public SimCameraFixture {};

// Follows one session from a refused login to a stale key. Login fills session, id and password in
// the camera record, and CheckCameraExist adds the Wi-Fi name and the MAC address. The steps
// depend on each other, so their order matters.
TEST_F(SimCore, LoginStoresKeyAndIdAndCommandsCarryTheCookie)
{
    startCamera(kSim, false);
    // Opened before the first login attempt, so that the later search for key and password covers
    // the whole exchange.
    LogCapture log;
    // A refused login returns -1, shows no alert and leaves the session empty, so the successful
    // login below starts from a clean record.
    EXPECT_EQ(client->Login(QStringLiteral("wrong-pw")), -1);
    EXPECT_EQ(controller->alertCount(), 0);
    EXPECT_EQ(camera->session, QString(QLatin1String("")));

    EXPECT_EQ(client->Login(QLatin1String(kPassword)), 1);
    EXPECT_EQ(camera->getSession(), sim->sessionKey());
    EXPECT_EQ(client->getSessionKey(), sim->sessionKey());
    EXPECT_EQ(camera->getCameraId(), sim->cameraId());
    EXPECT_EQ(camera->getPassword(), QLatin1String(kPassword));
    EXPECT_EQ(sim->streamType(), QStringLiteral("RTP_H264_WQVGA"));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(sim->sessionKey())) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << line.toStdString();
    }

    EXPECT_TRUE(client->CheckCameraExist());
    EXPECT_EQ(camera->getWifiId(), QStringLiteral("QLT-Fixture"));
    EXPECT_EQ(camera->getMACAddr(), sim->mac());
    // The last request is the one from CheckCameraExist, which shows that the key stored by Login
    // travels with later commands.
    EXPECT_EQ(sim->requests().last().sessionCookie(), sim->sessionKey());

    client->Logout();
    EXPECT_TRUE(log.contains(QStringLiteral("Logout success.")));
    // The old key is stale now: the camera answers -2 and the alert shows.
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/TotalFileNumber"), {}, QStringLiteral("GET"), {}, true), -2);
    EXPECT_EQ(controller->alertCodes(), QList<long>{-2});
}

TEST_F(SimCore, AsynchronousFinderCheck)
{
    startCamera(kSim, false);
    QString ssid, mac;
    // The callbacks write to these locals by reference, so each wait has to end with one of the
    // two flags set before the test moves on.
    bool finished = false, failed = false;
    client->checkCameraExist(
        kSim, [&](const QString& s, const QString& m) { ssid = s, mac = m, finished = true; }, [&] { failed = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return finished || failed; }));
    EXPECT_TRUE(finished);
    EXPECT_EQ(ssid, QStringLiteral("QLT-Fixture"));
    EXPECT_EQ(mac, sim->mac());

    // Both flags are cleared first; a finished left over from the first check would end the next
    // wait at once.
    finished = failed = false;
    client->checkCameraExist(
        kNobody, [&](const QString&, const QString&) { finished = true; }, [&] { failed = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return finished || failed; }, 4000));
    EXPECT_TRUE(failed);
}

// Each reply is held back for 300 ms, long enough for the two commands to overlap at the server if
// nothing kept them apart. Both succeed because the second waits for its turn well within the
// default gate wait.
TEST_F(ScriptedCore, GateSerialisesTwoThreads)
{
    server->setDefaultScript(
        {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kOk.size()) + "\r\n\r\n" + kOk, 300, true}});
    long a = 0, b = 0;
    std::thread t1([&] { a = client->SendCommandRaw(QStringLiteral("/CGI/A"), {}, {}, {}, true); });
    std::thread t2([&] { b = client->SendCommandRaw(QStringLiteral("/CGI/B"), {}, {}, {}, true); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(server->requestCount(), 2);
    EXPECT_EQ(server->maxConcurrent(), 1);
}

TEST_F(ScriptedCore, GateWaitIsBoundedAndANestedCallFailsAtOnce)
{
    // Only this path is slow, so one command can hold the gate for 1500 ms while another path
    // would be answered at once.
    server->setScript(
        QStringLiteral("/CGI/Slow"),
        {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kOk.size()) + "\r\n\r\n" + kOk, 1500, true}});
    CameraConfig::setGateWaitSeconds(0.3);
    long holder = 0;
    std::thread t([&] { holder = client->SendCommandRaw(QStringLiteral("/CGI/Slow"), {}, {}, {}, true); });
    // Once the server has seen the request, the worker surely holds the gate. Without this wait
    // the main thread might take the gate first.
    ASSERT_TRUE(testutil::waitUntil([&] { return server->requestCount() == 1; }));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, true), WWW_FAIL_SEND_REQUEST);
    // The refused call gives up after about 300 ms. The limit of 1200 lies below the 1500 ms of
    // the slow reply, so a call that waited for the holder to finish would fail here.
    EXPECT_LT(timer.elapsed(), 1200);
    t.join();
    EXPECT_EQ(holder, 1);

    // A timer that fires during the main thread's own wait and sends on the
    // same client gets a transport failure instead of a deadlock.
    long nested = 0;
    // Fires 200 ms into the slow command below, on the thread that already holds the gate. Waiting
    // there could never succeed, because the outer call can only go on once the nested one
    // returns.
    QTimer::singleShot(200, [&] { nested = client->SendCommandRaw(QStringLiteral("/CGI/X"), {}, {}, {}, true); });
    timer.restart();
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/Slow"), {}, {}, {}, true), 1);
    EXPECT_EQ(nested, WWW_FAIL_SEND_REQUEST);
    EXPECT_LT(timer.elapsed(), 2500);
}

// Each row starts from default settings, applies its arguments and at most one environment
// variable, then checks every setting along with the message. The rejected rows expect all
// settings to remain at their defaults.
TEST(CameraConfigOptions, ReadsSettingsFromOptionsAndEnvironment)
{
    // clang-format off
    struct Case {
        QStringList args;
        const char* env;          // "NAME=value" or nullptr
        bool ok;
        const char* address;
        // The mask can be written in hex or decimal: "0x21" and "33" both give 33, and 256 is
        // refused as too large for one byte. Rows with the literal 0x5A rely on it being the
        // default mask, so they have to follow if that default changes.
        int mask;
        int httpPort;
        int rtspPort;
        // The message names the source that was wrong, the option or the environment variable, and
        // quotes the rejected value.
        const char* error;        // the message, when not ok
    } cases[] = {
        {{"--camera-address", "127.0.21.7"}, nullptr, true, "127.0.21.7", CameraConfig::kDefaultCloudMask, 80, 554, ""},
        {{"--cloud-mask=0x21", "other"}, nullptr, true, CameraConfig::kDefaultCameraAddress, 0x21, 80, 554, ""},
        {{"--cloud-mask", "33"}, nullptr, true, CameraConfig::kDefaultCameraAddress, 33, 80, 554, ""},
        {{"--cloud-mask", "256"}, nullptr, false, CameraConfig::kDefaultCameraAddress, CameraConfig::kDefaultCloudMask, 80, 554,
         "not a one-byte mask: 256"},
        {{"--camera-address", "evil.example/x"}, nullptr, false, CameraConfig::kDefaultCameraAddress, CameraConfig::kDefaultCloudMask, 80,
         554, "not an IPv4 address: evil.example/x"},
        {{"--camera-address"}, nullptr, false, CameraConfig::kDefaultCameraAddress, CameraConfig::kDefaultCloudMask, 80, 554,
         "--camera-address needs a value"},
        // Ports: 1 to 65535, as option or variable; the option wins.
        {{"--http-port", "8080", "--rtsp-port=8554"}, nullptr, true, CameraConfig::kDefaultCameraAddress, 0x5A, 8080, 8554, ""},
        {{"--http-port", "1"}, nullptr, true, CameraConfig::kDefaultCameraAddress, 0x5A, 1, 554, ""},
        {{"--rtsp-port", "65535"}, nullptr, true, CameraConfig::kDefaultCameraAddress, 0x5A, 80, 65535, ""},
        {{"--http-port", "0"}, nullptr, false, CameraConfig::kDefaultCameraAddress, 0x5A, 80, 554,
         "--http-port takes a port number from 1 to 65535, not \"0\""},
        {{"--rtsp-port=65536"}, nullptr, false, CameraConfig::kDefaultCameraAddress, 0x5A, 80, 554,
         "--rtsp-port takes a port number from 1 to 65535, not \"65536\""},
        {{"--http-port", "http"}, nullptr, false, CameraConfig::kDefaultCameraAddress, 0x5A, 80, 554,
         "--http-port takes a port number from 1 to 65535, not \"http\""},
        {{"--rtsp-port"}, nullptr, false, CameraConfig::kDefaultCameraAddress, 0x5A, 80, 554, "--rtsp-port needs a value"},
        {{}, "TELMARON_HTTP_PORT=8081", true, CameraConfig::kDefaultCameraAddress, 0x5A, 8081, 554, ""},
        {{"--http-port", "8082"}, "TELMARON_HTTP_PORT=8081", true, CameraConfig::kDefaultCameraAddress, 0x5A, 8082, 554, ""},
        {{}, "TELMARON_RTSP_PORT=-1", false, CameraConfig::kDefaultCameraAddress, 0x5A, 80, 554,
         "TELMARON_RTSP_PORT takes a port number from 1 to 65535, not \"-1\""},
    };
    // clang-format on
    auto reset = [] {
        // Runs before each row and once after the last, so neither a row nor a later test inherits
        // settings from an earlier one.
        CameraConfig::setDefaultAddress(QString::fromLatin1(CameraConfig::kDefaultCameraAddress));
        CameraConfig::setCloudMask(CameraConfig::kDefaultCloudMask);
        CameraConfig::setHttpPort(CameraConfig::kDefaultHttpPort);
        CameraConfig::setRtspPort(CameraConfig::kDefaultRtspPort);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.args.join(' ') + QLatin1Char(' ') + QLatin1String(c.env ? c.env : "")).toStdString());
        reset();
        const QByteArray env = c.env ? QByteArray(c.env) : QByteArray();
        // Splits at the first "=": "TELMARON_HTTP_PORT=8081" gives the name before it, and the
        // value starts one character after the name. In rows without a variable the name is not
        // used.
        const QByteArray name = env.left(env.indexOf('='));
        if (c.env)
            qputenv(name.constData(), env.mid(name.size() + 1));
        QString error;
        // The variable exists only around this call and is removed before the checks, so it cannot
        // influence the next row.
        EXPECT_EQ(CameraConfig::apply(c.args, &error), c.ok);
        if (c.env)
            qunsetenv(name.constData());
        EXPECT_EQ(error, QLatin1String(c.error));
        EXPECT_EQ(CameraConfig::defaultAddress(), QLatin1String(c.address));
        EXPECT_EQ(CameraConfig::cloudMask(), c.mask);
        EXPECT_EQ(CameraConfig::httpPort(), c.httpPort);
        EXPECT_EQ(CameraConfig::rtspPort(), c.rtspPort);
    }
    reset();
}
