/*
 * Runs simulated cameras on loopback addresses and checks what a client on the network sees:
 * scans, hand-overs, swapped cameras, announcements, port choice and the demo data. The fixture
 * tests start with one camera served and logged in, and a second that has no address until a
 * hand-over or an attach gives it one. Changes are made through the world and camera objects or by
 * request, then mostly read back from raw HTTP replies. Delayed steps are polled, because the
 * reply that starts them comes before their result. The other tests build their own world, as they
 * need different ports or the demo cameras.
 */
#include "SimWorld.h"
#include "RawHttp.h"
#include "SimAnnouncer.h"
#include "SimCloudDocument.h"
#include "SimDemo.h"
#include "TestUtil.h"
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
const QString kAddr = QStringLiteral("127.0.30.3");

SimWorld::Options noStream()
{
    SimWorld::Options o;
    o.withStream = false;
    return o;
}

class SimWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = world.addCamera(QStringLiteral("QLT-Host"), QStringLiteral("hostpass1"));
        other = world.addCamera(QStringLiteral("QLT-Other"), QStringLiteral("otherpass"));
        world.setOtherNetworks({{QStringLiteral("Office-AP"), 2, QStringLiteral("WPA2")}});
        ASSERT_TRUE(world.serve(kAddr, host));
        // The login is itself an HTTP request, so the camera has to be served first. The key
        // belongs to this camera, not to the address.
        key = RawHttp::login(kAddr, QStringLiteral("hostpass1"));
    }
    QByteArray status() { return RawHttp::get(kAddr, "/CGI/Quadview/APtoStationStatus", key).body; }
    void handOver(const QByteArray& ssid, const QByteArray& password)
    {
        const QByteArray body =
            "<APtoStation><Password>" + password + "</Password><SSID>" + ssid + "</SSID></APtoStation>";
        // Code 0 says only that the request was accepted; whether the hand-over worked is learned
        // from status(). A failed ASSERT here leaves this helper, not the calling test.
        ASSERT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/Quadview/APtoStation", body, key).body, "ErrorCode"), "0");
    }

    SimWorld world{noStream()};
    SimCamera* host = nullptr;
    SimCamera* other = nullptr;
    QString key;
};
}

TEST_F(SimWorldTest, QuadScanIsEmptyUntilTheRescanFinishes)
{
    // Long enough for the request right after the rescan to find it still running. With no delay
    // the empty result in between could not be seen.
    host->setQuadScanDelayMs(300);
    // No rescan yet: no result.
    EXPECT_TRUE(RawHttp::tag(RawHttp::get(kAddr, "/CGI/Quadview/ScanAP", key).body, "ScanAP").isEmpty());
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/Quadview/ScanAP?Rescan", key).body, "ErrorCode"), "0");
    EXPECT_TRUE(RawHttp::tag(RawHttp::get(kAddr, "/CGI/Quadview/ScanAP", key).body, "ScanAP").isEmpty());
    QByteArray scan;
    // The lambda stores each reply in the outer variable, so after the wait it holds the finished
    // list for the checks below.
    ASSERT_TRUE(testutil::waitUntil([&] {
        scan = RawHttp::tag(RawHttp::get(kAddr, "/CGI/Quadview/ScanAP", key).body, "ScanAP");
        return !scan.isEmpty();
    }));
    EXPECT_TRUE(scan.contains("<SSID>QLT-Other</SSID>"));
    EXPECT_TRUE(scan.contains("<SSID>Office-AP</SSID>"));
    EXPECT_FALSE(scan.contains("<SSID>QLT-Host</SSID>"));   // not itself

    // A finished scan with nothing around is still a result.
    host->setScanResults({});
    EXPECT_FALSE(RawHttp::tag(RawHttp::get(kAddr, "/CGI/Quadview/ScanAP", key).body, "ScanAP").isEmpty());

    const QByteArray cloudScan = RawHttp::get(kAddr, "/CGI/ScanAP", key).body;
    EXPECT_EQ(RawHttp::tag(cloudScan, "ErrorCode"), "0");
}

