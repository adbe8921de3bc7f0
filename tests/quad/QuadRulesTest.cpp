#include "QuadRules.h"
#include "Log.h"
#include "QuadPreview.h"
#include "SimCamera.h"
#include "SimWorld.h"
#include "TestUtil.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace QuadRules;

TEST(QuadRules, ProbesOnlyTheJoinedCamerasSlash24)
{
    // The camera's own last octet, 7, is dropped and replaced by 101 to 130, which gives the 30
    // addresses. The size check is an ASSERT because first() and last() must not be called on an
    // empty list.
    const QStringList probes = probeAddresses(QStringLiteral("127.0.151.7"));
    ASSERT_EQ(probes.size(), 30);
    EXPECT_EQ(probes.first(), QStringLiteral("127.0.151.101"));
    EXPECT_EQ(probes.last(), QStringLiteral("127.0.151.130"));
    for (const char* none : {"", "camera.local", "::1", "1", "0x7f009707", "127.0.151"})
        EXPECT_TRUE(probeAddresses(QString::fromLatin1(none)).isEmpty()) << none;
}

TEST(QuadRules, TypedPasswordsNeedEightToThirtyTwoCharacters)
{
    const struct {
        int length;
        // Each limit is tried from both sides: 7 and 8 at the lower end, 32 and 33 at the upper.
        bool ok;
    } cases[] = {{0, false}, {7, false}, {8, true}, {32, true}, {33, false}};
    for (const auto& c : cases)
        EXPECT_EQ(passwordLengthOk(QString(c.length, QLatin1Char('p'))), c.ok) << c.length;
    // Characters, not UTF-16 units: eight emoji are eight characters.
    EXPECT_TRUE(passwordLengthOk(QString::fromUtf8("\U0001F600").repeated(8)));
    // Each emoji takes two UTF-16 units, so this string holds 66 units but counts as 33
    // characters, one too many.
    EXPECT_FALSE(passwordLengthOk(QString::fromUtf8("\U0001F600").repeated(33)));
}

TEST(QuadRules, HandOverPollsCountUntilTheThirtyFirst)
{
    // The caller owns the count and passes it to each call, which adds one for a waiting answer.
    // "ERROR" and an empty answer are waiting answers too, so the five below bring it from 0 to 5.
    int64_t count = 0;
    long code = 0;
    for (const char* waiting : {"ERROR", "0", "1", "2", ""})
        EXPECT_EQ(judgeHandOver(QString::fromLatin1(waiting), count, &code), HandOver::Wait) << waiting;
    EXPECT_EQ(count, 5);
    // The ASSERT also ends the loop: a verdict that reset the count, as a camera error does, would
    // otherwise keep it below 29 for good.
    while (count < 29)
        ASSERT_EQ(judgeHandOver(QStringLiteral("1"), count, &code), HandOver::Wait);
    EXPECT_EQ(judgeHandOver(QStringLiteral("1"), count, &code), HandOver::Wait);           // the 30th
    // At the limit the count decides and not the text, because the same "ERROR" meant Wait on the
    // first poll.
    EXPECT_EQ(judgeHandOver(QStringLiteral("ERROR"), count, &code), HandOver::TimedOut);   // the 31st

    // A negative number is the camera's own error code. It is handed out through the pointer, and
    // the count goes back to 0 so that the next hand-over gets its full 30 polls.
    count = 12;
    EXPECT_EQ(judgeHandOver(QStringLiteral("-9"), count, &code), HandOver::CameraError);
    EXPECT_EQ(code, -9);
    EXPECT_EQ(count, 0);
}

TEST(QuadRules, NextCandidateFollowsTheEmptySlots)
{
    const struct {
        // The number of cameras in the list, with the joined one included, so a list of 1 has no
        // candidate to ask.
        qsizetype listed;
        std::array<bool, 4> filled;
        bool complete;
        // The expected list position of the next candidate; it is compared only where the
        // enrolment is not complete.
        int index;
    } cases[] = {
        {1, {true, false, false, false}, true, 0},    // the joined camera alone
        {2, {true, false, false, false}, false, 1},   //
        {4, {true, true, false, false}, false, 2},    //
        {4, {true, true, true, false}, false, 3},     //
        {4, {true, true, true, true}, true, 0},       //
        {6, {true, true, true, true}, true, 0},       // candidates after the third are never asked
        {3, {true, true, true, false}, true, 0},      // a dropped candidate shortened the list
    };
    for (const auto& c : cases) {
        // The first empty slot is also the list position to ask next. With 4 listed and slots 0
        // and 1 filled the answer is 2; with 3 listed and 0 to 2 filled the first empty slot is 3,
        // past the end of the list, so the enrolment is complete.
        const NextStep next = nextStep(c.listed, c.filled);
        EXPECT_EQ(next.complete, c.complete) << c.listed;
        if (!c.complete) {
            EXPECT_EQ(next.index, c.index) << c.listed;
        }
    }
}

