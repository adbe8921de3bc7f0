// The View page end to end: the controller, offscreen, logged in to a
// simulated camera on loopback that streams real RTSP/RTP, with scripted
// alerts.
#include "AlertPresenter.h"
#include "DaxopenALsound.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "LiveCameraFixture.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "NamedImage.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "RtpPacket.h"
#include "RtspClient.h"
#include "RtspDelegate.h"
#include "SimCamera.h"
#include "SimStreamServer.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>

using testutil::spin;
using testutil::waitUntil;

namespace {

bool showsImage(const QAbstractButton* button, const QString& name)
{
    const QSize s(40, 40);
    return button->icon().pixmap(s).toImage() == NamedImage::icon(name).pixmap(s).toImage();
}

bool showsImage(const QLabel* label, const QString& name)
{
    return label->pixmap().toImage() == NamedImage::pixmap(name).toImage();
}

class ViewPage : public LiveCameraFixture {
protected:
    ViewPage() : LiveCameraFixture(QStringLiteral("QLT-ViewTest")) {}

    static void SetUpTestSuite()
    {
        // This binary's own client ports for RTP.
        if (RtspClient::PORT.load() < 31600)
            RtspClient::PORT = 31600;
    }

    QString nextAddress() override
    {
        static int next = 0;
        return next < 20 ? QStringLiteral("127.0.%1.1").arg(100 + next++) : QString();
    }

    void setModes(const QString& video, const QString& photo)
    {
        QVariantMap s;
        s.insert(QStringLiteral("Sound"), cam->sound());
        s.insert(QStringLiteral("VIDEO_MODE"), video.isEmpty() ? cam->videoMode() : video);
        s.insert(QStringLiteral("PHOTO_MODE"), photo.isEmpty() ? cam->photoMode() : photo);
        ASSERT_TRUE(c->m_CamAccess->SetCameraSettings(s, false, false));
        if (!video.isEmpty()) {
            ASSERT_EQ(cam->videoMode(), video);
        }
        if (!photo.isEmpty()) {
            ASSERT_EQ(cam->photoMode(), photo);
        }
    }

    void openView()
    {
        c->setContentView(c->CameraView);
        started.start();
        c->onFuncSelected(c->BtnViewHD);
    }

    // Logged in, on View, a picture shown and the controls back.
    void streamUntilReady()
    {
        login();
        openView();
        ASSERT_TRUE(waitUntil([&] { return c->isStreaming; }, 20000)) << "no picture";
        ASSERT_TRUE(finishStreamingCheck()) << "controls stay disabled";
    }

    // Records every distinct text of RecordTime while waiting for pred.
    QStringList recordTimesUntil(const std::function<bool()>& pred, int ms)
    {
        QStringList seen;
        waitUntil(
            [&] {
                const QString t = c->RecordTime->text();
                if (seen.isEmpty() || seen.last() != t)
                    seen << t;
                return pred();
            },
            ms);
        return seen;
    }

