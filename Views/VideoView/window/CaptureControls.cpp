// The capture buttons of the View page, the status polling loop that keeps
// the status display current and notices a lost connection, and the
// recording time display.
#include "CameraStatus.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Log.h"
#include "NamedImage.h"
#include "NuvolanCamera.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <utility>

namespace {
// Stored in connectLostCnt once the loss was reported; getCameraStatusFailed then returns at once,
// until a successful status sets the counter back to 0.
constexpr int kLostReported = 1000;
// A record start or stop not seen in the status by then is looked up.
constexpr double kRecordConfirmSeconds = 5.0;
// displayRecordingTime names its timers with this, and startRecordingTimer finds a running chain
// by it.
const char* const kRecordingTimerName = "displayRecordingTime";

// Every timer of the capture controls keeps running under a modal alert and
// dies with the controller.
RunLoopTimer* later(KorvexAppDelegate* c, double seconds, void (KorvexAppDelegate::*method)())
{
    return c->scheduleMethod(seconds, false, RunLoopTimer::CommonModes, KorvexAppDelegate::OnEnding::Call, method);
}

void setButtonImage(QAbstractButton* button, const QString& name)
{
    if (!button)
        return;
    // The status poll says the same every second: only a change repaints.
    const QIcon icon = NamedImage::icon(name);
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
}

void setVisible(QWidget* w, bool visible)
{
    if (w)
        w->setVisible(visible);
}

void setEnabled(QWidget* w, bool enabled)
{
    if (w)
        w->setEnabled(enabled);
}
}

// Negative input counts as 0, and hours do not wrap at a day: 3725 gives 01:02:05, 90000 gives
// 25:00:00.
QString KorvexAppDelegate::durationText(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02ld:%02ld:%02ld", static_cast<long>(seconds / 3600),
                             static_cast<long>(seconds / 60 % 60), static_cast<long>(seconds % 60));
}

// ---- buttons -------------------------------------------------------------------

void KorvexAppDelegate::onBtnZoomInClick(QObject*)
{
    if (m_CamAccess)
        m_CamAccess->ZoomIn();
}

void KorvexAppDelegate::onZoomOutClick(QObject*)
{
    if (m_CamAccess)
        m_CamAccess->ZoomOut();
}

void KorvexAppDelegate::onPhotoClick(QObject*)
{
    if (isInPhotoTimeLapseMode) {
        // Flipped before the request, so it holds the wanted state: true sends 0 to start the
        // series, false sends 1 to end it. A start that fails takes back both the flag and the tab
        // bar lock.
        bPhoto = !bPhoto;
        Log::write(QStringLiteral("onPhotoClick isInPhotoTimeLapseMode"));
        disableBtn();
        if (bPhoto) {
            tabbarDisable(true);
            if (!m_CamAccess || !m_CamAccess->RemoteActionPhotoTimeLapse(0)) {
                bPhoto = false;
                tabbarDisable(false);
                enableBtn();
            }
        } else if (m_CamAccess) {
            m_CamAccess->RemoteActionPhotoTimeLapse(1);
        }
    } else {
        Log::write(QStringLiteral("onPhotoClick"));
        tabbarDisable(true);
        disableBtn();
        bPhotoing = true;   // the live picture freezes until enableBtn
        if (m_CamAccess)
            m_CamAccess->RemoteActionPhoto();
    }
    // Runs on every path. enableBtn reads the flags as they are 2.5 s from now; after a single
    // photo it finds bPhotoing set, unlocks the tab bar and ends the freeze.
    later(this, 2.5, &KorvexAppDelegate::enableBtn);
}

