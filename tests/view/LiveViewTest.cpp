// The live view's picture handling, fed with real H.264 from the simulator's
// encoder in hand-made RTP datagrams: which pictures reach the screen under
// the drop rules, sequence wrap-around and the sound hand-over.
#include "AudioDecoder.h"
#include "DaxopenALsound.h"
#include "KorvexAppDelegate.h"
#include "Log.h"
#include "PictureView.h"
#include "RtpPacket.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "TestUtil.h"
#include "VideoDecoder.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSet>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>

namespace {

std::shared_ptr<const SimMediaLoop> mediaLoop()
{
    static const auto loop = SimMediaLoop::encode(QStringLiteral("QLT-Unit"));
    return loop;
}

QByteArray rtpDatagram(int pt, bool marker, quint16 seq, quint32 ts, const QByteArray& payload)
{
    QByteArray d(12, '\0');
    d[0] = char(0x80);
    d[1] = char((marker ? 0x80 : 0) | pt);
    qToBigEndian<quint16>(seq, d.data() + 2);
    qToBigEndian<quint32>(ts, d.data() + 4);
    qToBigEndian<quint32>(0x1234, d.data() + 8);
    return d + payload;
}

// One picture's packets as the RTSP client hands them on.
using Picture = QList<RtpPacket>;

// Pictures [first, last] of the simulator's loop with consecutive sequence
// numbers from startSeq, parsed by the stream library's own parser.
QList<Picture> pictures(int first, int last, int startSeq)
{
    const auto loop = mediaLoop();
    RtpPacketParser parser;
    QList<Picture> out;
    int seq = startSeq;
    for (int i = first; i <= last; ++i) {
        const auto& frame = loop->video[size_t(i) % loop->video.size()];
        Picture p;
        for (size_t k = 0; k < frame.payloads.size(); ++k) {
            const bool marker = k + 1 == frame.payloads.size();
            p.append(
                parser.parseRtpPacket(rtpDatagram(96, marker, quint16(seq), quint32(i * 3000), frame.payloads[k])));
            seq = (seq + 1) % 65536;
        }
        out.append(p);
    }
    return out;
}

class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediaLoop()) << "no H.264 encoder";
        KorvexAppDelegate::Dependencies deps;
        deps.quit = [] {};
        c = std::make_unique<KorvexAppDelegate>(deps);
        c->decoder = std::make_unique<VideoDecoder>(0, 0, 1, 1, QByteArray());
        c->isRtspStart = true;   // as after playWithUrl, without a connection
        c->isUpdateRtspImg = true;
    }

    // Feeds the pictures in order; result[i] tells whether picture i reached
    // the screen (decided at its marker or, at the latest, when the next
    // picture began; the last picture is left out).
    std::vector<bool> feed(const QList<Picture>& pics)
    {
        QSet<quint32> shownStamps;
        for (const Picture& pic : pics) {
            for (const RtpPacket& p : pic) {
                const qint64 key = c->displayView->image().cacheKey();
                c->didReceiveRtp(p);
                if (c->displayView->image().cacheKey() != key && !c->displayView->image().isNull())
                    shownStamps.insert(c->pictures.lastDecidedTimeStamp());
            }
        }
        std::vector<bool> shown;
        for (int i = 0; i + 1 < pics.size(); ++i)
            shown.push_back(shownStamps.contains(pics[i].first().timeStamp));
        return shown;
    }

    std::unique_ptr<KorvexAppDelegate> c;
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