TEST(QuadRules, SlotsAndTheirTimers)
{
    // Half of 462 by 260 is 231 by 130. Slots count from 1, row by row, so slot 2 starts at x 231
    // and slot 3 at y 130.
    const QSize bg(462, 260);
    EXPECT_EQ(slotFrame(1, bg), QRect(0, 0, 231, 130));
    EXPECT_EQ(slotFrame(2, bg), QRect(231, 0, 231, 130));
    EXPECT_EQ(slotFrame(3, bg), QRect(0, 130, 231, 130));
    EXPECT_EQ(slotFrame(4, bg), QRect(231, 130, 231, 130));
    EXPECT_EQ(slotTag(3), 40003);
    // The argument says how many slots to refresh, and the result holds positions counted from 0,
    // unlike slotFrame. A 7 is cut to the four slots that exist.
    EXPECT_EQ(refreshedSlots(0), QList<int>());
    EXPECT_EQ(refreshedSlots(1), QList<int>({0}));
    EXPECT_EQ(refreshedSlots(3), QList<int>({0, 1, 2}));
    EXPECT_EQ(refreshedSlots(7), QList<int>({0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(previewDelay(3), 0.48);
    EXPECT_DOUBLE_EQ(statusDelay(3), 1.7);
}

TEST(QuadRules, DoubleClicksActOnlyOnAListedCameraAfterTheEnrolment)
{
    // The arguments are the quarter clicked, the number of cameras listed and whether the
    // enrolment is over. The quarter must lie between 1 and the number listed, so 3 of 4 acts
    // while 3 of 2 and 5 of 4 do not.
    EXPECT_TRUE(doubleClickActs(3, 4, true));
    EXPECT_FALSE(doubleClickActs(3, 4, false));   // still enrolling
    EXPECT_FALSE(doubleClickActs(0, 4, true));    // no quarter
    EXPECT_FALSE(doubleClickActs(3, 2, true));    // an empty slot
    EXPECT_FALSE(doubleClickActs(5, 4, true));
}

using Verdict = QuadStatusFailures::Verdict;
using Trouble = QuadStatusFailures::Trouble;

TEST(QuadStatusFailures, OnlyTheJoinedCameraEndsTheSessionOnItsFifthFailureInARow)
{
    // One object keeps the failures of all four slots; slot 0 is the joined camera. The 300
    // failures of slots 1 to 3 come first to show that they neither end the session nor add to
    // slot 0's count.
    QuadStatusFailures f;
    for (int round = 1; round <= 100; ++round)
        for (int slot : {1, 2, 3})
            ASSERT_NE(f.failed(slot), Verdict::SessionLost) << round;   // other cameras never end it
    // kFailureLimit failures in a row are tolerated, and the verdict falls on the one after them.
    for (int i = 1; i <= QuadStatusFailures::kFailureLimit; ++i)
        ASSERT_EQ(f.failed(0), Verdict::Counted) << i;
    EXPECT_EQ(f.failed(0), Verdict::SessionLost);
    // The reset covers every slot: slot 1 failed 100 times above and still has no trouble left
    // afterwards.
    EXPECT_EQ(f.total(), 0);   // the session's end starts the count over
    EXPECT_EQ(f.trouble(1), Trouble::None);

    // An answer in between starts the joined camera's count over.
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(f.failed(0), Verdict::Counted) << round;
        f.succeeded(0);
    }
}

TEST(QuadStatusFailures, AnotherCameraTakesItsTileDownAndIsAskedLessUntilItAnswers)
{
    QuadStatusFailures f;
    for (int i = 1; i <= QuadStatusFailures::kFailureLimit; ++i) {
        ASSERT_EQ(f.failed(2), Verdict::Counted) << i;
        // Until its tile goes down, a failing camera is still asked in every round.
        ASSERT_TRUE(f.ask(2));
    }
    EXPECT_EQ(f.failed(2), Verdict::TileDown);   // the fifth in a row
    EXPECT_EQ(f.trouble(2), Trouble::NoAnswer);
    EXPECT_EQ(f.trouble(1), Trouble::None);
    // Down: asked once every kRetryRounds rounds; a further failure keeps it down.
    for (int cycle = 0; cycle < 3; ++cycle) {
        // After the tile went down, ask() says no kRetryRounds - 1 times and then yes once. The
        // failure that follows is only Counted, since TileDown reports the change and not the
        // state.
        for (int r = 1; r < QuadStatusFailures::kRetryRounds; ++r)
            ASSERT_FALSE(f.ask(2)) << cycle << r;
        ASSERT_TRUE(f.ask(2)) << cycle;
        ASSERT_EQ(f.failed(2), Verdict::Counted) << cycle;
        ASSERT_TRUE(f.ask(1));   // the others are asked every round
    }
    // succeeded() returns true only when the answer brings a tile back up, so the second success
    // in a row below returns false.
    EXPECT_TRUE(f.succeeded(2));   // live again
    EXPECT_EQ(f.trouble(2), Trouble::None);
    EXPECT_TRUE(f.ask(2));
    EXPECT_FALSE(f.succeeded(2));

    // A camera whose battery is low says so: its tile goes down at once, and
    // a later silence names the new trouble.
    EXPECT_EQ(f.failed(3, QuadStatusFailures::kBatteryLow), Verdict::TileDown);
    EXPECT_EQ(f.trouble(3), Trouble::BatteryLow);
    EXPECT_EQ(f.failed(3), Verdict::Counted);
    EXPECT_EQ(f.trouble(3), Trouble::NoAnswer);
    // Scattered failures never add up.
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(f.failed(1), Verdict::Counted) << round;
        f.succeeded(1);
    }
}

namespace {
// Encodes a noisy picture at full quality so that it passes the 2000-byte minimum of isDataValid;
// a plain picture would compress to less. The size check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
QByteArray jpeg(int minimum = 2000)
{
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)   // busy enough to stay above 2000 bytes
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 37 % 256, y * 53 % 256, (x * y) % 256));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    EXPECT_GE(data.size(), minimum);
    return data;
}