// Flips bRecord to the wanted state, sends the request and leaves the rest to the status loop.
// appRecordingTime carries the phase: 0 is idle, 1 is a start waiting for the status, 2 and up is
// a running count. If the status shows no change in time, confirmRecordState asks the camera
// itself.
void KorvexAppDelegate::onRecordClick(QObject*)
{
    bRecord = !bRecord;
    Log::f("onRecordClick %d", bRecord ? 1 : 0);
    disableBtn();
    // A lookup left from an earlier click must not judge this one.
    RunLoopTimer::invalidateAndClear(recordConfirmTimer);
    if (!bRecord) {
        setButtonImage(BtnVideo, QStringLiteral("btn_video_on.png"));
        // Ends the counting chain at its next tick, but appRecordingTime keeps its value: at 2 or
        // more it makes the next status without recording run StopRecordingTimer.
        bShowRecordingTime = false;
        // The status loop completes the stop and takes the indicator down.
        ShowIndicator(QStringLiteral(""), true);
        if (!m_CamAccess || !m_CamAccess->RemoteActionRecord(1)) {
            // The camera refused the stop or did not answer: it records on.
            Log::write(QStringLiteral("onRecordClick stop failed, still recording"));
            recordPending = RecordPending::None;
            showRecordingGoesOn();
            return;
        }
        recordPending = RecordPending::Stop;
        recordConfirmTimer = later(this, kRecordConfirmSeconds, &KorvexAppDelegate::confirmRecordState);
        return;
    }
    tabbarDisable(true);
    setButtonImage(BtnVideo, QStringLiteral("btn_video_off.png"));
    if (m_CamAccess && m_CamAccess->RemoteActionRecord(0)) {
        appRecordingTime = 1;   // waits for the status to confirm
        recordPending = RecordPending::Start;
        recordConfirmTimer = later(this, kRecordConfirmSeconds, &KorvexAppDelegate::confirmRecordState);
    } else {
        bRecord = false;
        setButtonImage(BtnVideo, QStringLiteral("btn_video_on.png"));
        tabbarDisable(false);
        enableBtn();
    }
}

// Settles a start or stop that the status loop has not confirmed. startRecordingTimer and
// StopRecordingTimer cancel this timer, so it fires only while the request is still open.
void KorvexAppDelegate::confirmRecordState()
{
    recordConfirmTimer.clear();
    // Taken and cleared in one step, so one click gets at most one lookup.
    const RecordPending pending = std::exchange(recordPending, RecordPending::None);
    if (pending == RecordPending::None || !m_CamAccess)
        return;
    Log::f("confirmRecordState: the %s was not seen in the status, asking the camera",
           pending == RecordPending::Start ? "start" : "stop");
    // A request of its own: the status loop may have ended (an error code
    // ends it) and is not restarted by this.
    QPointer<KorvexAppDelegate> self(this);
    m_CamAccess->getCameraStatus(
        true,
        [self](const CameraStatus& s) {
            if (!self)
                return;
            if (s.recording != 0) {
                self->bRecord = true;
                // Above 1 the reply's recordingTime is used. At exactly 1 a count already running
                // is kept: after a stop that did not take effect, 40 goes on with 41, while 0 or 1
                // is lifted to 2.
                if (s.recording > 1 || self->appRecordingTime < 2)
                    self->appRecordingTime = s.recording > 1 ? s.recordingTime : 2;
                self->showRecordingGoesOn();
            } else {
                self->showRecordingEnded();
            }
        },
        [self, pending] {
            if (!self)
                return;
            // No answer: what the camera accepted last stands.
            if (pending == RecordPending::Start) {
                self->bRecord = true;
                self->appRecordingTime = std::max<int64_t>(self->appRecordingTime, 2);
                self->showRecordingGoesOn();
            } else {
                self->showRecordingEnded();
            }
        });
}

// bRecord has to be true before the delayed enableBtn runs, as that is what keeps the photo button
// off and the tab bar locked.
void KorvexAppDelegate::showRecordingGoesOn()
{
    bRecord = true;
    tabbarDisable(true);
    startRecordingTimer();   // counts on, and brings the buttons back
}

