// NetworkManagerWiFi against python3-dbusmock's NetworkManager template on a
// private bus that each test starts and stops itself.
#include "NetworkManagerWiFi.h"
#include "TestUtil.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
// Path the template gives the device made by addWifiDevice. Its last part is the device name
// passed there, not the kernel interface, so it also holds for a device on "lo".
const QString kDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/wlan0");
constexpr uint kPsk = 0x100;

// Gives each test its own message bus. SetUp starts the daemon and connects; a test that needs
// NetworkManager then calls startNetworkManager, adds a device, adds access points and, where
// wanted, replaces the activation method. The order matters because the later steps talk to what
// the earlier ones created.
class NmBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(testutil::waitUntil([&] { return m_daemon.canReadLine(); }, 5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Qt keeps connections by name for the whole process, so a reused name could hand back an
        // earlier test's bus. The counter gives nmtest-1, nmtest-2 and so on.
        m_name = QStringLiteral("nmtest-%1").arg(++s_counter);
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
        ASSERT_TRUE(m_bus->isConnected());
    }

    void TearDown() override
    {
        // Our handle goes first, since Qt keeps a connection open while a QDBusConnection still
        // refers to it. GoogleTest also calls TearDown after a failed SetUp, so m_bus may be null
        // here.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
        // The mock goes before the daemon it is connected to. It may never have been started,
        // hence the state check.
        for (QProcess* p : {&m_mock, &m_daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    void startNetworkManager()
    {
        // The changed address and --session together put the mock on this test's daemon instead of
        // the user's own session bus.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("networkmanager"), QStringLiteral("--session")});
        ASSERT_TRUE(m_mock.waitForStarted(5000));
        // A started Python process has not yet claimed its bus name, and calls made before that
        // would fail, so wait for the name itself.
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                return m_bus->interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"))
                    .value();
            },
            10000));
    }

    QDBusMessage mockCall(const QString& path, const QString& method, const QList<QVariant>& args)
    {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), path, kMockIface, method);
        msg.setArguments(args);
        QDBusMessage reply = m_bus->call(msg, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    // interface: the kernel's name of the device ("lo" makes loopback
    // addresses reachable through it).
    void addWifiDevice(const QString& interface = QStringLiteral("wlan0"))
    {
        mockCall(QStringLiteral("/org/freedesktop"), QStringLiteral("AddWiFiDevice"),
                 {QStringLiteral("wlan0"), interface, 30});
    }

    QList<QDBusObjectPath> profiles()
    {
        const QDBusMessage reply =
            m_bus->call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"),
                                                       QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                                       QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                                                       QStringLiteral("ListConnections")),
                        QDBus::Block, 10000);
        return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0));
    }

    void addAp(const QString& name, const QString& ssid, uchar strength, uint security)
    {
        // Shared by all tests in the process: the last two digits run 01, 02 up to 99, then 00, so
        // the few access points of one test get different addresses.
        static int mac = 0;
        // D-Bus arguments are typed: the u suffixes give unsigned integers, and fromValue keeps
        // strength a byte where a plain number would go out as a signed integer.
        mockCall(QStringLiteral("/org/freedesktop"), QStringLiteral("AddAccessPoint"),
                 {kDevice, name, ssid, QStringLiteral("00:11:22:33:44:%1").arg(++mac % 100, 2, 10, QLatin1Char('0')),
                  2u, 2437u, 54000u, QVariant::fromValue(strength), security});
    }

    // Replaces the manager's AddAndActivateConnection with Python code.
    void replaceAddAndActivate(const QString& code)
    {
        // The code sees the call's arguments as args, with the settings map in args[0] and two
        // object paths after it. It must assign a pair of object paths to ret, as the output
        // signature oo promises.
        mockCall(QStringLiteral("/org/freedesktop/NetworkManager"), QStringLiteral("AddMethod"),
                 {QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("AddAndActivateConnection"),
                  QStringLiteral("a{sa{sv}}oo"), QStringLiteral("oo"), code});
    }

    // Device states emitted by a join that goes nowhere good.
    static QString emitStates(const QList<int>& states, int lastReason)
    {
        // Builds Python that sends one StateChanged per entry and then answers the call as if the
        // join had been accepted. emitStates({40, 60, 120}, 7) sends (40, 30, 0), (60, 30, 0) and
        // (120, 30, 7): only the last signal carries the reason. The signals go out before the
        // reply, so a join that began listening only after the reply would miss them.
        QString code = QStringLiteral("dev = objects['%1']\n").arg(kDevice);
        for (int i = 0; i < states.size(); ++i)
            code += QStringLiteral("dev.EmitSignal('org.freedesktop.NetworkManager.Device', 'StateChanged', 'uuu', "
                                   "[dbus.UInt32(%1), dbus.UInt32(30), dbus.UInt32(%2)])\n")
                        .arg(states[i])
                        .arg(i + 1 == states.size() ? lastReason : 0);
        code += QStringLiteral(
            "ret = (dbus.ObjectPath('/'), dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/99'))\n");
        return code;
    }

    // Only the join time-out varies between tests. The object is built straight in the caller's
    // variable and, being local to the test body, is gone before TearDown closes the bus.
    NetworkManagerWiFi wifi(int joinTimeoutMs = 5000)
    {
        NetworkManagerWiFi::Timing t;
        t.joinTimeoutMs = joinTimeoutMs;
        t.scanSettleMs = 0;
        t.scanWaitMs = 1000;
        return NetworkManagerWiFi(*m_bus, t);
    }

    static inline int s_counter = 0;
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
};