    QElapsedTimer started;
};

TEST_F(ViewPage, ShowsTheSimulatorsMovingPictureWithSoundAndEnablesControlsAfterThreeSeconds)
{
    // The start-up scan hides the indicator a second after it ended; let that
    // happen first (as for a user), so it cannot hide the View's indicator.
    ASSERT_TRUE(waitUntil([&] { return !c->WiFiList->isHidden(); }, 10000));
    login();
    openView();
    spin(50);
    EXPECT_FALSE(c->BtnCamera->isEnabled());
    EXPECT_FALSE(c->BtnVideo->isEnabled());
    EXPECT_FALSE(c->ScanningIndicator->isHidden());

    ASSERT_TRUE(waitUntil([&] { return c->isStreaming; }, 20000));
    const QImage first = c->displayView->image();
    EXPECT_EQ(first.size(), QSize(432, 240));
    const PaletteMatch m = matchSimulatorPattern(first);
    EXPECT_GT(m.share, 0.75) << "not the simulator's colour bars";
    EXPECT_GE(m.colours, 5);

    ASSERT_TRUE(waitUntil([&] { return c->BtnCamera->isEnabled(); }, 10000));
    EXPECT_GT(started.elapsed(), 3000);
    EXPECT_TRUE(c->BtnVideo->isEnabled());
    EXPECT_TRUE(c->BtnQuardView->isEnabled());
    EXPECT_TRUE(c->ScanningIndicator->isHidden());

    // It moves.
    ASSERT_TRUE(waitUntil([&] { return c->displayView->image() != first; }, 2000));
    // Sound reaches the output.
    EXPECT_TRUE(waitUntil([&] { return c->mySound && c->mySound->queuedBuffers() > 0; }, 3000));

    const QStringList rtsp = stream()->requestLog();
    ASSERT_FALSE(rtsp.isEmpty());
    EXPECT_TRUE(rtsp.first().startsWith(QStringLiteral("OPTIONS ")));
    EXPECT_TRUE(rtsp.last().startsWith(QStringLiteral("PLAY ")));
    EXPECT_EQ(c->CameraID->text(), kSsid);

    // Leaving the page tears the stream down.
    c->onFuncSelected(c->BtnAlbum);
    EXPECT_TRUE(waitUntil([&] { return stream()->playingSessions() == 0; }, 3000));
    EXPECT_TRUE(c->displayView->image().isNull());
    EXPECT_FALSE(c->isStreaming);
}

TEST_F(ViewPage, PhotoFreezesThePictureUntilTheControlsReturn)
{
    streamUntilReady();
    const int photos = int(cam->photos().size());
    c->BtnCamera->click();
    EXPECT_EQ(int(cam->photos().size()), photos + 1);
    EXPECT_TRUE(c->bPhotoing);
    EXPECT_FALSE(c->BtnCamera->isEnabled());
    const qint64 frozen = pictureKey();
    const quint64 sent = stream()->videoPacketsSent();
    ASSERT_TRUE(waitUntil([&] { return stream()->videoPacketsSent() > sent + 20; }, 3000));   // the stream goes on
    EXPECT_EQ(pictureKey(), frozen);

    fireDelayed(2.5);   // the controls' return
    ASSERT_FALSE(c->bPhotoing);
    EXPECT_TRUE(c->BtnCamera->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return pictureKey() != frozen; }, 2000));
}

TEST_F(ViewPage, RecordStartIsConfirmedByTheStatusAndCounts)
{
    streamUntilReady();
    c->BtnVideo->click();
    EXPECT_TRUE(cam->isRecording());
    EXPECT_TRUE(c->bRecord);
    EXPECT_EQ(c->appRecordingTime, 1);
    EXPECT_TRUE(showsImage(c->BtnVideo, QStringLiteral("btn_video_off.png")));

    // The status confirms at its next poll; from there the time counts on
    // its own one-second timer, in real time (this test keeps that wiring).
    const QStringList seen = recordTimesUntil(
        [&] {
            if (c->appRecordingTime == 1 && c->statusPollTimer)
                pollStatusNow();
            return c->RecordTime->text() == QLatin1String("00:00:04");
        },
        8000);
    ASSERT_GE(seen.size(), 3);
    // Before the status confirms, the remaining time is still shown.
    const int firstCount = int(seen.indexOf(QStringLiteral("00:00:02")));
    ASSERT_GE(firstCount, 0) << seen.join(',').toStdString();
    EXPECT_EQ(seen.mid(firstCount), (QStringList{"00:00:02", "00:00:03", "00:00:04"}));
    EXPECT_TRUE(c->BtnVideo->isEnabled());
    EXPECT_FALSE(c->BtnCamera->isEnabled());   // no photo while recording
    EXPECT_FALSE(c->BtnQuardView->isEnabled());

    // Stop: the status loop completes it.
    c->BtnVideo->click();
    EXPECT_FALSE(cam->isRecording());
    EXPECT_TRUE(showsImage(c->BtnVideo, QStringLiteral("btn_video_on.png")));
    ASSERT_TRUE(pollStatusNow());
    ASSERT_TRUE(c->appRecordingTime == 0 && !c->bRecord);
    EXPECT_FALSE(c->BtnCamera->isEnabled());
    fireDelayed(3.0);   // the controls come back 3 s after the stop
    ASSERT_TRUE(c->BtnCamera->isEnabled());
    EXPECT_TRUE(c->RecordingIcon->isHidden() || waitUntil([&] { return c->RecordingIcon->isHidden(); }, 2000));
}

