// The live stream's picture handling, fed with real H.264 from the
// simulator's encoder in hand-made RTP datagrams: which pictures are handed
// out under the drop rules and when, sequence wrap-around, restarts, and what
// the unit sinks get (everything that arrived, from the first key picture on).
#include "LiveStream.h"
#include "Log.h"
#include "RtpPacket.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "SimRtp.h"
#include "TestUtil.h"

#include <QCoreApplication>
#include <QSet>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>

namespace {

using simrtp::mediaLoop;
using simrtp::Picture;
using simrtp::pictures;
using simrtp::rtpDatagram;

RtpPacket audioPacket(int seq)
{
    RtpPacketParser parser;
    const auto loop = mediaLoop();
    return parser.parseRtpPacket(
        rtpDatagram(97, true, quint16(seq), quint32(seq * 1024), loop->audio[size_t(seq) % loop->audio.size()]));
}

class LiveStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediaLoop()) << "no H.264 encoder";
        s.onPicture = [this](const QImage& picture) {
            ASSERT_FALSE(picture.isNull());
            ++shownCount;
        };
        s.beginStream();   // as after start, without a connection
    }

    // Feeds the pictures in order, each packet decoded before the next;
    // result[i] tells whether picture i was handed out (decided at its marker or, at the latest, when the next
    // picture began; the last picture is left out).
    std::vector<bool> feed(const QList<Picture>& pics)
    {
        QSet<quint32> shownStamps;
        for (const Picture& pic : pics) {
            for (const RtpPacket& p : pic) {
                const int before = shownCount;
                s.didReceiveRtp(p);
                s.finishDecoding();
                if (shownCount != before)
                    shownStamps.insert(s.assembler().lastDecidedTimeStamp());
            }
        }
        std::vector<bool> shown;
        for (int i = 0; i + 1 < pics.size(); ++i)
            shown.push_back(shownStamps.contains(pics[i].first().timeStamp));
        return shown;
    }

    LiveStream s;
    int shownCount = 0;
};

struct DropCase {
    const char* name;
    int first;
    int last;
    int startSeq;
    int expectedSeq;   // the controller's expectation before the first packet
    std::function<void(QList<Picture>&)> damage;
    std::function<bool(int frame)> shown;   // by frame number of the loop
};

// Frames 0, 30 and 60 of the loop are key pictures.
const std::vector<DropCase>& dropCases()
{
    static const std::vector<DropCase> cases = {
        {"clean stream from a key picture", 0, 5, 0, 0, nullptr, [](int) { return true; }},
        {"nothing before the first key picture", 25, 33, 0, 0, nullptr, [](int f) { return f >= 30; }},
        {"first packet not numbered 0 counts as loss", 0, 3, 7, 0, nullptr, [](int) { return false; }},
        {"sequence wrap 65535 to 0 is no loss", 0, 6, 65533, 65533, nullptr, [](int) { return true; }},
        {"a lost non-key picture drops the rest until the next key", 0, 33, 0, 0,
         [](QList<Picture>& p) { p.removeAt(5); },   // frame 5 vanishes: frame 6 shows the gap
         [](int f) { return f < 5 || f >= 30; }},
        {"a loss inside a key picture drops it and what follows", 0, 62, 0, 0,
         [](QList<Picture>& p) { p[30].removeAt(1); }, [](int f) { return f < 30 || f >= 60; }},
        {"a key picture without its end marker is dropped, and so are the next", 0, 62, 0, 0,
         [](QList<Picture>& p) { p[30].last().end = 0; }, [](int f) { return f < 30 || f >= 60; }},
    };
    return cases;
}

