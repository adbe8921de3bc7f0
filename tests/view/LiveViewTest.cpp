// The live view's side of the stream, fed with real H.264 from the
// simulator's encoder in hand-made RTP datagrams: a new visit, a photo
// holding the picture, packets after the stop and the sound hand-over. The
// drop rules and their timing are the stream library's tests.
#include "DaxopenALsound.h"
#include "KorvexAppDelegate.h"
#include "LiveStream.h"
#include "Log.h"
#include "PictureView.h"
#include "RtpPacket.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "SimRtp.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSet>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>

namespace {

using simrtp::mediaLoop;
using simrtp::Picture;
using simrtp::pictures;
using simrtp::rtpDatagram;

class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mediaLoop()) << "no H.264 encoder";
        KorvexAppDelegate::Dependencies deps;
        deps.quit = [] {};
        c = std::make_unique<KorvexAppDelegate>(deps);
        // As after playWithUrl, without a connection.
        c->isRtspStart = true;
        c->liveStream->beginStream();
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
                receive(p);
                if (c->displayView->image().cacheKey() != key && !c->displayView->image().isNull())
                    shownStamps.insert(c->liveStream->assembler().lastDecidedTimeStamp());
            }
        }
        std::vector<bool> shown;
        for (int i = 0; i + 1 < pics.size(); ++i)
            shown.push_back(shownStamps.contains(pics[i].first().timeStamp));
        return shown;
    }

    // One packet, and whatever it completed decoded and handed out.
    void receive(const RtpPacket& p)
    {
        c->didReceiveRtp(p);
        c->liveStream->finishDecoding();
    }

    std::unique_ptr<KorvexAppDelegate> c;
};

TEST_F(LiveViewTest, NextVisitShowsNothingBeforeAWholeKeyPictureOfItsOwnStream)
{
    // The visit ends while a picture is still being received.
    const QList<Picture> old = pictures(0, 3, 0);
    feed(old.mid(0, 3));
    receive(old[3].first());
    ASSERT_FALSE(c->displayView->image().isNull());
    c->stopStreaming();

    // The next visit's stream numbers from 0 and begins with ordinary
    // pictures; frame 30 is its first key picture.
    c->playWithUrl(QString());
    const QList<Picture> fresh = pictures(20, 30, 0);
    for (int i = 0; i + 1 < fresh.size(); ++i) {
        for (const RtpPacket& p : fresh[i]) {
            receive(p);
            ASSERT_TRUE(c->displayView->image().isNull()) << "at frame " << 20 + i;
            ASSERT_FALSE(c->isStreaming) << "at frame " << 20 + i;
        }
    }
    for (const RtpPacket& p : fresh.last())   // frame 30, whole at its marker
        receive(p);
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
    c->liveStream->stop();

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
    ASSERT_FALSE(c->displayView->image().isNull());
    c->stopStreaming();
    const int seq = c->liveStream->assembler().nextVideoSeq;
    feed(pics.mid(3));
    EXPECT_TRUE(c->displayView->image().isNull());
    EXPECT_FALSE(c->isStreaming);
    EXPECT_EQ(c->liveStream->assembler().nextVideoSeq, seq);
}

TEST_F(LiveViewTest, AudioGapIsLoggedAndSoundIsHandedOverOneAtATime)
{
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
    c->liveStream->setNextAudioSeq(0);
    for (int seq : {0, 1, 5, 6}) {
        receive(
            parser.parseRtpPacket(rtpDatagram(97, true, quint16(seq), quint32(seq * 1024), loop->audio[size_t(seq)])));
        c->soundWorker.waitForIdle();
    }
    EXPECT_EQ(log.count(QStringLiteral("Audio-lost package(seq=5, exp=2)")), 1);
    EXPECT_EQ(c->liveStream->nextAudioSeq(), 7);
    EXPECT_EQ(c->soundHandedOver.load(), 5u);
    c->stopStreaming();
}

TEST_F(LiveViewTest, SoundArrivingDuringAHandOverIsDroppedAndStopWaitsForQueuedHandOvers)
{
    const auto loop = mediaLoop();
    RtpPacketParser parser;
    auto audio = [&](int seq) {
        receive(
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

// The view paints the picture as it is when it fits, scaled when it does
// not, and black wherever the picture leaves room (also when there is none).
TEST(PictureViewPaint, PictureWholeAndTheRestBlack)
{
    QImage bars(432, 240, QImage::Format_RGB32);
    for (int x = 0; x < bars.width(); ++x)
        for (int y = 0; y < bars.height(); ++y)
            bars.setPixel(x, y, qRgb(x * 255 / 431, 200, y * 255 / 239));
    const QImage square = bars.copy(0, 0, 240, 240);
    struct Case {
        const char* name;
        QImage image;
        bool proportional;
        QRect picture;   // where it must be, the rest black
    };
    const Case cases[] = {
        {"the stream's own size: copied as is", bars, true, QRect(0, 0, 432, 240)},
        {"another shape, proportional: bars at the sides", square, true, QRect(96, 0, 240, 240)},
        {"another shape, stretched", square, false, QRect(0, 0, 432, 240)},
        {"no picture", QImage(), true, QRect()},
    };
    PictureView view;
    view.resize(432, 240);
    for (const Case& pc : cases) {
        SCOPED_TRACE(pc.name);
        view.setImage(bars);   // something else was there before
        view.setScalesProportionally(pc.proportional);
        view.setImage(pc.image);
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(432, 240));
        for (const QPoint at : {QPoint(2, 120), QPoint(429, 120), QPoint(216, 2), QPoint(216, 237), QPoint(100, 60)}) {
            const QRgb got = shot.pixel(at);
            if (!pc.picture.contains(at)) {
                EXPECT_EQ(got, qRgb(0, 0, 0)) << at.x() << "," << at.y();
                continue;
            }
            // Where the picture's own pixel lands there (within scaling's blur).
            const QPoint src((at.x() - pc.picture.x()) * pc.image.width() / pc.picture.width(),
                             (at.y() - pc.picture.y()) * pc.image.height() / pc.picture.height());
            const QRgb want = pc.image.pixel(src);
            EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                          std::abs(qBlue(got) - qBlue(want)),
                      12)
                << at.x() << "," << at.y();
        }
        if (pc.image.size() == view.size()) {
            EXPECT_EQ(shot, pc.image.convertToFormat(QImage::Format_RGB32));
        }
    }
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