TEST_F(SimWorldTest, HandOverMakesTheOtherCameraAppearInTheStationRange)
{
    // The delay keeps the hand-over in state 1 long enough to be read before it reaches 2.
    host->setHandOverDelayMs(200);
    handOver("QLT-Other", "otherpass");
    EXPECT_EQ(RawHttp::tag(status(), "APtoStationStatus"), "1");
    ASSERT_TRUE(testutil::waitUntil([&] { return RawHttp::tag(status(), "APtoStationStatus") == "2"; }));
    const QString station = QStringLiteral("127.0.30.101");
    EXPECT_EQ(world.cameraAt(station), other);
    const RawReply finder = RawHttp::get(station, "/CGI/Finder");
    // The name follows 12 leading bytes in the Finder reply, so those are skipped.
    EXPECT_EQ(finder.body.mid(12), "QLT-Other");
    // Moved cameras no longer show up in scans.
    host->setQuadScanDelayMs(0);
    // With the delay at 0 the scan can be read straight after the rescan, without polling.
    RawHttp::get(kAddr, "/CGI/Quadview/ScanAP?Rescan", key);
    EXPECT_FALSE(RawHttp::get(kAddr, "/CGI/Quadview/ScanAP", key).body.contains("QLT-Other"));

    // JPEG-mode login at the new address, then a restart sends it home.
    const QString otherKey = RawHttp::login(station, QStringLiteral("otherpass"), QStringLiteral("HTTP_JPEG_WQVGA"));
    // The stream type passed at login is stored on the camera that answered, which confirms that
    // the station address leads to the other one.
    EXPECT_EQ(other->streamType(), "HTTP_JPEG_WQVGA");
    RawHttp::post(station, "/CGI/RemoteControl", "<RemoteControl><Action>DIRECT_RESTART</Action></RemoteControl>",
                  otherKey);
    // The camera leaves the address some time after the restart request, hence the wait.
    EXPECT_TRUE(testutil::waitUntil([&] { return world.cameraAt(station) == nullptr; }));
}

TEST_F(SimWorldTest, HandOverFailuresReportNegativeCodes)
{
    host->setHandOverDelayMs(50);
    struct Case {
        QByteArray ssid;
        QByteArray password;
        int forced;
        QByteArray code;
    };
    // The first two fail by their own input, an unknown network and a wrong password. The third
    // has correct data and fails only because a code is forced; 0 forces nothing.
    const QList<Case> cases = {
        {"QLT-Nowhere", "whatever1", 0, "-9"},
        {"QLT-Other", "wrongpass", 0, "-3"},
        {"QLT-Other", "otherpass", -12, "-12"},
    };
    for (const Case& c : cases) {
        host->setHandOverFailCode(c.forced);
        handOver(c.ssid, c.password);
        // Waits for the exact code, since the status may still show the previous case's failure
        // for a moment.
        EXPECT_TRUE(testutil::waitUntil([&] { return RawHttp::tag(status(), "ErrorCode") == c.code; }))
            << c.ssid.constData();
        // A failed hand-over reports no state at all: the tag is missing, not empty.
        EXPECT_TRUE(RawHttp::tag(status(), "APtoStationStatus").isNull());
    }
    EXPECT_EQ(world.cameraAt(QStringLiteral("127.0.30.101")), nullptr);
}

TEST_F(SimWorldTest, AttachSwapsTheCameraBehindAnAddress)
{
    // The address is already being served; attaching changes which camera answers there without an
    // unserve first.
    ASSERT_TRUE(world.attach(kAddr, other));
    EXPECT_EQ(RawHttp::get(kAddr, "/CGI/Finder").body.mid(12), "QLT-Other");
    // The old session belonged to the other camera.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "ErrorCode"), "-2");
    world.unserve(kAddr);
    QTcpSocket s;
    s.connectToHost(QHostAddress(kAddr), 80);
    EXPECT_FALSE(s.waitForConnected(2000));
}

TEST_F(SimWorldTest, AnnouncementsComeFromTheCameraAddress)
{
    QUdpSocket listener;
    // Port 0 lets the system pick a free port, which is then passed on as the announcement target.
    ASSERT_TRUE(listener.bind(QHostAddress(QStringLiteral("127.0.30.250")), 0));
    ASSERT_TRUE(world.startAnnouncing(kAddr, listener.localAddress(), listener.localPort(), 50));
    ASSERT_TRUE(testutil::waitUntil([&] { return listener.hasPendingDatagrams(); }));
    QByteArray datagram(listener.pendingDatagramSize(), '\0');
    QHostAddress sender;
    listener.readDatagram(datagram.data(), datagram.size(), &sender);
    EXPECT_EQ(sender.toString(), kAddr);
    // The explicit length is needed because the data starts with a zero byte, where a plain string
    // literal would end.
    EXPECT_EQ(datagram.left(8), QByteArray("\x00\x43\x45\x43\x00\x00\x00\x02", 8));
    // The name starts at offset 14 and runs to the end with its closing zero: 8 letters plus 1
    // make 9 bytes, 23 for the whole datagram.
    EXPECT_EQ(datagram.mid(14), QByteArray("QLT-Host\0", 9));

    world.stopAnnouncing(kAddr);
    // The order matters: let datagrams already sent arrive, empty the queue, then listen again.
    // Otherwise a late one would look like an announcement sent after the stop.
    testutil::spin(150);
    while (listener.hasPendingDatagrams())
        listener.receiveDatagram();
    testutil::spin(200);
    EXPECT_FALSE(listener.hasPendingDatagrams());

    // Long names are cut so that a receiver's 136-byte buffer holds them.
    EXPECT_LE(SimAnnouncer::datagram(QString(300, QLatin1Char('x')), {}).size(), 135);
}