WiFiNetwork findSsid(const QList<WiFiNetwork>& list, const QString& ssid)
{
    for (const WiFiNetwork& n : list)
        if (n.ssid == ssid)
            return n;
    return {};
}
}

TEST(NetworkManagerWiFiSignal, PercentMapsToDbmByInvertingNetworkManagersScale)
{
    // The results follow percent / 2 - 100, with percent first limited to 0..100. Integer division
    // drops the half, so 31 gives 15 - 100 = -85, the same as 30; 130 counts as 100 and -5 as 0.
    const struct {
        int percent;
        int dbm;
    } cases[] = {
        {0, -100}, {30, -85}, {31, -85}, {40, -80}, {60, -70}, {100, -50}, {130, -50}, {-5, -100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkManagerWiFi::percentToDbm(c.percent), c.dbm) << c.percent;
}

TEST(NetworkManagerWiFiReason, FailureReasonsMapToJoinCodes)
{
    const struct {
        uint reason;
        int code;
    } cases[] = {
        {7, WiFiInterface::kInvalidKey},   // no secrets
        {8, WiFiInterface::kInvalidKey},   // supplicant disconnected in the handshake
        {11, WiFiInterface::kTimedOut},    // supplicant time-out
        {53, WiFiInterface::kFailed},
    };
    for (const auto& c : cases) {
        const WiFiError e = NetworkManagerWiFi::errorForReason(c.reason);
        EXPECT_EQ(e.code, c.code) << c.reason;
        EXPECT_EQ(e.reason, int(c.reason));
        EXPECT_FALSE(e.message.isEmpty());
    }
    // Reason 53 gets only the general code, so the text has to carry the number.
    EXPECT_TRUE(NetworkManagerWiFi::errorForReason(53).message.contains(QLatin1String("53")));
}

TEST_F(NmBus, WithoutNetworkManagerTheScanFailsInPlainWords)
{
    // Only the bus runs here, as startNetworkManager is not called. The empty network given to
    // join could not be found either, yet the missing service is what gets reported.
    NetworkManagerWiFi w = wifi();
    WiFiError err;
    EXPECT_TRUE(w.scan(&err).isEmpty());
    EXPECT_EQ(err.code, WiFiInterface::kUnavailable);
    EXPECT_TRUE(err.message.contains(QLatin1String("NetworkManager is not running"))) << err.message.toStdString();
    EXPECT_EQ(w.currentSsid(), std::nullopt);
    EXPECT_EQ(w.join(WiFiNetwork{}, QStringLiteral("whatever1")), WiFiInterface::kUnavailable);
}

TEST_F(NmBus, ScanGivesOneEntryPerNameWithTheStrongestSignalAndItsSecurity)
{
    startNetworkManager();
    addWifiDevice();
    // Two access points share a name, so four give three entries. The entry takes both values from
    // the stronger one: 70 percent becomes 70 / 2 - 100 = -65, and the id is that of ap2.
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 40, kPsk);
    addAp(QStringLiteral("ap2"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    addAp(QStringLiteral("ap3"), QStringLiteral("HomeNet"), 90, kPsk);
    addAp(QStringLiteral("ap4"), QStringLiteral("OpenCafe"), 50, 0);

    NetworkManagerWiFi w = wifi();
    EXPECT_EQ(w.defaultInterface(), QStringLiteral("wlan0"));
    WiFiError err;
    const QList<WiFiNetwork> list = w.scan(&err);
    ASSERT_FALSE(err.isError()) << err.message.toStdString();
    ASSERT_EQ(list.size(), 3);

    const WiFiNetwork cam = findSsid(list, QStringLiteral("QLT-7A3F01"));
    EXPECT_EQ(cam.rssi, -65);
    EXPECT_TRUE(cam.wpa2Personal);
    EXPECT_TRUE(w.supportsWPA2Personal(cam));
    EXPECT_TRUE(cam.id.endsWith(QLatin1String("/ap2")));
    EXPECT_EQ(findSsid(list, QStringLiteral("HomeNet")).rssi, -55);
    const WiFiNetwork open = findSsid(list, QStringLiteral("OpenCafe"));
    EXPECT_EQ(open.rssi, -75);
    EXPECT_FALSE(open.wpa2Personal);
    EXPECT_FALSE(open.secured);

    // Unlike scan, scanForName keeps both access points of the name, strongest first. The match is
    // case-sensitive.
    const QList<WiFiNetwork> named = w.scanForName(QStringLiteral("QLT-7A3F01"), &err);
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named[0].rssi, -65);
    EXPECT_TRUE(w.scanForName(QStringLiteral("qlt-7a3f01"), &err).isEmpty());
}

// A failed Python assert comes back as a D-Bus error, so a wrong profile keeps join from reporting
// kSuccess. The replacement ends by handing the arguments to the template's own method, which
// makes the connection active.
TEST_F(NmBus, JoinWithPasswordSendsAWpaPskProfileAndBecomesTheCurrentNetwork)
{
    startNetworkManager();
    addWifiDevice();
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    addAp(QStringLiteral("ap2"), QStringLiteral("HomeNet"), 90, kPsk);
    // The stock method activates at once; check what it is given first.
    replaceAddAndActivate(QStringLiteral("sec = args[0]['802-11-wireless-security']\n"
                                         "assert sec['key-mgmt'] == 'wpa-psk', sec\n"
                                         "assert sec['psk'] == 'goodpass1', 'psk'\n"
                                         "assert bytes(args[0]['802-11-wireless']['ssid']) == b'QLT-7A3F01'\n"
                                         "ret = self.add_and_activate_connection(self, args[0], args[1], args[2])\n"));

    NetworkManagerWiFi w = wifi();
    EXPECT_EQ(w.currentSsid(), std::nullopt);
    WiFiError err;
    const QList<WiFiNetwork> found = w.scanForName(QStringLiteral("QLT-7A3F01"), &err);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(w.join(found[0], QStringLiteral("goodpass1"), &err), WiFiInterface::kSuccess)
        << err.message.toStdString();
    EXPECT_EQ(w.currentSsid(), std::optional<QString>(QStringLiteral("QLT-7A3F01")));
}

TEST_F(NmBus, AProfileMadeForAJoinIsTheUsersAloneNeverJoinsByItselfAndGoesWhenTheAppLeaves)
{
    startNetworkManager();
    addWifiDevice();
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    // The expected permission names the user running the test, so the name is looked up by
    // effective user id and put in for %1. getpwuid returns null for an id without an entry.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    replaceAddAndActivate(QStringLiteral("c = args[0]['connection']\n"
                                         "assert [str(p) for p in c['permissions']] == ['user:%1:'], c\n"
                                         "assert c['autoconnect'] == False, c\n"
                                         "sec = args[0]['802-11-wireless-security']\n"
                                         "assert int(sec['psk-flags']) == 0, sec\n"
                                         "ret = self.add_and_activate_connection(self, args[0], args[1], args[2])\n")
                              .arg(QString::fromLocal8Bit(pw->pw_name)));

    NetworkManagerWiFi w = wifi();
    WiFiError err;
    const QList<WiFiNetwork> found = w.scanForName(QStringLiteral("QLT-7A3F01"), &err);
    ASSERT_EQ(found.size(), 1);
    ASSERT_EQ(w.join(found[0], QStringLiteral("goodpass1"), &err), WiFiInterface::kSuccess)
        << err.message.toStdString();
    // Without first seeing one stored profile, the empty list after forgetJoinedProfiles would
    // prove nothing.
    EXPECT_EQ(profiles().size(), 1);

    w.forgetJoinedProfiles();
    EXPECT_TRUE(profiles().isEmpty());
    EXPECT_EQ(w.currentSsid(), std::nullopt);
}