TEST_F(ViewPage, RecordingStartedOnTheCameraShowsThreeSecondsAndTheStopButton)
{
    streamUntilReady();
    // Another client of the same camera starts recording; this view did not ask.
    KorvexCameraAccess other;
    ASSERT_TRUE(other.RemoteActionRecord(0));
    const QStringList seen = recordTimesUntil(
        [&] {
            if (c->bRecord) {
                // Count on: the next second of the recording time.
                testutil::fireNamed(c.get(), QStringLiteral("displayRecordingTime"));
            } else if (c->statusPollTimer) {
                pollStatusNow();
            }
            return c->bRecord && c->appRecordingTime >= 4;
        },
        5000);
    ASSERT_TRUE(c->bRecord);
    QStringList counting;
    for (const QString& t : seen)
        if (t.startsWith(QLatin1String("00:00:0")) && t != QLatin1String("00:00:00"))
            counting << t;
    ASSERT_FALSE(counting.isEmpty());
    EXPECT_EQ(counting.first(), QStringLiteral("00:00:03"));
    EXPECT_TRUE(showsImage(c->BtnVideo, QStringLiteral("btn_video_off.png")));
}

TEST_F(ViewPage, TimeLapseSeriesDisablesVideoAndQuad)
{
    login();
    setModes({}, QStringLiteral("PHOTO_TIME_LAPSE"));
    openView();
    ASSERT_TRUE(waitUntil([&] { return c->isStreaming; }, 20000));
    ASSERT_TRUE(finishStreamingCheck());
    EXPECT_TRUE(c->isInPhotoTimeLapseMode);
    EXPECT_TRUE(showsImage(c->imgPMode, QStringLiteral("ico_photo_time_lapse_osd.png")));

    c->BtnCamera->click();
    EXPECT_TRUE(cam->isTimeLapse());
    ASSERT_TRUE(pollStatusNow());
    fireDelayed(2.5);   // the controls' return after the click
    ASSERT_TRUE(c->isPhotoTimeLapse && c->BtnCamera->isEnabled());
    EXPECT_TRUE(showsImage(c->BtnCamera, QStringLiteral("btn_camera_off.png")));
    EXPECT_FALSE(c->BtnVideo->isEnabled());
    EXPECT_FALSE(c->BtnQuardView->isEnabled());
    EXPECT_TRUE(c->BtnZoomIn->isEnabled());
    EXPECT_FALSE(c->BtnAlbum->isEnabled());

    c->BtnCamera->click();
    EXPECT_FALSE(cam->isTimeLapse());
    ASSERT_TRUE(pollStatusNow());
    fireDelayed(2.5);
    ASSERT_TRUE(!c->isPhotoTimeLapse && c->BtnVideo->isEnabled());
    EXPECT_TRUE(showsImage(c->BtnCamera, QStringLiteral("btn_camera_on.png")));
    EXPECT_TRUE(c->BtnQuardView->isEnabled());
    EXPECT_TRUE(c->BtnAlbum->isEnabled());
}