TEST(SimDemoTest, DemoWorldHasFourCamerasWithWorkingPasswords)
{
    const QList<DemoNetwork> networks = SimDemo::networks();
    int cameras = 0;
    for (const DemoNetwork& n : networks) {
        // Ordinary networks are in the list too: 6 entries less 4 cameras leaves 2.
        if (!n.isCamera)
            continue;
        ++cameras;
        EXPECT_TRUE(n.ssid.startsWith(QLatin1String("QLT-")));
        EXPECT_GE(n.password.size(), 8);
        EXPECT_LE(n.password.size(), 32);
        EXPECT_EQ(n.mac.size(), 8);
    }
    EXPECT_EQ(cameras, 4);
    EXPECT_EQ(networks.size(), 6);

    SimWorld::Options o;
    o.withStream = false;
    SimWorld world(o);
    SimDemo::populate(world);
    ASSERT_EQ(world.cameras().size(), 4);
    const QString addr = QStringLiteral("127.0.30.4");
    // Joining serves the matching camera at the address and returns it. The entries at 0 and 1
    // must both be cameras for this test, so the order of the demo list matters.
    SimCamera* first = SimDemo::join(world, networks[0].ssid, addr);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(RawHttp::login(addr, networks[0].password).isEmpty());
    EXPECT_FALSE(first->videos().isEmpty());
    // Joining another camera network moves the address to that camera.
    SimDemo::join(world, networks[1].ssid, addr);
    EXPECT_EQ(RawHttp::get(addr, "/CGI/Finder").body.mid(12), networks[1].ssid.toUtf8());
    EXPECT_FALSE(RawHttp::login(addr, networks[1].password).isEmpty());
    // An ordinary network has no camera at all.
    EXPECT_EQ(SimDemo::join(world, QStringLiteral("HomeOffice"), addr), nullptr);
    // Joining an ordinary network also frees the address, so the camera joined before no longer
    // answers and the connection itself fails.
    EXPECT_FALSE(RawHttp::get(addr, "/CGI/Finder").connected);
}

TEST(SimWorldPorts, PortZeroTakesOneFreePairForEveryAddress)
{
    // The options are the HTTP port, the RTSP port and whether to stream. Both ports are left to
    // be chosen.
    SimWorld world(SimWorld::Options{0, 0, true});
    SimCamera* a = world.addCamera(QStringLiteral("QLT-PortA"), QStringLiteral("portpass1"));
    SimCamera* b = world.addCamera(QStringLiteral("QLT-PortB"), QStringLiteral("portpass2"));
    ASSERT_TRUE(world.serve(QStringLiteral("127.0.30.5"), a)) << world.lastError().toStdString();
    // Read only after the first serve, so that they are the ports really in use.
    const quint16 http = world.httpPort();
    const quint16 rtsp = world.rtspPort();
    EXPECT_NE(http, 0);
    EXPECT_NE(rtsp, 0);
    EXPECT_NE(http, rtsp);
    // A later address (as a hand-over's) serves the same ports: a client knows one of each.
    ASSERT_TRUE(world.serve(QStringLiteral("127.0.30.6"), b)) << world.lastError().toStdString();
    EXPECT_EQ(world.httpPort(), http);
    EXPECT_EQ(world.rtspPort(), rtsp);
    // The chosen HTTP port has to be passed explicitly. The name in the reply proves that the
    // second camera answers, not the first.
    const RawReply finder =
        RawHttp::exchange(QStringLiteral("127.0.30.6"), "GET /CGI/Finder HTTP/1.1\r\nHost: x\r\n\r\n", 3000, -1, http);
    EXPECT_EQ(finder.status, 200);
    EXPECT_TRUE(finder.body.endsWith("QLT-PortB"));
    QTcpSocket s;
    s.connectToHost(QHostAddress(QStringLiteral("127.0.30.6")), rtsp);
    EXPECT_TRUE(s.waitForConnected(2000));
}