TEST_F(NmBus, TheNetworkReachingAnAddressIsThatOfTheWiFiDeviceOnItsRoute)
{
    startNetworkManager();
    addWifiDevice(QStringLiteral("lo"));   // loopback addresses go through it
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    NetworkManagerWiFi w = wifi();
    // This answer comes from the machine's real routing, not from the mock: loopback traffic
    // leaves by lo. ssidReaching then has to find the mock device on that interface and the
    // network joined on it.
    EXPECT_EQ(NetworkManagerWiFi::interfaceReaching(QStringLiteral("127.0.0.9")), QStringLiteral("lo"));
    EXPECT_EQ(w.ssidReaching(QStringLiteral("127.0.0.9")), std::nullopt);   // not joined yet
    WiFiError err;
    const QList<WiFiNetwork> found = w.scanForName(QStringLiteral("QLT-7A3F01"), &err);
    ASSERT_EQ(found.size(), 1);
    ASSERT_EQ(w.join(found[0], QStringLiteral("goodpass1"), &err), WiFiInterface::kSuccess);
    EXPECT_EQ(w.ssidReaching(QStringLiteral("127.0.0.9")), std::optional<QString>(QStringLiteral("QLT-7A3F01")));
    EXPECT_EQ(w.ssidReaching(QStringLiteral("not an address")), std::nullopt);
}