// Builds data that has the JPEG start marker FF D8 and end marker FF D9 around filler, so it
// passes the framing check without being a picture. Another endByte spoils the end marker alone.
// The size must be at least 4, or the markers overlap.
QByteArray framed(int size, char endByte = char(0xD9))
{
    QByteArray b(size, 'x');
    b[0] = char(0xFF);
    b[1] = char(0xD8);
    b[size - 2] = char(0xFF);
    b[size - 1] = endByte;
    return b;
}
}

TEST(QuadPreview, SanityTestOfAPreview)
{
    LogCapture log;
    // Each bad case breaks one rule. The last one is long enough but ends in FF D8, and the log
    // shows its first and last two bytes as signed numbers: FF is -1 and D8 is -40.
    const struct {
        QByteArray data;
        bool valid;
        const char* logged;
    } cases[] = {
        {QByteArray(3, char(0xFF)), false, "isDataInvalid length error"},
        {framed(1999), false, "isDataInvalid size error"},
        {framed(2000), true, nullptr},
        {framed(2000, char(0xD8)), false, "isDataInvalid data error -1 -40 -1 -40"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a message left by the one before cannot satisfy the
        // check.
        log.clear();
        EXPECT_EQ(QuadPreview::isDataValid(c.data), c.valid) << c.data.size();
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        }
    }
    EXPECT_FALSE(QuadPreview::decode(framed(4000)).has_value());   // well framed, no picture
    const auto image = QuadPreview::decode(jpeg());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(160, 120));
}

// Gives each test a fresh world with one camera, so faults and request counts never carry over.
// The fetchers are locals of the test bodies and are therefore destroyed before the world they
// talk to.
class QuadFetcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        cam = world.addCamera(QStringLiteral("QLT-Fetch"), QStringLiteral("fetchpass"));
        // Serving needs the address and port to be free. A failed ASSERT in SetUp makes gtest skip
        // the test body, which would otherwise wait for a camera that is not there.
        ASSERT_TRUE(world.serve(QStringLiteral("127.0.151.1"), cam)) << world.lastError().toStdString();
    }
    SimWorld world{SimWorld::Options{80, 554, false}};
    SimCamera* cam = nullptr;
};

TEST_F(QuadFetcher, ReadsTheCamerasColouredPreview)
{
    QuadPreviewFetcher fetcher;
    cam->setPreviewColour(QColor(200, 30, 30));
    // An empty optional means no callback yet, while a null image means that the fetch failed, so
    // the two outcomes stay apart.
    std::optional<QImage> got;
    ASSERT_TRUE(fetcher.fetch(QStringLiteral("127.0.151.1"),
                              [&](bool ok, const QImage& image) { got = ok ? image : QImage(); }));
    ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value(); }));
    ASSERT_FALSE(got->isNull());
    const QColor corner = got->pixelColor(4, 4);
    // JPEG is lossy, hence the tolerance of 12 around the colour that was set.
    EXPECT_NEAR(corner.red(), 200, 12);
    EXPECT_NEAR(corner.green(), 30, 12);
}