TEST(SimWorldPorts, BusyPortIsToldWithAddressPortAndReason)
{
    const QString addr = QStringLiteral("127.0.30.7");
    // Each round blocks one of the two ports and leaves the other at 0, so the error can only come
    // from the blocked one.
    for (const bool httpBusy : {true, false}) {
        SCOPED_TRACE(httpBusy ? "HTTP" : "RTSP");
        QTcpServer squatter;
        // The squatter takes a free port and keeps it, which makes the collision certain without a
        // fixed port number.
        ASSERT_TRUE(squatter.listen(QHostAddress(addr), 0));
        const quint16 busy = squatter.serverPort();
        SimWorld world(httpBusy ? SimWorld::Options{busy, 0, true} : SimWorld::Options{0, busy, true});
        SimCamera* cam = world.addCamera(QStringLiteral("QLT-Busy"), QStringLiteral("busypass1"));
        EXPECT_FALSE(world.serve(addr, cam));
        // The whole message is compared, and its last part is Qt's own error text, so a change in
        // Qt's wording would fail here.
        EXPECT_EQ(world.lastError(),
                  QStringLiteral("cannot listen on %1:%2: The bound address is already in use").arg(addr).arg(busy));
        // Nothing half-started stays behind, and a free port serves.
        EXPECT_TRUE(world.addresses().isEmpty());
        squatter.close();
        // The same world tries again with the same port: a failed serve must leave it usable, and
        // success must clear the old error.
        EXPECT_TRUE(world.serve(addr, cam));
        EXPECT_TRUE(world.lastError().isEmpty());
    }
}

TEST(SimDemoTest, NamedCamerasHoldCloudAccountsAndSavedAccessPoints)
{
    // Empty demo settings are the factory document, byte for byte.
    EXPECT_EQ(SimDemo::cloudDocument(DemoCloud{}), SimCloudDocument::defaultDocument());

    SimWorld::Options o;
    o.withStream = false;
    SimWorld world(o);
    SimDemo::populate(world);
    const QString addr = QStringLiteral("127.0.30.4");
    int filled = 0;
    for (const DemoNetwork& n : SimDemo::networks()) {
        if (!n.isCamera)
            continue;
        SCOPED_TRACE(n.ssid.toStdString());
        // All cameras take turns at one address, so each needs its own login after joining.
        ASSERT_NE(SimDemo::join(world, n.ssid, addr), nullptr);
        const QString key = RawHttp::login(addr, n.password);
        // The reply body is scrambled, so it is turned back into the plain document before
        // comparing.
        const QByteArray doc =
            SimCloudDocument::unscramble(RawHttp::get(addr, QStringLiteral("/CGI/CloudmodeInfo"), key).body);
        const DemoCloud cloud = SimDemo::cloud(n.ssid);
        EXPECT_EQ(doc, SimDemo::cloudDocument(cloud));
        // A camera without saved access points must have no other cloud settings either, as its
        // document has to equal the default.
        if (cloud.accessPoints.isEmpty()) {
            EXPECT_EQ(doc, SimCloudDocument::defaultDocument());
            continue;
        }
        ++filled;
        EXPECT_FALSE(cloud.ustreamUser.isEmpty() && cloud.youtubeUser.isEmpty());
        int active = 0;
        for (const DemoAccessPoint& ap : cloud.accessPoints) {
            active += ap.active ? 1 : 0;
            // Holds both ways: an open network has no password, and a protected one must have one.
            EXPECT_EQ(ap.password.isEmpty(), ap.cipher == QLatin1String("NONE"));
            EXPECT_TRUE(doc.contains(("<SSID>" + ap.ssid + "</SSID>").toUtf8()));
        }
        // At most one access point may be active; none is allowed as well.
        EXPECT_LE(active, 1);
        // Every text is one the Setup page accepts: printable ASCII without "&", "<" or ">".
        const QString texts = QString::fromUtf8(doc).remove(QRegularExpression(QStringLiteral("</?[A-Za-z_]+>")));
        // The tags were removed first, so "<SSID>HomeOffice</SSID>" leaves just "HomeOffice". Any
        // angle bracket still found comes from a text, and a line break would fail too.
        for (const QChar c : texts)
            EXPECT_TRUE(c >= QLatin1Char(' ') && c <= QLatin1Char('~') && c != QLatin1Char('&') &&
                        c != QLatin1Char('<') && c != QLatin1Char('>'))
                << QString(c).toStdString();
    }
    // Three of the four cameras have settings, so the default branch above is also taken, once.
    EXPECT_EQ(filled, 3);
    // The first camera's list shows all kinds: active in range, open in range, out of range.
    const DemoCloud beach = SimDemo::cloud(QStringLiteral("QLT-Beach"));
    // Fatal on failure, as the lines below index into the list.
    ASSERT_EQ(beach.accessPoints.size(), 3);
    EXPECT_TRUE(beach.accessPoints[0].active);
    EXPECT_EQ(beach.accessPoints[0].ssid, QStringLiteral("HomeOffice"));
    EXPECT_EQ(beach.accessPoints[1].cipher, QStringLiteral("NONE"));
}