TEST_F(NmBus, AnAddressReachedThroughAnotherDeviceHasNoJoinedNetwork)
{
    startNetworkManager();
    addWifiDevice();   // wlan0: not the route to loopback
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    NetworkManagerWiFi w = wifi();
    WiFiError err;
    const QList<WiFiNetwork> found = w.scanForName(QStringLiteral("QLT-7A3F01"), &err);
    ASSERT_EQ(found.size(), 1);
    ASSERT_EQ(w.join(found[0], QStringLiteral("goodpass1"), &err), WiFiInterface::kSuccess);
    // currentSsid does not depend on a route, so it reports the joined network. ssidReaching does,
    // and no device of the mock sits on lo.
    EXPECT_EQ(w.currentSsid(), std::optional<QString>(QStringLiteral("QLT-7A3F01")));
    EXPECT_EQ(w.ssidReaching(QStringLiteral("127.0.0.9")), std::nullopt);
}

TEST_F(NmBus, RefusedKeyGivesInvalidKeyOnTheMainThreadAndOnAWorker)
{
    startNetworkManager();
    addWifiDevice();
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    // The last state carries reason 7, which errorForReason maps to kInvalidKey, so the result
    // comes from the signal and not from the time-out.
    replaceAddAndActivate(emitStates({40, 60, 120}, 7));
    NetworkManagerWiFi w = wifi();
    WiFiNetwork net = w.scanForName(QStringLiteral("QLT-7A3F01"), nullptr).value(0);
    ASSERT_FALSE(net.id.isEmpty());

    WiFiError err;
    EXPECT_EQ(w.join(net, QStringLiteral("wrongpass"), &err), WiFiInterface::kInvalidKey);
    EXPECT_EQ(err.reason, 7);

    int workerCode = 0;
    // The main thread blocks in worker.join and handles no events meanwhile, so the join must
    // receive the state signals without its help. A plain int is enough because it is read only
    // after the thread has ended.
    std::thread worker([&] { workerCode = w.join(net, QStringLiteral("wrongpass"), nullptr); });
    worker.join();
    EXPECT_EQ(workerCode, WiFiInterface::kInvalidKey);
}