class DropRules : public LiveStreamTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DropRules, OnlyUndamagedPicturesAfterAWholeKeyPictureAreShown)
{
    const DropCase& dc = dropCases()[GetParam()];
    SCOPED_TRACE(dc.name);
    QList<Picture> pics = pictures(dc.first, dc.last, dc.startSeq);
    if (dc.damage)
        dc.damage(pics);
    s.assembler().nextVideoSeq = dc.expectedSeq;
    // Removing a frame shortens the list; the expectation is by frame number.
    std::vector<bool> expected;
    for (const Picture& p : pics.mid(0, pics.size() - 1))
        expected.push_back(dc.shown(int(p.first().timeStamp / 3000)));
    EXPECT_EQ(feed(pics), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DropRules, ::testing::Range(size_t(0), dropCases().size()));

// When each picture reaches the screen: a packet list made from the loop's
// pictures (frame numbers f), then changed by the case. The view's changes
// are written as "<f><e|s|m>": after the last (e), first (s) or a middle (m)
// packet of frame f.
struct MarkerCase {
    const char* name;
    int first;
    int last;
    int startSeq;
    std::function<void(QList<Picture>&)> change;
    QString shownAt;
};

const std::vector<MarkerCase>& markerCases()
{
    // Frame 0 is a key picture (parameter sets and fragments), 1-3 are
    // ordinary ones (1 is one packet, 2 and 3 two); 30 and 60 are the next
    // key pictures.
    static const std::vector<MarkerCase> cases = {
        {"marker present: shown at its own last packet", 0, 3, 0, nullptr, "0e 1e 2e 3e"},
        {"marker lost on an ordinary picture: shown with the next picture's first packet", 0, 3, 0,
         [](QList<Picture>& p) { p[1].last().end = 0; }, "0e 2s 2e 3e"},
        // Frame 29 shows the sender marks its pictures (it is not shown:
        // nothing before the first key picture).
        {"marker lost on a key picture: dropped with what follows until the next whole key picture", 29, 60, 0,
         [](QList<Picture>& p) { p[1].last().end = 0; }, "60e"},
        // Frame 1 is one packet: with its copy behind it, it shows at its
        // first packet ("1s") and the copy changes nothing.
        {"the stream's first key picture loses its marker packet: dropped until the next key picture", 0, 30, 0,
         [](QList<Picture>& p) { p[0].removeLast(); }, "30e"},
        {"duplicated marker packet: shown once, the next picture still shows", 0, 3, 0,
         [](QList<Picture>& p) { p[1].append(p[1].last()); }, "0e 1s 2e 3e"},
        {"sequence wrap 65535 to 0 inside a picture", 0, 3, 65534, nullptr, "0e 1e 2e 3e"},
        {"a sender that never sets the marker: one picture later", 0, 3, 0,
         [](QList<Picture>& p) {
             for (Picture& pic : p)
                 for (RtpPacket& k : pic)
                     k.end = 0;
         },
         "1e 2s 3s"},   // frame 1 is one packet
    };
    return cases;
}

class MarkerCompletion : public LiveStreamTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MarkerCompletion, PicturesAreShownAsSoonAsTheyAreWhole)
{
    const MarkerCase& mc = markerCases()[GetParam()];
    SCOPED_TRACE(mc.name);
    QList<Picture> pics = pictures(mc.first, mc.last, mc.startSeq);
    if (mc.change)
        mc.change(pics);
    s.assembler().nextVideoSeq = mc.startSeq;
    QStringList events;
    qint64 key = shownCount;
    for (const Picture& pic : pics) {
        const int frame = int(pic.first().timeStamp / 3000);
        for (int k = 0; k < pic.size(); ++k) {
            s.didReceiveRtp(pic[k]);
            s.finishDecoding();
            const qint64 now = shownCount;
            if (now == key)
                continue;
            key = now;
            const char* where = k + 1 == pic.size() ? "e" : (k == 0 ? "s" : "m");
            events << QString::number(frame) + QLatin1String(where);
        }
    }
    EXPECT_EQ(events.join(QLatin1Char(' ')), mc.shownAt);
    // Every picture is decided once: passed and dropped add up to the
    // pictures that were complete or ended by a later one.
    EXPECT_LE(s.assembler().picturesPassed + s.assembler().picturesDropped, quint64(pics.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, MarkerCompletion, ::testing::Range(size_t(0), markerCases().size()));

TEST_F(LiveStreamTest, ALatePacketOfADecidedPictureIsNotUsed)
{
    // Frame 1's first packet arrives again after frame 1 was shown at its
    // marker: it starts no picture of its own (which would end dropped and
    // stop the pictures until the next key picture) and costs no sequence.
    const QList<Picture> pics = pictures(0, 3, 0);
    for (int i = 0; i < 2; ++i)
        for (const RtpPacket& p : pics[i])
            s.didReceiveRtp(p);
    const quint64 passed = s.assembler().picturesPassed;
    s.didReceiveRtp(pics[1].first());
    for (int i = 2; i < 4; ++i)
        for (const RtpPacket& p : pics[i])
            s.didReceiveRtp(p);
    EXPECT_EQ(s.assembler().picturesPassed, passed + 2);
    EXPECT_EQ(s.assembler().picturesDropped, 0u);
    EXPECT_EQ(s.assembler().packetsLost, 0u);
    EXPECT_EQ(s.assembler().packetsLate, 1u);
}

TEST_F(LiveStreamTest, SequenceWrapIsNotLoggedAsLoss)
{
    LogCapture log;
    s.assembler().nextVideoSeq = 65534;
    feed(pictures(0, 2, 65534));
    EXPECT_EQ(log.count(QStringLiteral("didReceiveRtp-lost package")), 0);
    EXPECT_FALSE(s.assembler().hasLostPackage);
}

TEST_F(LiveStreamTest, RestartedStreamResumesOnlyAtAWholeKeyPicture)
{
    // A first stream showed pictures; the next one starts mid-loop with a
    // sequence number other than 0, so its first picture is a loss and
    // nothing shows before its next key picture.
    feed(pictures(0, 3, 0));
    ASSERT_TRUE(s.assembler().bIsIframeEverAppear);
    s.beginStream();   // what a restart does
    const auto shown = feed(pictures(20, 32, 400));
    std::vector<bool> expected;
    for (int f = 20; f < 32; ++f)
        expected.push_back(f >= 30);
    EXPECT_EQ(shown, expected);
}

TEST_F(LiveStreamTest, NothingDecodedForAStreamIsHandedOutOnceItIsStoppedOrRestarted)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "stop");
        LiveStream live;
        int shown = 0;
        live.onPicture = [&](const QImage&) { ++shown; };
        // The sound goes to its hook on the decoding thread; the first call
        // holds it there until the stream is being stopped.
        const std::thread::id owner = std::this_thread::get_id();
        std::binary_semaphore entered{0};
        std::atomic<int> calls{0};
        std::atomic<int> callsAfterEnd{0};
        std::atomic<bool> onOwnersThread{false};
        std::atomic<bool> ended{false};
        live.soundOnDecodingThread = true;
        live.onSound = [&](const QByteArray&) {
            if (ended)
                ++callsAfterEnd;
            if (std::this_thread::get_id() == owner)
                onOwnersThread = true;
            if (calls++ == 0) {
                entered.release();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
        live.beginStream();
        for (const Picture& pic : pictures(0, 4, 0))
            for (const RtpPacket& p : pic)
                live.didReceiveRtp(p);
        for (int seq = 0; seq < 10; ++seq)
            live.didReceiveRtp(audioPacket(seq));
        // Work is done in order: the pictures are decoded and wait for the
        // owner's thread, which has not turned its event loop.
        entered.acquire();
        if (restart)
            live.beginStream();
        else
            live.stop();
        ended = true;
        live.finishDecoding();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(callsAfterEnd.load(), 0);
        EXPECT_FALSE(onOwnersThread.load());
        if (restart) {
            // The new stream's own pictures show.
            for (const Picture& pic : pictures(0, 1, 0))
                for (const RtpPacket& p : pic)
                    live.didReceiveRtp(p);
            live.finishDecoding();
            EXPECT_EQ(shown, 2);
        }
        live.stop();
    }
}

TEST_F(LiveStreamTest, PicturesComeBackToTheOwnersThreadInOrderWithTheirArrivalTimes)
{
    // As the RTSP client hands them on: without draining, the owner's
    // event loop gets them.
    std::vector<qint64> ends;
    std::vector<qint64> lastPackets;
    const std::thread::id owner = std::this_thread::get_id();
    bool offThread = false;
    s.onPicture = [&](const QImage& picture) {
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        offThread |= std::this_thread::get_id() != owner;
        ends.push_back(s.pictureLastPacketNs());
    };
    const QList<Picture> pics = pictures(0, 5, 0);
    qint64 t = 1'000'000'000;
    for (const Picture& pic : pics) {
        for (RtpPacket p : pic) {
            p.arrivalNs = t += 1000;
            s.didReceiveRtp(p);
        }
        lastPackets.push_back(t);
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return ends.size() == size_t(pics.size()); }, 5000));
    EXPECT_EQ(ends, lastPackets);
    EXPECT_FALSE(offThread);
    EXPECT_EQ(s.counters().picturesDecoded, quint64(pics.size()));
}