class DropRules : public LiveViewTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DropRules, OnlyUndamagedPicturesAfterAWholeKeyPictureAreShown)
{
    const DropCase& dc = dropCases()[GetParam()];
    SCOPED_TRACE(dc.name);
    QList<Picture> pics = pictures(dc.first, dc.last, dc.startSeq);
    if (dc.damage)
        dc.damage(pics);
    c->pictures.nextVideoSeq = dc.expectedSeq;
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

class MarkerCompletion : public LiveViewTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MarkerCompletion, PicturesAreShownAsSoonAsTheyAreWhole)
{
    const MarkerCase& mc = markerCases()[GetParam()];
    SCOPED_TRACE(mc.name);
    QList<Picture> pics = pictures(mc.first, mc.last, mc.startSeq);
    if (mc.change)
        mc.change(pics);
    c->pictures.nextVideoSeq = mc.startSeq;
    QStringList events;
    qint64 key = c->displayView->image().cacheKey();
    for (const Picture& pic : pics) {
        const int frame = int(pic.first().timeStamp / 3000);
        for (int k = 0; k < pic.size(); ++k) {
            c->didReceiveRtp(pic[k]);
            const qint64 now = c->displayView->image().cacheKey();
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
    EXPECT_LE(c->pictures.picturesPassed + c->pictures.picturesDropped, quint64(pics.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, MarkerCompletion, ::testing::Range(size_t(0), markerCases().size()));

TEST_F(LiveViewTest, ALatePacketOfADecidedPictureIsNotUsed)
{
    // Frame 1's first packet arrives again after frame 1 was shown at its
    // marker: it starts no picture of its own (which would end dropped and
    // stop the pictures until the next key picture) and costs no sequence.
    const QList<Picture> pics = pictures(0, 3, 0);
    for (int i = 0; i < 2; ++i)
        for (const RtpPacket& p : pics[i])
            c->didReceiveRtp(p);
    const quint64 passed = c->pictures.picturesPassed;
    c->didReceiveRtp(pics[1].first());
    for (int i = 2; i < 4; ++i)
        for (const RtpPacket& p : pics[i])
            c->didReceiveRtp(p);
    EXPECT_EQ(c->pictures.picturesPassed, passed + 2);
    EXPECT_EQ(c->pictures.picturesDropped, 0u);
    EXPECT_EQ(c->pictures.packetsLost, 0u);
    EXPECT_EQ(c->pictures.packetsLate, 1u);
}

TEST_F(LiveViewTest, SequenceWrapIsNotLoggedAsLoss)
{
    LogCapture log;
    c->pictures.nextVideoSeq = 65534;
    feed(pictures(0, 2, 65534));
    EXPECT_EQ(log.count(QStringLiteral("didReceiveRtp-lost package")), 0);
    EXPECT_FALSE(c->pictures.hasLostPackage);
}

TEST_F(LiveViewTest, RestartedStreamResumesOnlyAtAWholeKeyPicture)
{
    // A first stream showed pictures; the next one starts mid-loop with a
    // sequence number other than 0, so its first picture is a loss and
    // nothing shows before its next key picture.
    feed(pictures(0, 3, 0));
    ASSERT_TRUE(c->pictures.bIsIframeEverAppear);
    c->pictures.nextVideoSeq = 0;   // what playWithUrl resets
    const auto shown = feed(pictures(20, 32, 400));
    std::vector<bool> expected;
    for (int f = 20; f < 32; ++f)
        expected.push_back(f >= 30);
    EXPECT_EQ(shown, expected);
}

TEST_F(LiveViewTest, NextVisitShowsNothingBeforeAWholeKeyPictureOfItsOwnStream)
{
    // The visit ends while a picture is still being received.
    const QList<Picture> old = pictures(0, 3, 0);
    feed(old.mid(0, 3));
    c->didReceiveRtp(old[3].first());
    ASSERT_FALSE(c->displayView->image().isNull());
    c->stopStreaming();

    // The next visit's stream numbers from 0 and begins with ordinary
    // pictures; frame 30 is its first key picture.
    c->playWithUrl(QString());
    const QList<Picture> fresh = pictures(20, 30, 0);
    for (int i = 0; i + 1 < fresh.size(); ++i) {
        for (const RtpPacket& p : fresh[i]) {
            c->didReceiveRtp(p);
            ASSERT_TRUE(c->displayView->image().isNull()) << "at frame " << 20 + i;
            ASSERT_FALSE(c->isStreaming) << "at frame " << 20 + i;
        }
    }
    for (const RtpPacket& p : fresh.last())   // frame 30, whole at its marker
        c->didReceiveRtp(p);
    EXPECT_FALSE(c->displayView->image().isNull());
    EXPECT_TRUE(c->isStreaming);
    c->stopStreaming();
}

TEST_F(LiveViewTest, ControlsWaitForTheStreamingCheckOfTheCurrentVisit)
{
    auto anyControlEnabled = [&] {
        for (const QPushButton* b : {c->BtnZoomIn, c->BtnZoomOut, c->BtnCamera, c->BtnVideo}) {
            if (b->isEnabled())
                return true;
        }
        return false;
    };
    // Visits start the stream here (the page switch calls checkVideoMode).
    c->isRtspStart = false;

    // A visit long enough for its check to count three seconds without a
    // picture, then the page is left.
    c->checkVideoMode();
    ASSERT_FALSE(anyControlEnabled());
    testutil::spin(3200);
    c->stopStreaming();

    // The next visit's stream shows pictures at once; the controls wait for
    // this visit's check to have seen more than 3 s of it.
    c->checkVideoMode();
    QElapsedTimer visit;
    visit.start();
    feed(pictures(0, 3, 0));
    ASSERT_TRUE(c->isStreaming);
    ASSERT_TRUE(testutil::waitUntil(anyControlEnabled, 10000));
    EXPECT_GT(visit.elapsed(), 3000);
    c->stopStreaming();
}

TEST_F(LiveViewTest, DecodedPicturesAreDiscardedWhileAPhotoIsTaken)
{
    const QList<Picture> pics = pictures(0, 8, 0);
    feed(pics.mid(0, 3));
    const qint64 frozen = c->displayView->image().cacheKey();
    ASSERT_FALSE(c->displayView->image().isNull());
    c->bPhotoing = true;
    feed(pics.mid(3, 3));
    EXPECT_EQ(c->displayView->image().cacheKey(), frozen);
    EXPECT_TRUE(c->imageList.isEmpty());
    c->bPhotoing = false;
    feed(pics.mid(6));
    EXPECT_NE(c->displayView->image().cacheKey(), frozen);
}

TEST_F(LiveViewTest, PacketsAfterStopAreIgnored)
{
    const QList<Picture> pics = pictures(0, 5, 0);
    feed(pics.mid(0, 3));
    c->isRtspStart = false;
    const qint64 before = c->displayView->image().cacheKey();
    const int seq = c->pictures.nextVideoSeq;
    feed(pics.mid(3));
    EXPECT_EQ(c->displayView->image().cacheKey(), before);
    EXPECT_EQ(c->pictures.nextVideoSeq, seq);
}

TEST_F(LiveViewTest, AudioGapIsLoggedAndSoundIsHandedOverOneAtATime)
{
    c->audioDecoder = std::make_unique<AudioDecoder>();
    c->mySound = std::make_unique<DaxopenALsound>();
    c->mySound->initOpenAL();
    if (!c->mySound->isOpen())
        GTEST_SKIP() << "no OpenAL device";

    // A hand-over is still queued or running: these samples are dropped.
    const QByteArray pcm(4096, '\1');
    c->m_audioBusy = true;
    c->playAudio2(pcm);
    c->soundWorker.waitForIdle();
    EXPECT_EQ(c->soundHandedOver.load(), 0u);
    EXPECT_EQ(c->mySound->queuedBuffers(), 0);
    c->m_audioBusy = false;
    c->playAudio2(pcm);
    c->soundWorker.waitForIdle();
    EXPECT_EQ(c->soundHandedOver.load(), 1u);
    EXPECT_EQ(c->mySound->queuedBuffers(), 1);
    EXPECT_FALSE(c->m_audioBusy.load());

    // Real AAC frames through didReceiveRtp, with a gap in the numbering;
    // each arrives after the previous hand-over ended, so none is dropped.
    LogCapture log;
    const auto loop = mediaLoop();
    RtpPacketParser parser;
    c->nextAudioSeq = 0;
    for (int seq : {0, 1, 5, 6}) {
        c->didReceiveRtp(
            parser.parseRtpPacket(rtpDatagram(97, true, quint16(seq), quint32(seq * 1024), loop->audio[size_t(seq)])));
        c->soundWorker.waitForIdle();
    }
    EXPECT_EQ(log.count(QStringLiteral("Audio-lost package(seq=5, exp=2)")), 1);
    EXPECT_EQ(c->nextAudioSeq, 7);
    EXPECT_EQ(c->soundHandedOver.load(), 5u);
    c->stopStreaming();
}

TEST_F(LiveViewTest, SoundArrivingDuringAHandOverIsDroppedAndStopWaitsForQueuedHandOvers)
{
    c->audioDecoder = std::make_unique<AudioDecoder>();
    const auto loop = mediaLoop();
    RtpPacketParser parser;
    auto audio = [&](int seq) {
        c->didReceiveRtp(
            parser.parseRtpPacket(rtpDatagram(97, true, quint16(seq), quint32(seq * 1024), loop->audio[size_t(seq)])));
    };

    // Something slow occupies the sound worker, as a long hand-over would.
    std::binary_semaphore gate{0};
    std::atomic<bool> slowEnded{false};
    c->soundWorker.post([&] {
        gate.acquire();
        slowEnded = true;
    });
    audio(0);   // accepted: queued behind it
    audio(1);   // the hand-over is pending: dropped
    audio(2);
    EXPECT_TRUE(c->m_audioBusy.load());
    EXPECT_EQ(c->soundHandedOver.load(), 0u);

    // Released only later, from elsewhere: stopStreaming has to wait for it
    // and for the hand-over queued behind it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.release();
    });
    c->stopStreaming();
    EXPECT_TRUE(slowEnded.load());
    EXPECT_EQ(c->soundHandedOver.load(), 1u);
    EXPECT_FALSE(c->m_audioBusy.load());
    releaser.join();

    // Sound after the stop is not handed over.
    audio(3);
    c->soundWorker.waitForIdle();
    EXPECT_EQ(c->soundHandedOver.load(), 1u);
}

TEST(Durations, ShownAsHoursMinutesSeconds)
{
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {3725, "01:02:05"}, {0, "00:00:00"},    {-1, "00:00:00"},   {-3725, "00:00:00"},  {59, "00:00:59"},
        {60, "00:01:00"},   {3599, "00:59:59"}, {3600, "01:00:00"}, {359999, "99:59:59"}, {360000, "100:00:00"},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(KorvexAppDelegate::durationText(tc.seconds), QString::fromLatin1(tc.text)) << tc.seconds;
}

}
