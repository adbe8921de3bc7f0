/*
 * Drives CameraFinder through its two ways of finding a camera: announcements received over UDP
 * and a check repeated by FindCamera(). The parser is tested on raw bytes, then the listener on
 * loopback datagrams, then the search with injected check and pause callbacks, so that no test
 * sits through the real pauses. Both ways end in the m_CameraFound flag, which a search clears
 * when it starts. Each finder gets its own port, counted up from kPort, so one test's datagrams
 * don't reach another's finder.
 */
#include "CameraFinder.h"
#include "BasicCameraController.h"
#include "CameraConfig.h"
#include "NuvolanCamera.h"
#include "SimAnnouncer.h"
#include "SimWorld.h"
#include "TestUtil.h"
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <thread>

// Loopback addresses 127.0.61.x and UDP port 43161 belong to this binary.
namespace {
constexpr quint16 kPort = 43161;
// The explicit length is needed because the bytes include zeros: without it the array would end at
// the first one and be empty.
const QByteArray kMagic("\x00\x43\x45\x43\x00\x00\x00\x02", 8);

QByteArray announcement(const QByteArray& name, bool terminate = true)
{
    // Eight magic bytes and six more put the name at offset 14.
    QByteArray d = kMagic + QByteArray("\x11\x22\x33\x44\x55\x66", 6) + name;
    if (terminate)
        d.append('\0');
    return d;
}
}