// A sink that writes down what it was given, in order: "start", "end",
// "v<frame>[k][d]" (k: key, d: damaged), "a<seq>".
class RecordingSink final : public StreamUnitSink {
public:
    void streamStarted() override { events << QStringLiteral("start"); }
    void streamEnded() override { events << QStringLiteral("end"); }
    void videoUnit(const VideoUnit& u) override
    {
        events << QStringLiteral("v%1%2%3")
                      .arg(u.rtpTime / 3000)
                      .arg(u.key ? QStringLiteral("k") : QString())
                      .arg(u.damaged ? QStringLiteral("d") : QString());
        bytes += u.annexB.size();
        if (onVideo)
            onVideo();
    }
    void audioUnit(const AudioUnit& u) override { events << QStringLiteral("a%1").arg(u.rtpTime / 1024); }
    QString videoEvents() const
    {
        QStringList v;
        for (const QString& e : events)
            if (e.startsWith(QLatin1Char('v')))
                v << e;
        return v.join(QLatin1Char(' '));
    }

    QStringList events;
    qint64 bytes = 0;
    std::function<void()> onVideo;
};

struct UnitCase {
    const char* name;
    int first;
    int last;
    std::function<void(QList<Picture>&)> change;
    QString units;   // the video units the sink got
};

TEST_F(LiveStreamTest, SinksGetWhatArrivedFromTheFirstWholeKeyPictureOnDamagedOrNot)
{
    // Frames 30 and 60 are key pictures; frames 2 and 3 have two packets.
    const UnitCase cases[] = {
        {"nothing before the first key picture", 28, 33, nullptr, "v30k v31 v32 v33"},
        {"a lost packet marks its picture and the rest still come (the decoder drops them)", 0, 4,
         [](QList<Picture>& p) { p[2].removeFirst(); }, "v0k v1 v2d v3 v4"},
        {"a picture lost whole marks the next one", 30, 34, [](QList<Picture>& p) { p.removeAt(2); },
         "v30k v31 v33d v34"},
        {"a lost end marker on a key picture marks it damaged", 0, 32, [](QList<Picture>& p) { p[30].last().end = 0; },
         [] {
             QStringList v;
             for (int f = 0; f <= 32; ++f)
                 v << (f == 0    ? QStringLiteral("v0k")
                       : f == 30 ? QStringLiteral("v30kd")
                                 : QStringLiteral("v%1").arg(f));
             return v.join(QLatin1Char(' '));
         }()},
        {"a damaged first key picture does not start the units", 30, 61, [](QList<Picture>& p) { p[0].removeAt(1); },
         "v60k v61"},
    };
    for (const UnitCase& uc : cases) {
        SCOPED_TRACE(uc.name);
        LiveStream live;
        RecordingSink sink;
        live.addUnitSink(&sink);
        live.beginStream();
        QList<Picture> pics = pictures(uc.first, uc.last, 0);
        if (uc.change)
            uc.change(pics);
        int shown = 0;
        live.onPicture = [&](const QImage&) { ++shown; };
        for (const Picture& pic : pics)
            for (const RtpPacket& p : pic)
                live.didReceiveRtp(p);
        EXPECT_EQ(sink.videoEvents().toStdString(), uc.units.toStdString());
        live.removeUnitSink(&sink);
    }
}