TEST_F(QuadFetcher, AStalledCameraHasOneFetchOutAndFailsInTime)
{
    QuadPreviewFetcher fetcher;
    cam->addFault(SimFault::silent());
    int done = 0;
    bool ok = true;
    // All three fetches share this callback. The refused one must not call it, or done would reach
    // 2 too early.
    auto record = [&](bool good, const QImage&) {
        ++done;
        ok = good;
    };
    ASSERT_TRUE(fetcher.fetch(QStringLiteral("127.0.151.1"), record));
    testutil::spin(300);
    EXPECT_FALSE(fetcher.fetch(QStringLiteral("127.0.151.1"), record));   // still out
    EXPECT_EQ(cam->requestCount(QStringLiteral("/mjpeg/amba.jpg")), 1);
    // The fetcher's own timeout has to end the fetch, so the wait is three seconds longer than
    // that. Afterwards the address is free for another fetch.
    ASSERT_TRUE(testutil::waitUntil([&] { return done == 1; }, QuadPreview::kTimeoutMs + 3000));
    EXPECT_FALSE(ok);
    cam->clearFaults();
    EXPECT_TRUE(fetcher.fetch(QStringLiteral("127.0.151.1"), record));
    ASSERT_TRUE(testutil::waitUntil([&] { return done == 2; }));
    EXPECT_TRUE(ok);
}

TEST_F(QuadFetcher, CancelledFetchesNeverReport)
{
    // Declared outside the block because the callback refers to it and could still run after the
    // fetcher is gone.
    int done = 0;
    {
        QuadPreviewFetcher fetcher;
        cam->addFault(SimFault::delay(300));
        ASSERT_TRUE(fetcher.fetch(QStringLiteral("127.0.151.1"), [&](bool, const QImage&) { ++done; }));
        // The 50 ms let the request go out before it is cancelled. The camera answers after 300
        // ms, so the 500 ms wait below lasts past the moment a late answer would arrive.
        testutil::spin(50);
        fetcher.cancelAll();
        EXPECT_EQ(fetcher.pendingCount(), 0);
    }
    testutil::spin(500);
    EXPECT_EQ(done, 0);
}

TEST_F(QuadFetcher, StrictModeServesPreviewsOnlyInTheJpegMode)
{
    cam->setStrictStreamModes(true);
    QuadPreviewFetcher fetcher;
    std::optional<bool> result;
    fetcher.fetch(QStringLiteral("127.0.151.1"), [&](bool ok, const QImage&) { result = ok; });
    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);   // the camera streams RTP: no preview
    EXPECT_TRUE(cam->servesRtsp());
}

TEST(QuadSimulator, StrictModesServeRtspOnlyInTheRtpMode)
{
    SimWorld world;   // with the stream server
    SimCamera* cam = world.addCamera(QStringLiteral("QLT-Strict"), QStringLiteral("strictpw"));
    ASSERT_TRUE(world.serve(QStringLiteral("127.0.151.2"), cam)) << world.lastError().toStdString();
    cam->setStrictStreamModes(true);
    // Opens a new connection for each call and returns the status line only. The waits block this
    // thread without running its event loop, so the simulator has to answer from elsewhere.
    auto describe = [] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.151.2"), 554);
        if (!socket.waitForConnected(3000))
            return QByteArray("no connection");
        socket.write("DESCRIBE rtsp://127.0.151.2:554/live RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n");
        QByteArray reply;
        while (!reply.contains("\r\n") && socket.waitForReadyRead(3000))
            reply += socket.readAll();
        return reply.left(reply.indexOf("\r\n"));
    };
    EXPECT_EQ(describe(), QByteArray("RTSP/1.0 200 OK"));
    // A login for JPEG previews switches the camera's stream mode.
    QTcpSocket http;
    http.connectToHost(QStringLiteral("127.0.151.2"), 80);
    ASSERT_TRUE(http.waitForConnected(3000));
    // Content-Length must match the body: "password=" is 9 characters and "strictpw" 8, which
    // makes 17.
    http.write("POST /CGI/CameraLogin?Device=Mobile&Stream=HTTP_JPEG_WQVGA HTTP/1.1\r\nHost: x\r\n"
               "Content-Length: 17\r\nConnection: close\r\n\r\npassword=strictpw");
    while (http.state() == QAbstractSocket::ConnectedState && http.waitForReadyRead(3000))
        http.readAll();
    ASSERT_EQ(cam->streamType(), QStringLiteral("HTTP_JPEG_WQVGA"));
    EXPECT_EQ(describe(), QByteArray("RTSP/1.0 503 Service Unavailable"));
    EXPECT_FALSE(cam->servesRtsp());
}