TEST(CameraFinderDatagram, ParsesOnlyAnnouncementsAndEndsTheNameSafely)
{
    QByteArray wrongLast = announcement("QLT-1");
    // Index 7 is the last of the eight magic bytes, so a comparison that stops early would let
    // this datagram through.
    wrongLast[7] = 0x03;
    const QByteArray longName(150, 'N');
    const struct {
        const char* what;
        QByteArray datagram;
        // nullopt means the datagram is no announcement; an empty string means it is one without a
        // name.
        std::optional<QString> name;
    } cases[] = {
        {"7 bytes", kMagic.left(7), std::nullopt},
        {"magic differs in its last byte", wrongLast, std::nullopt},
        {"magic only", kMagic, QString()},
        {"exactly 14 bytes", announcement("", false), QString()},
        {"name with terminator", announcement("QLT-7A3F01"), QStringLiteral("QLT-7A3F01")},
        {"name up to the end", announcement("QLT-7A3F01", false), QStringLiteral("QLT-7A3F01")},
        {"junk after the terminator", announcement("QLT-A") + "junk", QStringLiteral("QLT-A")},
        {"UTF-8 name", announcement("Kamera \xC3\xA4"), QStringLiteral("Kamera ä")},
        // 135 bytes fit the buffer with its terminator: the name keeps 121.
        {"longer than the buffer", announcement(longName, false), QString(121, QLatin1Char('N'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraFinder::parseAnnouncement(c.datagram), c.name) << c.what;
}

TEST(CameraFinderDatagram, AcceptsTheSimulatorsAnnouncement)
{
    EXPECT_EQ(CameraFinder::parseAnnouncement(
                  SimAnnouncer::datagram(QStringLiteral("QLT-7A3F01"), QStringLiteral("7A3F0155"))),
              std::optional<QString>(QStringLiteral("QLT-7A3F01")));
}

TEST(CameraFinderListener, AnnouncementOverUdpRecordsSenderAndNameOnTheMainThread)
{
    // FindCamera() is not called here, so the flag can come from the listener alone.
    CameraFinder finder(
        kPort, [] { return false; }, [](int) {});
    ASSERT_TRUE(finder.listening());

    QUdpSocket sender;
    // The sender binds to an address of its own, so that the recorded IP must come from the
    // datagram's source and not from a default.
    ASSERT_TRUE(sender.bind(QHostAddress(QStringLiteral("127.0.61.1")), 0));
    // The short datagram goes first: it must neither finish the listener nor supply the result.
    sender.writeDatagram(kMagic.left(7), QHostAddress::LocalHost, kPort);
    sender.writeDatagram(announcement("QLT-61"), QHostAddress::LocalHost, kPort);
    ASSERT_TRUE(testutil::waitUntil([&] { return finder.m_CameraFound.load(); }));
    EXPECT_TRUE(finder.m_CameraFinderListenerFinished);
    EXPECT_EQ(finder.cameraIP(), QStringLiteral("127.0.61.1"));
    EXPECT_EQ(finder.cameraName(), QStringLiteral("QLT-61"));
}

TEST(CameraFinderSearch, WithoutACameraMakesSixtyChecksHalfASecondApart)
{
    int checks = 0;
    QList<int> pauses;
    CameraFinder finder(
        kPort + 1,
        [&] {
            ++checks;
            return false;
        },
        [&](int ms) { pauses.append(ms); });
    // The return value is true although nothing was found; m_CameraFound carries the outcome.
    EXPECT_TRUE(finder.FindCamera());
    EXPECT_EQ(checks, 60);
    // A pause follows the last check too: 60 pauses of 500 ms make 30 seconds.
    EXPECT_EQ(pauses, QList<int>(60, 500));
    EXPECT_FALSE(finder.m_CameraFound);
    EXPECT_FALSE(finder.m_CameraFinderListenerFinished);
}

TEST(CameraFinderSearch, StopSearchingEndsASearchAtItsNextCheck)
{
    int checks = 0;
    // The check callback needs the finder before it is constructed, so it goes through this
    // pointer, set before the search starts.
    CameraFinder* self = nullptr;
    CameraFinder finder(
        kPort + 4,
        [&] {
            if (++checks == 3)
                self->stopSearching();   // as the quitting application does from the main thread
            return false;
        },
        [](int) {});
    self = &finder;
    finder.FindCamera();
    EXPECT_EQ(checks, 3);
    EXPECT_FALSE(finder.m_CameraFound);
    finder.FindCamera();   // a later search ends at once
    EXPECT_EQ(checks, 3);
}

TEST(CameraFinderSearch, AnnouncementDuringTheSearchCountsAsFound)
{
    // Atomic, as the worker counts while the main thread reads.
    std::atomic<int> checks{0};
    CameraFinder finder(
        kPort + 2,
        [&] {
            ++checks;
            return false;
        },
        [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    finder.m_CameraFound = true;   // left over from an earlier search: cleared when a search starts
    std::atomic<bool> done{false};
    std::thread worker([&] {
        finder.FindCamera();
        done = true;
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return checks > 0; }));
    EXPECT_FALSE(finder.m_CameraFound);
    QUdpSocket sender;
    // Sent only after the first check has been seen, because the start of the search would wipe an
    // earlier result. The 5 ms pauses keep the search open for about 300 ms.
    sender.writeDatagram(announcement("QLT-62"), QHostAddress::LocalHost, kPort + 2);
    ASSERT_TRUE(testutil::waitUntil([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(finder.m_CameraFound);
}

TEST(CameraFinderSearch, FinderCommandAtTheCameraAddressFindsTheSimulatedCamera)
{
    SimWorld world;
    SimCamera* cam =
        world.addCamera(QStringLiteral("QLT-61CAM1"), QStringLiteral("goodpass1"), QStringLiteral("61CA0001"));
    ASSERT_TRUE(world.serve(QStringLiteral("127.0.61.1"), cam));
    CameraConfig::setDefaultAddress(QStringLiteral("127.0.61.1"));
    BasicCameraController controller;
    controller.install();

    int pauses = 0;
    CameraFinder finder(kPort + 3, {}, [&](int) { ++pauses; });
    std::thread worker([&] { finder.FindCamera(); });
    // The main thread blocks here, so the search has to succeed without its event loop.
    worker.join();
    EXPECT_TRUE(finder.m_CameraFound);
    // No pause means that the very first check found the camera.
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(controller.videoCamera()->getIpAddress(), QStringLiteral("127.0.61.1"));
    EXPECT_EQ(controller.videoCamera()->getWifiId(), QStringLiteral("QLT-61CAM1"));
}