TEST_F(LiveStreamTest, SinksHearOfEachStartAndTheStopAndALateSinkStartsAtAKeyPicture)
{
    LiveStream live;
    RecordingSink early;
    live.addUnitSink(&early);
    live.beginStream();
    const QList<Picture> pics = pictures(0, 34, 0);
    for (int i = 0; i < 3; ++i)
        for (const RtpPacket& p : pics[i])
            live.didReceiveRtp(p);
    live.didReceiveRtp(audioPacket(0));

    // Added mid-stream: its first unit is the next key picture, and sound
    // waits for it too.
    RecordingSink late;
    live.addUnitSink(&late);
    live.didReceiveRtp(audioPacket(1));
    for (int i = 3; i < 31; ++i)
        for (const RtpPacket& p : pics[i])
            live.didReceiveRtp(p);
    live.didReceiveRtp(audioPacket(2));
    EXPECT_EQ(late.events.mid(0, 3), (QStringList{"start", "v30k", "a2"}));
    EXPECT_EQ(early.events.mid(0, 5), (QStringList{"start", "v0k", "v1", "v2", "a0"}));

    // A restart: every sink hears of it; times start over.
    live.beginStream();
    EXPECT_EQ(early.events.last(), QStringLiteral("start"));
    EXPECT_EQ(late.events.last(), QStringLiteral("start"));
    live.stop();
    EXPECT_EQ(early.events.last(), QStringLiteral("end"));
    EXPECT_EQ(late.events.last(), QStringLiteral("end"));
    // Nothing after the stop.
    const int before = int(early.events.size());
    for (const RtpPacket& p : pics[31])
        live.didReceiveRtp(p);
    EXPECT_EQ(early.events.size(), before);
    live.removeUnitSink(&early);
    live.removeUnitSink(&late);
}