TEST_F(ViewPage, DigitalZoomNotAllowedKeepsZoomButtonsDisabled)
{
    cam->setDZoomEnable(false);
    streamUntilReady();
    // The first status turns zoom off and enables the rest 1.5 s later.
    ASSERT_TRUE(pollStatusNow());
    fireDelayed(1.5);
    ASSERT_TRUE(pollStatusNow());
    EXPECT_FALSE(c->isDZoomEnable);
    EXPECT_TRUE(c->BtnCamera->isEnabled());
    EXPECT_FALSE(c->BtnZoomIn->isEnabled());
    EXPECT_FALSE(c->BtnZoomOut->isEnabled());

    cam->setDZoomEnable(true);
    ASSERT_TRUE(pollStatusNow());
    fireDelayed(1.5);
    EXPECT_TRUE(c->BtnZoomIn->isEnabled() && c->BtnZoomOut->isEnabled());
    c->BtnZoomIn->click();
    ASSERT_TRUE(pollStatusNow());
    EXPECT_EQ(c->ZoomValue->text(), QLatin1String("1.5X"));
    EXPECT_FALSE(c->ZoomValue->isHidden());
}

TEST_F(ViewPage, ModeWithoutLiveStreamShowsTheLabelAndOpensNoStream)
{
    login();
    setModes(QStringLiteral("VIDEO_EFFECTS"), {});
    openView();
    QLabel* label = c->NotSupportView;
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->property("tag").toInt(), 30001);
    EXPECT_EQ(label->text(), Localized("NotSupportView"));
    EXPECT_TRUE(label->font().bold());
    EXPECT_FALSE(c->BtnQuardView->isEnabled());
    EXPECT_FALSE(c->isDisplayInVideoMode);
    EXPECT_TRUE(showsImage(c->imgVMode, QStringLiteral("ico_video_effects_osd.png")));
    EXPECT_EQ(c->displayView->image(), NamedImage::pixmap(QStringLiteral("bg_black_patten.png")).toImage());
    // The visit's timers run (its checks, two status polls): no stream begins.
    finishStreamingCheck();
    ASSERT_TRUE(pollStatusNow());
    ASSERT_TRUE(pollStatusNow());
    EXPECT_TRUE(stream()->requestLog().isEmpty());
    EXPECT_FALSE(c->isRtspStart);

    // Back in a mode with a stream, the next visit streams and hides the label.
    setModes(QStringLiteral("VIDEO"), {});
    c->onFuncSelected(c->BtnAlbum);
    c->onFuncSelected(c->BtnViewHD);
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(waitUntil([&] { return c->isStreaming; }, 20000));
}

// Sits between the RTSP client and the controller and notes, for every
// picture that completes, whether it reached the screen, whether it began
// with a key packet, and where sequence gaps were seen.
class PictureSpy final : public RtspDelegate {
public:
    explicit PictureSpy(KorvexAppDelegate* c) : m_c(c) {}
    struct Event {
        bool gap = false;         // this packet opened a gap
        bool completed = false;   // this packet completed the cached picture
        bool shown = false;
        int firstType = 0;   // stream type of the completed picture's first packet
    };
    std::vector<Event> events;

    void didReceiveRtp(const RtpPacket& p) override
    {
        Event e;
        const bool video = p.streamType == RtpPacket::kVideoKey || p.streamType == RtpPacket::kVideo;
        const PictureAssembler& a = m_c->liveStream->assembler();
        if (video && !m_firstType.contains(p.timeStamp))
            m_firstType.insert(p.timeStamp, p.streamType);
        // A picture is decided at its marker or when the next one begins:
        // the assembler's counts tell which packet decided one.
        const quint64 decided = a.picturesPassed + a.picturesDropped;
        const bool lostBefore = a.hasLostPackage;
        const qint64 key = m_c->displayView->image().cacheKey();
        m_c->didReceiveRtp(p);
        m_c->liveStream->finishDecoding();   // shown at this packet or not
        e.completed = video && a.picturesPassed + a.picturesDropped != decided;
        if (e.completed)
            e.firstType = m_firstType.value(a.lastDecidedTimeStamp());
        e.shown = m_c->displayView->image().cacheKey() != key;
        // A gap opened by this packet: one the assembler holds now that it
        // did not hold before (a picture decided by this very packet took
        // its own gap with it, and this packet starts a new one).
        e.gap = video && a.hasLostPackage && (!lostBefore || e.completed);
        if (video)
            events.push_back(e);
    }

private:
    KorvexAppDelegate* m_c;
    QHash<quint32, int> m_firstType;
};