TEST_F(NmBus, JoinThatNeverActivatesTimesOut)
{
    startNetworkManager();
    addWifiDevice();
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    // The states stop without success or failure, so only the time-out can end the join; 400 ms
    // keeps that wait short.
    replaceAddAndActivate(emitStates({40, 60}, 0));
    NetworkManagerWiFi w = wifi(400);
    WiFiError err;
    // The network is given by name only: the backend finds its access point.
    WiFiNetwork net;
    net.ssid = QStringLiteral("QLT-7A3F01");
    EXPECT_EQ(w.join(net, QStringLiteral("goodpass1"), &err), WiFiInterface::kTimedOut);
    EXPECT_EQ(w.currentSsid(), std::nullopt);
}

TEST_F(NmBus, CancelEndsAJoinUnderWayButNotALaterOne)
{
    startNetworkManager();
    addWifiDevice();
    addAp(QStringLiteral("ap1"), QStringLiteral("QLT-7A3F01"), 70, kPsk);
    replaceAddAndActivate(emitStates({40, 60}, 0));
    // Long enough for the cancel at about 400 ms to come well before the time-out, which would
    // give kTimedOut instead.
    NetworkManagerWiFi w = wifi(3000);
    WiFiNetwork net;
    net.ssid = QStringLiteral("QLT-7A3F01");

    std::atomic<int> code{1};
    WiFiError err;
    std::thread worker([&] { code = w.join(net, QStringLiteral("goodpass1"), &err); });
    // The join must already be under way, since a cancel is not kept for one that starts later.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));   // waiting for the activation
    w.cancelPending();
    worker.join();
    EXPECT_EQ(code.load(), WiFiInterface::kCancelled);
    EXPECT_EQ(err.code, WiFiInterface::kCancelled);

    // Running on to kTimedOut shows that the earlier cancel no longer counts.
    EXPECT_EQ(w.join(net, QStringLiteral("goodpass1"), nullptr), WiFiInterface::kTimedOut);
}

TEST_F(NmBus, JoinOfANetworkNotInRangeFails)
{
    startNetworkManager();
    addWifiDevice();
    NetworkManagerWiFi w = wifi();
    WiFiNetwork net;
    net.ssid = QStringLiteral("QLT-GONE00");
    // The device exists but lists no access point, so looking up the name fails, and that has its
    // own code, apart from kTimedOut and kUnavailable.
    EXPECT_EQ(w.join(net, std::nullopt), WiFiInterface::kNotFound);
}