// The flag is cleared first because enableBtn reads it: with bRecord still true the tab bar would
// stay locked. The time goes back to 0, so the next status shows the remaining time again.
void KorvexAppDelegate::showRecordingEnded()
{
    bRecord = false;
    setButtonImage(BtnVideo, QStringLiteral("btn_video_on.png"));
    resetRecordingTime();
    setVisible(RecordingIcon, false);
    enableBtn();
}

// ---- status polling -------------------------------------------------------------

void KorvexAppDelegate::scheduleStatusPoll(double seconds)
{
    // At most one poll is pending; a second call moves it instead of starting a second loop.
    RunLoopTimer::invalidateAndClear(statusPollTimer);
    QPointer<KorvexAppDelegate> self(this);
    statusPollTimer = RunLoopTimer::schedule(
        seconds, false, RunLoopTimer::CommonModes,
        [self](RunLoopTimer* t) {
            if (self)
                self->refreshCameraStatus(t);
        },
        {}, this);
}

void KorvexAppDelegate::refreshCameraStatus(RunLoopTimer*)
{
    // The one-shot timer has just fired, so the reference is dropped before a new one is stored.
    statusPollTimer.clear();
    closeRefreshStatus();
    // While polling is switched off the loop keeps ticking without asking, and so picks up again
    // within about a second of the flag being set.
    if (isGetCameraStatus)
        getCameraStatus();
    else
        scheduleStatusPoll(1.0);
}

void KorvexAppDelegate::closeRefreshStatus()
{
    // A cancelled request reports a failure: detach that report first.
    if (refreshCameraStatusRequest) {
        // Otherwise our own cancel would run getCameraStatusFailed, count towards a lost
        // connection and schedule another poll.
        refreshCameraStatusRequest->detachFailure();
        refreshCameraStatusRequest->cancel();
        refreshCameraStatusRequest.reset();
    }
}

// Replaces a request still in flight, so two replies cannot both drive the display. Without a
// camera nothing is sent and no next poll is scheduled here; the loop goes on from the success and
// failure handlers.
void KorvexAppDelegate::getCameraStatus()
{
    closeRefreshStatus();
    if (!m_CamAccess)
        return;
    QPointer<KorvexAppDelegate> self(this);
    refreshCameraStatusRequest = m_CamAccess->getCameraStatus(
        true,
        [self](const CameraStatus& status) {
            if (self)
                self->getCameraStatusSuccess(status);
        },
        [self] {
            Log::write(QStringLiteral("getCameraStatus failed !!!"));
            if (self)
                self->getCameraStatusFailed();
        });
}