TEST_F(ViewPage, PacketLossDropsPicturesUntilTheNextWholeKeyPicture)
{
    streamUntilReady();
    PictureSpy spy(c.get());
    c->liveStream->client().delegate = &spy;
    stream()->setDropEveryNth(50);
    int gaps = 0, dropped = 0, resumed = 0, notKey = 0;
    auto tally = [&] {
        gaps = dropped = resumed = notKey = 0;
        bool afterLoss = false;
        for (const auto& e : spy.events) {
            if (e.completed && !e.shown)
                ++dropped;
            if (e.completed && e.shown && afterLoss) {
                // The first picture shown after a loss is a key picture.
                notKey += e.firstType != RtpPacket::kVideoKey ? 1 : 0;
                afterLoss = false;
                ++resumed;
            }
            if (e.gap) {
                ++gaps;
                afterLoss = true;
            }
        }
        return gaps >= 3 && resumed >= 2 && dropped >= 20;
    };
    waitUntil(tally, 10000);
    stream()->setDropEveryNth(0);
    c->liveStream->client().delegate = c->liveStream.get();

    tally();
    EXPECT_EQ(notKey, 0);
    EXPECT_GE(gaps, 3);
    EXPECT_GE(resumed, 2);
    // Each loss costs the rest of the pictures up to the next key picture.
    EXPECT_GE(dropped, 20);
}

TEST_F(ViewPage, LostConnectionAlertsOnceAfterTheFourthFailedPollAndEndsTheApplication)
{
    streamUntilReady();
    // The status loop runs (its timer fired here).
    ASSERT_TRUE(pollStatusNow());
    ASSERT_TRUE(pollStatusNow());
    ASSERT_GE(cam->requestCount(QStringLiteral("/CGI/CameraStatus")), 2);
    LogCapture log;
    int failuresAtAlert = -1;
    alerts.setHandler([&](const AlertRequest&) {
        failuresAtAlert = log.count(QStringLiteral("getCameraStatus failed !!!"));
        return AlertResponse{0, {}, {}, 0};
    });
    world->unserve(address);
    ASSERT_TRUE(pollUntilQuit(4));
    // Whatever the loop still holds runs: no second alert, no second end.
    for (int n = 0; n < 3 && c->statusPollTimer; ++n) {
        const int failed = log.count(QStringLiteral("getCameraStatus failed !!!"));
        c->statusPollTimer->fire();
        ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("getCameraStatus failed !!!")) > failed; }));
    }
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.countMessage(Localized("NetworkError")), 1);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(failuresAtAlert, 4);
    EXPECT_FALSE(c->isRtspStart);
}

TEST_F(ViewPage, CameraErrorMinus8WhileRecordingResetsTheVideoButton)
{
    streamUntilReady();
    c->BtnVideo->click();
    ASSERT_TRUE(pollStatusNow());   // confirms the start
    ASSERT_GE(c->appRecordingTime, 2);
    alerts.pushButton(0);
    cam->failPath(QStringLiteral("/CGI/CameraStatus"), -8, 1);
    ASSERT_TRUE(firePollNow());
    ASSERT_TRUE(waitUntil([&] { return alerts.count() == 1; }, 5000));
    EXPECT_EQ(alerts.countMessage(Localized("ErrorCode_-8")), 1);
    EXPECT_TRUE(waitUntil([&] { return !c->bRecord; }, 1000));
    EXPECT_TRUE(showsImage(c->BtnVideo, QStringLiteral("btn_video_on.png")));
    EXPECT_TRUE(c->BtnVideo->isEnabled());
    EXPECT_TRUE(c->BtnCamera->isEnabled());
}

}
