// The status display and the capture buttons, driven with status records as
// the status request delivers them (no camera needed).
#include "CameraStatus.h"
#include "KorvexAppDelegate.h"
#include "MainWindow.h"
#include "NamedImage.h"
#include "TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Compares pixel content through QImage, because QPixmap has no equality operator and two pixmaps
// loaded separately from the same image differ as objects.
bool showsImage(const QLabel* label, const QString& name)
{
    return label->pixmap().toImage() == NamedImage::pixmap(name).toImage();
}

// An icon cannot be compared directly, so both are rendered at the same 40 x 40 size and their
// pixels compared. Rendering uses the default normal mode, so a disabled button still matches the
// plain image.
bool showsImage(const QAbstractButton* button, const QString& name)
{
    const QSize s(40, 40);
    return button->icon().pixmap(s).toImage() == NamedImage::icon(name).pixmap(s).toImage();
}

// Baseline for an idle camera: zoom at 1.0, which hides the zoom display, and no recording set.
// Tests copy it and change just the fields they are about.
CameraStatus viewStatus()
{
    CameraStatus s;
    s.digitalZoom = QStringLiteral("1.0");
    s.battery = 80;
    s.DZoomEnable = 1;
    s.remainningTime = 1000;
    return s;
}

class CaptureControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvexAppDelegate::Dependencies deps;
        // An empty callback, so a quit request from the delegate does nothing to the test process.
        deps.quit = [] {};
        c = std::make_unique<KorvexAppDelegate>(deps);
        c->setCurrentPage(1);
    }
    std::unique_ptr<KorvexAppDelegate> c;
};

TEST_F(CaptureControlsTest, ZoomAndPowerDisplay)
{
    CameraStatus s = viewStatus();
    s.digitalZoom = QStringLiteral("2.5");
    c->getCameraStatusSuccess(s);
    EXPECT_EQ(c->ZoomValue->text(), QStringLiteral("2.5X"));
    // isHidden() looks at the widget's own hide state, so these checks do not depend on the parent
    // window being on screen.
    EXPECT_FALSE(c->ZoomValue->isHidden());
    EXPECT_FALSE(c->ZoomIcon->isHidden());
    EXPECT_EQ(c->BatteryValue->text(), QStringLiteral("80"));
    EXPECT_FALSE(c->BatteryValue->isHidden());
    EXPECT_TRUE(showsImage(c->BatteryIcon, QStringLiteral("ico_battery.png")));

    // The second record goes to the same delegate, so it proves that widgets shown by the first
    // are hidden again. The battery level is still 80; the adaptor flag alone swaps the number for
    // the plug image.
    s.digitalZoom = QStringLiteral("1.0");
    s.adaptor = 1;
    c->getCameraStatusSuccess(s);
    EXPECT_TRUE(c->ZoomValue->isHidden());
    EXPECT_TRUE(c->ZoomIcon->isHidden());
    EXPECT_TRUE(c->BatteryValue->isHidden());
    EXPECT_TRUE(showsImage(c->BatteryIcon, QStringLiteral("ico_plug.png")));

    // A reply without the view's fields changes nothing but the loss count.
    CameraStatus bare;
    // These values would show if they were applied: recording = 1 with a counter of 0 takes the
    // counter to 3, as a row in RecordingStates demonstrates.
    bare.battery = 5;
    bare.recording = 1;
    c->connectLostCnt = 2;
    c->getCameraStatusSuccess(bare);
    EXPECT_EQ(c->connectLostCnt, 0);
    EXPECT_TRUE(c->BatteryValue->isHidden());
    EXPECT_EQ(c->appRecordingTime, 0);
    EXPECT_FALSE(c->bRecord);
}