void KorvexAppDelegate::getCameraStatusSuccess(const CameraStatus& s)
{
    // Scheduled before anything else, so the early return below does not end the loop.
    scheduleStatusPoll(1.0);
    // Only failures in a row count as a lost connection.
    connectLostCnt = 0;
    m_statusOkAtMs = streamClockNs() / 1'000'000;
    if (s.digitalZoom.isEmpty())
        return;   // a reply without the view's fields

    if (s.digitalZoom == QLatin1String("1.0")) {
        setVisible(ZoomValue, false);
        setVisible(ZoomIcon, false);
    } else {
        if (ZoomValue)
            ZoomValue->setText(s.digitalZoom + QStringLiteral("X"));
        // The quad view's tiles cover the single view's status icons.
        setVisible(ZoomValue, !bFourScreenView);
        setVisible(ZoomIcon, !bFourScreenView);
    }

    if (s.adaptor != 0) {
        setVisible(BatteryValue, false);
        NamedImage::setOn(BatteryIcon, QStringLiteral("ico_plug.png"));
    } else {
        NamedImage::setOn(BatteryIcon, QStringLiteral("ico_battery.png"));
        if (BatteryValue)
            BatteryValue->setText(QString::number(s.battery));
        setVisible(BatteryValue, !bFourScreenView);
    }

    const bool dzoom = s.DZoomEnable != 0;
    // Acts on a change only; otherwise each poll would queue another enableBtn, which is what
    // applies the new value to the zoom buttons.
    if (dzoom != isDZoomEnable) {
        isDZoomEnable = dzoom;
        later(this, 1.5, &KorvexAppDelegate::enableBtn);
        Log::f("isDZoomEnable %d", isDZoomEnable ? 1 : 0);
    }

    isPhotoTimeLapse = s.photoTimeLapse != 0;
    if (isPhotoTimeLapse) {
        // bPhoto still holds the previous state here, so the lock and the delayed enableBtn happen
        // once per change, also when the series was started on the camera. It must be assigned
        // after this test.
        if (!bPhoto) {
            tabbarDisable(true);
            later(this, 1.5, &KorvexAppDelegate::enableBtn);
        }
        bPhoto = true;
        setButtonImage(BtnCamera, QStringLiteral("btn_camera_off.png"));
    } else {
        if (bPhoto)
            later(this, 1.5, &KorvexAppDelegate::enableBtn);
        bPhoto = false;
        setButtonImage(BtnCamera, QStringLiteral("btn_camera_on.png"));
    }

    videoResolution = s.videoResolution;

    // Compares the camera's state with appRecordingTime. One pair does nothing on purpose: not
    // recording while the value is 1, since this reply may be older than the start;
    // confirmRecordState decides that case. A count of 2 or more with the camera recording is left
    // alone too, as displayRecordingTime advances it.
    if (s.recording != 0) {
        if (appRecordingTime == 1) {
            Log::f("in recording case 1 >>> %ld %ld", s.recording, s.recordingTime);
            if (s.recording > 1)
                appRecordingTime = s.recordingTime;
            // When the reply gave no time, the value is still 1 here; the first tick makes it 2,
            // so the next poll does not start the timer again.
            startRecordingTimer();
        } else if (appRecordingTime == 0) {
            // Started on the camera itself, or before this view was shown.
            Log::write(QStringLiteral("in recording case 2"));
            appRecordingTime = s.recording > 1 ? s.recordingTime : 2;
            bRecord = true;
            startRecordingTimer();
        }
    } else if (appRecordingTime >= 2) {
        Log::write(QStringLiteral("not in recording case 1"));
        StopRecordingTimer();
    } else if (appRecordingTime == 0) {
        // Idle: the label that counts during a recording shows the remaining time instead, with
        // negative values as 0.
        setVisible(RecordingIcon, false);
        if (RecordTime)
            RecordTime->setText(durationText(s.remainningTime < 1 ? 0 : s.remainningTime));
    }
}

void KorvexAppDelegate::getCameraStatusFailed()
{
    // The loss was already reported: no new poll is scheduled, so the loop ends here.
    if (connectLostCnt == kLostReported)
        return;
    closeRefreshStatus();
    scheduleStatusPoll(1.0);
    ++connectLostCnt;
    // Three failures in a row are only retried, each a second after the last; the fourth acts.
    if (connectLostCnt > 3) {
        // The single view of a moved quad camera: its silence is that
        // camera's trouble (its tile says so), not the end of the session;
        // the view goes back to the joined camera.
        if (viewPointer > 0 && viewPointer < quadviewCameraList.size()) {
            // Kept in a copy because viewPointer is reset below while the slot is still needed.
            // The counter restarts so that the joined camera gets its own four tries, and the poll
            // scheduled above carries on.
            const int slot = viewPointer;
            Log::f("the quad camera of slot %d stopped answering: back to the joined camera", slot + 1);
            connectLostCnt = 0;
            getQuadCameraStatusFailed(slot);
            viewPointer = 0;
            pointerToSelectCamera(0);
            returnToSingleViewFromQuadCamera();
            return;
        }
        connectLostCnt = kLostReported;
        connectionLostHandle();
    }
}

// ---- enabling --------------------------------------------------------------------

void KorvexAppDelegate::disableBtn()
{
    const QList<QWidget*> buttons = {BtnZoomIn, BtnZoomOut, BtnCamera, BtnVideo, BtnQuardView};
    for (QWidget* b : buttons) {
        // In the quad view the buttons are hidden as well; enableBtn does not show them again.
        if (m_isQuardView)
            setVisible(b, false);
        setEnabled(b, false);
    }
}