TEST_F(LiveStreamTest, ARemovedSinkIsNeverCalledAfterRemoveReturns)
{
    LiveStream live;
    RecordingSink sink;
    std::counting_semaphore<1024> entered{0};
    std::atomic<bool> inCall{false};
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemove{0};
    sink.onVideo = [&] {
        if (removed)
            ++callsAfterRemove;
        inCall = true;
        entered.release();
        // Long enough that the removal below, from another thread, arrives
        // while this call is under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inCall = false;
    };
    live.addUnitSink(&sink);
    live.beginStream();
    std::atomic<bool> removeSawCallUnderWay{false};
    std::thread remover([&] {
        entered.acquire();
        live.removeUnitSink(&sink);
        removeSawCallUnderWay = inCall.load();
        removed = true;
    });
    const QList<Picture> pics = pictures(0, 6, 0);
    for (const Picture& pic : pics)
        for (const RtpPacket& p : pic)
            live.didReceiveRtp(p);
    remover.join();
    const QList<Picture> more = pictures(7, 9, 0);
    for (const Picture& pic : more)
        for (const RtpPacket& p : pic)
            live.didReceiveRtp(p);
    EXPECT_FALSE(removeSawCallUnderWay.load()) << "remove returned while the sink was still being called";
    EXPECT_EQ(callsAfterRemove.load(), 0);
}

TEST_F(LiveStreamTest, ASinkMayRemoveItselfFromItsOwnCall)
{
    RecordingSink sink, other;   // outlive the stream they are added to
    LiveStream live;
    sink.onVideo = [&] { live.removeUnitSink(&sink); };
    live.addUnitSink(&sink);
    live.addUnitSink(&other);
    live.beginStream();
    for (const Picture& pic : pictures(0, 4, 0))
        for (const RtpPacket& p : pic)
            live.didReceiveRtp(p);
    EXPECT_EQ(sink.videoEvents().toStdString(), "v0k");
    EXPECT_EQ(other.videoEvents().toStdString(), "v0k v1 v2 v3 v4");
}
}