TEST_F(CaptureControlsTest, RecordingStates)
{
    // Each row gives the status fields, the counter and record flag before the poll, and what must
    // hold afterwards. A confirmed recording continues from the camera's running time plus one:
    // 100 gives 101, shown as 00:01:41. Without a running time, a start made here goes from 1 to
    // 2, while one made on the camera goes from 0 to 3. When idle, 3725 seconds read 01:02:05 and
    // the negative value -4 reads 00:00:00.
    const struct {
        const char* name;
        long recording;
        long recordingTime;
        long remaining;
        // The counter doubles as a state: 0 means no recording, 1 a start made here that the
        // camera has not confirmed, and 2 or more a running count.
        int64_t appBefore;
        bool recordBefore;
        int64_t appAfter;
        const char* recordTime;   // nullptr: left as it was
        bool recordAfter;
        const char* videoImage;   // nullptr: left as it was
    } cases[] = {
        {"started here, confirmed", 1, 0, 0, 1, true, 2, "00:00:02", true, "btn_video_off.png"},
        {"started here, confirmed with a running time", 2, 100, 0, 1, true, 101, "00:01:41", true, "btn_video_off.png"},
        {"started on the camera", 1, 0, 0, 0, false, 3, "00:00:03", true, "btn_video_off.png"},
        {"started on the camera with a running time", 3, 7, 0, 0, false, 8, "00:00:08", true, "btn_video_off.png"},
        {"already counting", 1, 50, 0, 9, true, 9, nullptr, true, nullptr},
        {"ended", 0, 0, 100, 9, true, 0, nullptr, false, "btn_video_on.png"},
        {"idle shows the remaining time", 0, 0, 3725, 0, false, 0, "01:02:05", false, nullptr},
        {"idle without remaining time", 0, 0, -4, 0, false, 0, "00:00:00", false, nullptr},
        {"start not confirmed yet", 0, 0, 3725, 1, true, 1, nullptr, true, nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        KorvexAppDelegate::Dependencies deps;
        deps.quit = [] {};
        // A fresh delegate for each row keeps counters, texts and pending timers of one row out of
        // the next. The new one is built before the assignment destroys the old one, so both exist
        // for a moment.
        c = std::make_unique<KorvexAppDelegate>(std::move(deps));
        c->setCurrentPage(1);
        // A marker no time format can produce, so rows with a nullptr recordTime can tell that the
        // label was not written.
        c->RecordTime->setText(QStringLiteral("untouched"));
        c->appRecordingTime = tc.appBefore;
        c->bRecord = tc.recordBefore;
        // Keeps the flag consistent with the counter: true just for rows that start with a running
        // count, here 9.
        c->bShowRecordingTime = tc.appBefore >= 2;
        CameraStatus s = viewStatus();
        s.recording = tc.recording;
        s.recordingTime = tc.recordingTime;
        s.remainningTime = tc.remaining;
        c->getCameraStatusSuccess(s);
        EXPECT_EQ(c->appRecordingTime, tc.appAfter);
        EXPECT_EQ(c->RecordTime->text(), QString::fromLatin1(tc.recordTime ? tc.recordTime : "untouched"));
        EXPECT_EQ(c->bRecord, tc.recordAfter);
        if (tc.videoImage) {
            EXPECT_TRUE(showsImage(c->BtnVideo, QString::fromLatin1(tc.videoImage)));
        }
    }
}

TEST_F(CaptureControlsTest, RecordingTimeCountsOncePerSecondWithABlinkingMark)
{
    // Puts the delegate in the state of a start made here and awaiting confirmation, so the next
    // poll takes the counter to 2 and begins the counting.
    c->appRecordingTime = 1;
    CameraStatus s = viewStatus();
    s.recording = 1;
    c->getCameraStatusSuccess(s);
    EXPECT_EQ(c->RecordTime->text(), QStringLiteral("00:00:02"));
    EXPECT_TRUE(c->RecordingIcon->isHidden());   // even second
    // A second confirmation (as after a zero running time) must not start a
    // second counting chain.
    c->appRecordingTime = 1;
    // With the counter set back to 1, this poll takes the confirmation path again while the first
    // count is still pending.
    c->getCameraStatusSuccess(s);
    EXPECT_EQ(c->RecordTime->text(), QStringLiteral("00:00:02"));

    QStringList seen{c->RecordTime->text()};
    QList<bool> marks{!c->RecordingIcon->isHidden()};
    QElapsedTimer t;
    t.start();
    // The predicate also does the recording: whenever the text changes it stores the new text and
    // the mark seen with it. It must therefore run more than once per second, or a value would be
    // missed.
    testutil::waitUntil(
        [&] {
            if (seen.last() != c->RecordTime->text()) {
                seen << c->RecordTime->text();
                marks << !c->RecordingIcon->isHidden();
            }
            return c->RecordTime->text() == QLatin1String("00:00:05");
        },
        10000);
    EXPECT_EQ(seen, (QStringList{"00:00:02", "00:00:03", "00:00:04", "00:00:05"}));
    // One entry per text in seen: hidden at 2 and 4, visible at 3 and 5.
    EXPECT_EQ(marks, (QList<bool>{false, true, false, true}));
    // Three steps of one second each: a second chain would count twice as fast.
    EXPECT_GE(t.elapsed(), 2700);
}

TEST_F(CaptureControlsTest, ButtonEnablingRules)
{
    // The zoom buttons follow dzoom alone. Recording blocks photo and quad view, a time-lapse
    // series blocks video and quad view, and a mode without stream blocks just quad view.
    const struct {
        const char* name;
        bool record, timeLapse, videoMode, dzoom;
        // zoom in, zoom out, photo, video, quad
        bool expected[5];
    } cases[] = {
        {"idle in a streaming mode", false, false, true, true, {true, true, true, true, true}},
        {"idle in a mode without stream", false, false, false, true, {true, true, true, true, false}},
        {"recording", true, false, true, true, {true, true, false, true, false}},
        {"time-lapse series", false, true, true, true, {true, true, true, false, false}},
        {"digital zoom not allowed", false, false, true, false, {false, false, true, true, true}},
        {"recording without digital zoom", true, false, true, false, {false, false, false, true, false}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        c->bRecord = tc.record;
        c->isPhotoTimeLapse = tc.timeLapse;
        c->isDisplayInVideoMode = tc.videoMode;
        c->isDZoomEnable = tc.dzoom;
        // All rows share one delegate, so the buttons are disabled first; otherwise one left
        // enabled by the previous row could pass without enableBtn() having done anything.
        c->disableBtn();
        c->enableBtn();
        // The order must match the columns of expected, since both are read with the same index.
        const QPushButton* buttons[] = {c->BtnZoomIn, c->BtnZoomOut, c->BtnCamera, c->BtnVideo, c->BtnQuardView};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(buttons[i]->isEnabled(), tc.expected[i]) << buttons[i]->objectName().toStdString();
    }
}

TEST_F(CaptureControlsTest, PhotoFreezeEndsAtEnableAndQuadViewHidesButtons)
{
    c->bPhotoing = true;
    c->bRecord = true;   // recording alone leaves the tabs as they are
    c->tabbarDisable(true);
    // This one call must both clear the photo flag and release the tabs locked above, even though
    // bRecord is still set.
    c->enableBtn();
    EXPECT_FALSE(c->bPhotoing);
    EXPECT_TRUE(c->BtnAlbum->isEnabled());

    // Has to be set before disableBtn(), which in quad view hides the buttons as well as disabling
    // them.
    c->m_isQuardView = true;
    c->disableBtn();
    for (const QPushButton* b : {c->BtnZoomIn, c->BtnZoomOut, c->BtnCamera, c->BtnVideo, c->BtnQuardView}) {
        EXPECT_TRUE(b->isHidden());
        EXPECT_FALSE(b->isEnabled());
    }
}

TEST_F(CaptureControlsTest, TimeLapseFromStatusSwitchesThePhotoButton)
{
    CameraStatus s = viewStatus();
    s.photoTimeLapse = 1;
    c->getCameraStatusSuccess(s);
    EXPECT_TRUE(c->bPhoto);
    EXPECT_TRUE(c->isPhotoTimeLapse);
    EXPECT_TRUE(showsImage(c->BtnCamera, QStringLiteral("btn_camera_off.png")));
    EXPECT_FALSE(c->BtnAlbum->isEnabled());   // the page tabs wait for the series to end

    s.photoTimeLapse = 0;
    c->getCameraStatusSuccess(s);
    EXPECT_FALSE(c->bPhoto);
    EXPECT_TRUE(showsImage(c->BtnCamera, QStringLiteral("btn_camera_on.png")));
}

// The status arrives every second for hours: it must not leave a new icon
// (and new cached pixmaps under a new key) behind each time.
TEST_F(CaptureControlsTest, StatusPollsReuseTheButtonsIcons)
{
    // Collects the cache key of every button icon under the window. Copies of one QIcon share a
    // key, while an icon built anew gets another even from the same image, so equal lists mean the
    // icons were reused.
    auto iconKeys = [&] {
        QList<qint64> keys;
        for (const QAbstractButton* b : c->window->findChildren<QAbstractButton*>())
            keys.append(b->icon().cacheKey());
        return keys;
    };
    CameraStatus s = viewStatus();
    c->getCameraStatusSuccess(s);
    // The reference is taken after the first poll, so icons set by that poll already count as the
    // starting state.
    const QList<qint64> first = iconKeys();
    for (int i = 0; i < 3; ++i)
        c->getCameraStatusSuccess(s);
    EXPECT_EQ(iconKeys(), first);
    // A change and back: the same icon as before, not a new one.
    s.photoTimeLapse = 1;
    c->getCameraStatusSuccess(s);
    s.photoTimeLapse = 0;
    c->getCameraStatusSuccess(s);
    EXPECT_EQ(iconKeys(), first);
    EXPECT_TRUE(showsImage(c->BtnCamera, QStringLiteral("btn_camera_on.png")));
}

TEST_F(CaptureControlsTest, StatusIconsHideAndShowWithTheCameraName)
{
    c->hideStatusIcon(true);
    // The casts give the list a single element type, which the braced initializer needs because
    // the widgets are of different classes.
    for (const QWidget* w : {static_cast<QWidget*>(c->BatteryIcon), static_cast<QWidget*>(c->BatteryValue),
                             static_cast<QWidget*>(c->RecordTime), static_cast<QWidget*>(c->CameraID),
                             static_cast<QWidget*>(c->imgVMode), static_cast<QWidget*>(c->imgPMode)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    c->hideStatusIcon(false);
    EXPECT_FALSE(c->CameraID->isHidden());
    EXPECT_FALSE(c->imgPMode->isHidden());
}

TEST_F(CaptureControlsTest, ModeIcons)
{
    // The last row of each table covers a mode text outside the usual spellings: lower-case
    // "video" gives the same icon as VIDEO, and an empty photo mode the same as PHOTO. The file
    // names must match the images exactly, including the space in the HIGH_SPEED one.
    const struct {
        const char* mode;
        const char* icon;
    } video[] =
        {
            {"VIDEO", "ico_videomode_osd.png"},
            {"ENDLESS_REC", "ico_endless_rec__osd.png"},
            {"VIDEO_TIME_LAPSE", "ico_video_time_lapse_osd.png"},
            {"VIDEO_EFFECTS", "ico_video_effects_osd.png"},
            {"VIDEO_PHOTO", "ico_video_photo_osd.png"},
            {"HIGH_SPEED", "ico_video_high _speed__osd.png"},
            {"video", "ico_videomode_osd.png"},
        },
      photo[] = {
          {"PHOTO", "ico_photomode_osd.png"},
          {"BURST", "ico_burst_osd.png"},
          {"PHOTO_TIME_LAPSE", "ico_photo_time_lapse_osd.png"},
          {"", "ico_photomode_osd.png"},
      };
    for (const auto& v : video) {
        // The photo mode stays fixed while the video mode varies, so a change in imgVMode comes
        // from the first argument. The second loop does the reverse.
        c->showOSD(QString::fromLatin1(v.mode), QStringLiteral("BURST"));
        EXPECT_TRUE(showsImage(c->imgVMode, QString::fromLatin1(v.icon))) << v.mode;
        // showsImage() looks the expected name up itself, so a misspelt name could compare equal
        // to an equally missing image; this makes sure the image is really there.
        ASSERT_TRUE(NamedImage::exists(QString::fromLatin1(v.icon))) << v.icon;
    }
    for (const auto& p : photo) {
        c->showOSD(QStringLiteral("HIGH_SPEED"), QString::fromLatin1(p.mode));
        EXPECT_TRUE(showsImage(c->imgPMode, QString::fromLatin1(p.icon))) << p.mode;
    }
}

}