// Works from the flags at the moment it runs, not when it was scheduled, so overlapping delayed
// calls end in the same state. Recording blocks photo and quad view, a photo time lapse blocks
// video and quad view, and only with neither is the tab bar unlocked.
void KorvexAppDelegate::enableBtn()
{
    bool zoom = true;
    bool photo = true;
    bool video = true;
    bool quad = false;
    if (bRecord) {
        photo = false;
    } else if (isPhotoTimeLapse) {
        video = false;
    } else {
        quad = isDisplayInVideoMode;
        tabbarDisable(false);
    }
    zoom = zoom && isDZoomEnable;
    setEnabled(BtnZoomIn, zoom);
    setEnabled(BtnZoomOut, zoom);
    setEnabled(BtnCamera, photo);
    setEnabled(BtnVideo, video);
    setEnabled(BtnQuardView, quad);

    if (bPhotoing)
        tabbarDisable(false);
    bPhotoing = false;
    if (currentPage() == 1)
        ShowIndicator(QStringLiteral(""), false);
}

void KorvexAppDelegate::hideStatusIcon(bool hide)
{
    if (!hide && CameraID) {
        const auto camera = videoCamera();
        CameraID->setText(camera ? camera->wifiId : QString());
    }
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* w :
         {static_cast<QWidget*>(BatteryIcon), static_cast<QWidget*>(BatteryValue), static_cast<QWidget*>(RecordTime),
          static_cast<QWidget*>(CameraID), static_cast<QWidget*>(imgVMode), static_cast<QWidget*>(imgPMode)})
        setVisible(w, !hide);
}

// ---- recording time ------------------------------------------------------------

void KorvexAppDelegate::startRecordingTimer()
{
    recordPending = RecordPending::None;   // the camera records
    RunLoopTimer::invalidateAndClear(recordConfirmTimer);
    disableBtn();
    setButtonImage(BtnVideo, QStringLiteral("btn_video_off.png"));
    // One counting chain at a time: a second start must not count twice as fast.
    const auto running =
        findChildren<RunLoopTimer*>(QString::fromLatin1(kRecordingTimerName), Qt::FindDirectChildrenOnly);
    for (RunLoopTimer* t : running)
        t->invalidate();
    // Must be set before the call below, which returns at once while it is false.
    bShowRecordingTime = true;
    displayRecordingTime();
    later(this, 1.5, &KorvexAppDelegate::enableBtn);
}

// One tick of the count: it adds one, shows it and schedules the next tick. From 2 the first
// display is 00:00:03 with the icon visible, a second later 00:00:04 with it hidden, which makes
// it blink.
void KorvexAppDelegate::displayRecordingTime()
{
    if (!bShowRecordingTime)
        return;
    const int64_t t = ++appRecordingTime;
    setVisible(RecordingIcon, t % 2 == 1);
    if (RecordTime)
        RecordTime->setText(durationText(t));
    later(this, 1.0, &KorvexAppDelegate::displayRecordingTime)->setObjectName(QString::fromLatin1(kRecordingTimerName));
}

// Reached when the status no longer shows a recording that was being counted. The indicator stays
// up until enableBtn runs 3 s later.
void KorvexAppDelegate::StopRecordingTimer()
{
    recordPending = RecordPending::None;   // the camera stopped
    RunLoopTimer::invalidateAndClear(recordConfirmTimer);
    ShowIndicator(QStringLiteral(""), true);
    disableBtn();
    setButtonImage(BtnVideo, QStringLiteral("btn_video_on.png"));
    bRecord = false;
    resetRecordingTime();
    later(this, 3.0, &KorvexAppDelegate::enableBtn);
}

void KorvexAppDelegate::resetRecordingTime()
{
    // A tick still pending sees this and schedules no other. The 0 lets the status handler
    // recognise a recording started on the camera.
    bShowRecordingTime = false;
    appRecordingTime = 0;
}
