#include "KorvexAppDelegate.h"
#include "CameraLock.h"

#include "AlbumThumbnails.h"
#include "AlertPresenter.h"
#include "CameraFinder.h"
#include "DaxopenALsound.h"
#include "FormatText.h"
#include "KorvexCameraAccess.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "QuadView.h"
#include "StreamRecorder.h"
#include "StreamShare.h"
#include "VideoDecoder.h"
#include "WiFiInterface.h"
#include "myCloudAPViewController.h"
#include "myDTString.h"
#include "myFileViewController.h"
#include "myWiFiViewController.h"
#include <QtAlertPresenter.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <thread>
#include <utility>

namespace {
constexpr int kListIdleMs = 100;   // list and camera workers poll their flag this often
constexpr int kWiFiIdleMs = 20;    // the Wi-Fi scan worker re-tests (almost) at once

// Remembers why a watched field last lost the focus: its end of editing counts
// as the Tab movement only when the Tab key moved the focus on, not a click
// elsewhere.
class FocusOutReason final : public QObject {
public:
    using QObject::QObject;

    // The reason of the focus loss being handled, once; later calls get
    // Qt::OtherFocusReason (editing ended by Return has no focus loss).
    Qt::FocusReason take() { return std::exchange(m_reason, Qt::OtherFocusReason); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            m_reason = static_cast<QFocusEvent*>(event)->reason();
        else if (event->type() == QEvent::FocusIn)
            m_reason = Qt::OtherFocusReason;
        return QObject::eventFilter(watched, event);
    }

private:
    Qt::FocusReason m_reason = Qt::OtherFocusReason;
};

// Puts a list controller's view into its container, following its size.
void embed(QWidget* container, QWidget* view)
{
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}
}

KorvexAppDelegate::KorvexAppDelegate() : KorvexAppDelegate(Dependencies{}) {}

KorvexAppDelegate::KorvexAppDelegate(Dependencies deps) : m_deps(std::move(deps))
{
    if (!m_deps.alerts)
        m_ownAlerts = std::make_unique<QtAlertPresenter>();
    m_alerts = m_deps.alerts ? m_deps.alerts : m_ownAlerts.get();
    if (!m_deps.wifi)
        Log::write(QStringLiteral("KorvexAppDelegate: no Wi-Fi interface given, scanning and joining fail"));
    buildWindow();
    connectActions();
    makeLiveStream();
    CameraController::setInstance(this);
}

KorvexAppDelegate::~KorvexAppDelegate()
{
    // The workers run on detached threads and read this object: they must be
    // gone before it is.
    m_ExitApp = true;
    cancelAlbumTransfers();
    if (m_CameraFinder)
        m_CameraFinder->stopSearching();
    // The Wi-Fi interface may be gone (it is not ours): terminate cancelled
    // what used it.
    waitForWorkers(false);
    // Work that the workers posted here still refers to this object: let it
    // run while everything it may touch is alive.
    if (MainThread::isMainThread())
        QCoreApplication::sendPostedEvents();
    // A sound hand-over may still be feeding mySound: stop the stream (which
    // waits for it) before the player goes. One handed over without a running
    // stream (stopStreaming returns at once then) is waited for as well.
    stopStreaming();
    // The stream's decoding thread hands sound over too: after stop() it
    // hands over nothing more, whatever the page thought was running.
    if (liveStream)
        liveStream->stop();
    soundWorker.waitForIdle();

    liveStream.reset();
    imageList.clear();
    audioList.clear();
    if (mySound)
        mySound->cleanUpOpenAL();
    mySound.reset();
    quadviewCameraList.clear();
    quadViewScanInfo.reset();
    {
        std::lock_guard lock(previewCameraImageLock);
        previewCameraImageDictionary.clear();
    }
    quadCameraStatusList.clear();
    if (CameraController::instance() == this)
        CameraController::setInstance(nullptr);
}

std::shared_ptr<NuvolanCamera> KorvexAppDelegate::videoCamera()
{
    std::lock_guard lock(m_videoCameraLock);
    return m_videoCamera;
}

void KorvexAppDelegate::setVideoCamera(std::shared_ptr<NuvolanCamera> camera)
{
    std::lock_guard lock(m_videoCameraLock);
    m_videoCamera = std::move(camera);
}

int KorvexAppDelegate::currentPage() { return m_currentPage; }

void KorvexAppDelegate::setContentView(QWidget* view) { window->setContentView(view); }

QWidget* KorvexAppDelegate::contentView() const { return window->contentView(); }

void KorvexAppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;

    // 1. The scanning indicator: a bar, centred in the window.
    ScanningIndicator->setGeometry((window->width() - 200) / 2, (window->height() - 16) / 2, 200, 16);

    // 2. The saved-password folder; a failure is ignored (reads and writes in
    // it fail later). Private to the user: it holds Wi-Fi passwords.
    passwdPath = QDir(QDir::homePath()).filePath(QStringLiteral(".TELMARONsync"));
    if (QDir().mkpath(passwdPath))
        QFile::setPermissions(passwdPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // 3. Flags and counters.
    m_isQuardView = false;
    m_ExitApp = false;
    m_ScanCamera = false;
    m_ScanWiFiAP = false;
    m_GetVideoList = false;
    m_GetPhotoList = false;
    isGetCameraStatus = false;
    bRecord = false;
    isRtspStart = false;
    bPhotoing = false;
    isPhotoTimeLapse = false;
    bShowRecordingTime = false;
    isShowingAlertWindow = false;
    isQuadViewing = false;
    bAllowSingleView = false;
    appRecordingTime = 0;
    getApToStaStatusCnt = 0;
    quadStatusFailCnt = 0;
    connectLostCnt = 0;
    isDZoomEnable = true;
    videoResolution = QString();

    // 4. The long-lived collaborators, in this order.
    {
        std::lock_guard lock(m_VideoListLock);
        m_VideoList.clear();
    }
    {
        std::lock_guard lock(m_PhotoListLock);
        m_PtotoList.clear();
    }
    m_CameraFinder = std::make_unique<CameraFinder>();
    m_WiFiInterface = m_deps.wifi;
    m_CamAccess = std::make_unique<KorvexCameraAccess>();
    if (!videoCamera())
        setVideoCamera(std::make_shared<NuvolanCamera>());
    quadviewCameraList.clear();
    quadViewScanInfo = std::make_shared<QuadView>();
    {
        std::lock_guard lock(previewCameraImageLock);
        previewCameraImageDictionary.clear();
    }
    quadCameraStatusList.clear();
    quadCameraStatusList.reserve(4);
    quadTargetCamera = std::make_shared<NuvolanCamera>();

    // 5. Frames that the settings page moves and restores.
    m_OriginalSCLabelUStreamPassword = SCLabelUStreamPassword->geometry();
    m_OriginalSCUStreamPassword = SCUStreamPassword->geometry();
    m_OriginalSCLabelUStreamUsername = SCLabelUStreamUsername->geometry();
    m_OriginalSCUStreamUsername = SCUStreamUsername->geometry();
    m_OriginalSCUStreamLine = SCUStreamLine->geometry();
    m_OriginalSCBtnSecondSave = SCBtnCloudSave->geometry();
    OriginalScrollFrame = SettingsContent->geometry();
    onBtnUStreamNewUserClick(nullptr);   // the new-account box starts off

    // 6. The date and time fields share one pop-up and picker.
    for (myDTString* f : {SCCameraDate, SCCameraTime}) {
        f->setSetingView(SCDTConfig);
        f->setDateText(SCCameraDate);
        f->setTimeText(SCCameraTime);
        f->setDateTimePicker(SCDateTimePicker);
    }

    // 7.
    Settings.clear();
    CloudSettings.clear();

    // 8. The controller filters and follows the settings' text fields. The
    // key order (SCConfirm on to SCYoutubeUsername, SCUStreamConfirm round to
    // SCCameraName) is the order of the text fields within the page's reading
    // order, set in step 10.
    auto* focusOut = new FocusOutReason(this);
    for (QLineEdit* f : {SCCameraName, SCPassword, SCConfirm, SCYoutubeUsername, SCYoutubePassword, SCUStreamEmail,
                         SCUStreamUsername, SCUStreamPassword, SCUStreamConfirm}) {
        f->installEventFilter(focusOut);
        connect(f, &QLineEdit::textEdited, this, [this, f] { controlTextDidChange(f); });
        connect(f, &QLineEdit::editingFinished, this,
                [this, f, focusOut] { controlTextDidEndEditing(f, focusOut->take() == Qt::TabFocusReason ? 17 : 0); });
    }
    for (QLineEdit* f : {SCCameraName, SCYoutubeUsername, SCUStreamEmail, SCUStreamUsername})
        f->setInputMethodHints(f->inputMethodHints() | Qt::ImhLatinOnly);

    // 9. The three list controllers, each filling its container.
    m_WiFiViewer = std::make_unique<myWiFiViewController>(WiFiList);
    embed(WiFiList, m_WiFiViewer.get());
    m_WiFiViewer->setAlternateColors(false);
    m_WiFiViewer->setOnWiFiSelected([this](const QString& name) { onWiFiSelected(name); });

    m_ThumbViewer = std::make_unique<myFileViewController>(ThumbView);
    embed(ThumbView, m_ThumbViewer.get());
    m_ThumbViewer->setAlternateColors(false);
    m_ThumbViewer->setSortingMode(1);
    m_ThumbViewer->collectionView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_thumbnails = std::make_unique<AlbumThumbnails>();
    m_ThumbViewer->setPlayback([this](const QString& name, const QString& uri) { Playback(name, uri); });

    m_CloudAPViewer = std::make_unique<myCloudAPViewController>(CamCloudAPList);
    embed(CamCloudAPList, m_CloudAPViewer.get());
    m_CloudAPViewer->setAlternateColors(false);
    m_CloudAPViewer->setCloudActiveHandler([this](const QString& name) { CloudActiveHandler(name); });

    // 10. The settings scroll; the window opens on the scanning screen. The
    // Tab order is set once every control is inside the window.
    SettingsArea->setWidget(SettingsContent);
    chainKeyboardOrder();
    setContentView(CameraScanningView);

    // 11. The four workers, each on a detached thread of its own.
    const struct {
        void (*entry)(KorvexAppDelegate*);
    } workers[] = {{&ScanWiFiAPThread}, {&ScanCameraThread}, {&VideoListUpdateThread}, {&PhotoListUpdateThread}};
    for (const auto& w : workers)
        m_workers.startThread([this, entry = w.entry] { entry(this); });

    // 12.
    onBtnRefresh(nullptr);

    // 13. Live-stream state.
    Log::write(QStringLiteral("applicationDidFinishLaunching, rtsp = nil"));
    imageList.clear();
    audioList.clear();

    // 14. Decoders (the live stream's) and the sound player.
    VideoDecoder::staticInitialize();
    mySound = std::make_unique<DaxopenALsound>();

    // 15.
    displayView->setScalesProportionally(true);

    // 16. The quad previews' container (filled by the quad view).
    quardBackgroundViewr->setGeometry(14, 18, 462, 260);
    quardBackgroundViewr->hide();

    // 17. Closing the window asks first, then terminates.
    window->setShouldClose([this] { return windowShouldClose(window.get()); });
    window->setWillClose([this] { clickX(); });

    // 18.
    setLocalizedString();

    window->show();
}

// ---- Workers ---------------------------------------------------------------

void KorvexAppDelegate::ScanWiFiAPThread(KorvexAppDelegate* controller)
{
    controller->runWorker(Worker::ScanWiFiAP, controller->m_ScanWiFiAP, kWiFiIdleMs);
}

void KorvexAppDelegate::ScanCameraThread(KorvexAppDelegate* controller)
{
    controller->runWorker(Worker::ScanCamera, controller->m_ScanCamera, kListIdleMs);
}

void KorvexAppDelegate::VideoListUpdateThread(KorvexAppDelegate* controller)
{
    controller->runWorker(Worker::VideoList, controller->m_GetVideoList, kListIdleMs);
}

void KorvexAppDelegate::PhotoListUpdateThread(KorvexAppDelegate* controller)
{
    controller->runWorker(Worker::PhotoList, controller->m_GetPhotoList, kListIdleMs);
}

void KorvexAppDelegate::runWorker(Worker which, std::atomic<bool>& flag, int idleMs)
{
    m_workers.workLoop(flag, idleMs, [this, which] { workerPass(which); });
}

void KorvexAppDelegate::runJoin(std::function<void()> task) { m_workers.run(std::move(task)); }

void KorvexAppDelegate::postWindowWork(std::function<void()> fn) { m_workers.post(std::move(fn)); }

void KorvexAppDelegate::workerPass(Worker which)
{
    if (m_deps.workerPass) {
        m_deps.workerPass(which);
        return;
    }
    switch (which) {
    case Worker::ScanWiFiAP:
        scanWiFiAPPass();
        break;
    case Worker::ScanCamera:
        scanCameraPass();
        break;
    case Worker::VideoList:
        updateVideoList();
        break;
    case Worker::PhotoList:
        updatePhotoList();
        break;
    }
}

void KorvexAppDelegate::scanWiFiAPPass()
{
    CameraAccessPointScan();
    postWindowWork([this] {
        RunLoopTimer::invalidateAndClear(wifiListShowTimer);
        wifiListShowTimer = scheduleMethod(1.0, false, RunLoopTimer::CommonModes, OnEnding::Skip,
                                           &KorvexAppDelegate::showScannedWiFiList);
    });
}

void KorvexAppDelegate::showScannedWiFiList()
{
    ScanningIndicator->hide();
    ScanningText->hide();
    WiFiListBG->show();
    WiFiList->show();
}

void KorvexAppDelegate::scanCameraPass()
{
    postWindowWork([this] {
        ShowIndicator(Localized("Loading2"), true);
        WiFiList->hide();
        WiFiListBG->hide();
    });
    // The search reports its outcome in m_CameraFound (its return value is
    // always true); a search cut short by quitting found nothing.
    if (m_CameraFinder)
        m_CameraFinder->FindCamera();
    const bool found = m_CameraFinder && m_CameraFinder->m_CameraFound;
    if (!found) {
        Log::write(QStringLiteral("ScanCameraThread No camera found !!"));
        postWindowWork([this] { showNoCameraFound(); });
        return;
    }
    postWindowWork([this, found] {
        Log::f("ScanCameraThread intoMainQ %d", int(found));
        ConnectToKorvex();
        WiFiList->show();
        WiFiListBG->show();
        ShowIndicator(QString(), false);
    });
}

void KorvexAppDelegate::wakeWorkers() { m_workers.wake(); }

void KorvexAppDelegate::waitForWorkers(bool cancelWiFi)
{
    // A scan or join under way would hold its thread for many seconds: it is
    // cancelled, and again every 100 ms (a join may begin after a cancel).
    WiFiInterface* const wifi = cancelWiFi ? m_WiFiInterface : nullptr;
    std::function<void()> cancel;
    if (wifi)
        cancel = [wifi] { wifi->cancelPending(); };
    m_workers.waitForAll(cancel);
}

// ---- Close, terminate, relaunch ------------------------------------------------

bool KorvexAppDelegate::windowShouldClose(MainWindow*)
{
    Log::write(QStringLiteral("windowShouldClose"));
    AlertRequest alert;
    alert.message = FormatText(Localized("ExitApp %@"), QStringLiteral("TELMARON sync."));
    alert.informative = QString();
    alert.buttons = {Localized("OK"), Localized("Cancel")};
    const AlertResponse answer = alertPresenter().runModal(alert);
    return answer.button == 0;
}

void KorvexAppDelegate::clickX() { terminateApplication(); }

void KorvexAppDelegate::terminateApplication()
{
    // A command waiting for its reply (or an alert waiting for its answer)
    // further up this stack still uses the command client and the camera
    // record that terminating releases: terminate once it returned.
    if (MainThread::inBlockingWait()) {
        if (m_terminateDeferred.exchange(true))
            return;
        Log::write(QStringLiteral("terminate after the command under way"));
        QPointer<KorvexAppDelegate> self(this);
        MainThread::afterBlockingWaits([self] {
            if (self)
                self->terminateNow();
        });
        return;
    }
    terminateNow();
}

void KorvexAppDelegate::terminateNow()
{
    applicationWillTerminate();
    if (std::exchange(m_quitRequested, true))
        return;
    if (m_deps.quit)
        m_deps.quit();
    else
        QCoreApplication::quit();
}

void KorvexAppDelegate::applicationWillTerminate()
{
    Log::write(QStringLiteral("applicationWillTerminate"));
    if (m_ExitApp.exchange(true))
        return;
    wakeWorkers();

    isGetCameraStatus = false;
    closeQuadViewScan();
    stopQuadTraffic();
    stopStreaming();
    // A worker still in its pass may be using the finder or the command
    // client, both released below. A camera search would hold it for up to
    // 30 s: end it at its next check. A Wi-Fi scan or join is cancelled, and
    // so is a thumbnail fetch.
    cancelAlbumTransfers();
    if (m_CameraFinder)
        m_CameraFinder->stopSearching();
    waitForWorkers(true);

    // The window closes without asking from now on: quitting closes it.
    if (window) {
        window->setShouldClose(nullptr);
        window->setWillClose(nullptr);
    }

    m_CameraFinder.reset();
    WiFiInterface* const leaving = m_WiFiInterface;
    m_WiFiInterface = nullptr;

    if (auto camera = videoCamera()) {
        const std::optional<QString> session = camera->getSession();
        if (session && !session->isEmpty())
            dismissCamera();
    }
    // After the logout: the profiles made for the camera's network go, so
    // the computer does not join a network of that name by itself later.
    if (leaving)
        leaving->forgetJoinedProfiles();

    passwdPath.clear();
    m_CamAccess.reset();
    {
        std::lock_guard lock(m_VideoListLock);
        m_VideoList.clear();
    }
    {
        std::lock_guard lock(m_PhotoListLock);
        m_PtotoList.clear();
    }
    setVideoCamera(nullptr);
    Settings.clear();
    CloudSettings.clear();
    quadTargetCamera.reset();

    for (QPointer<RunLoopTimer>* t :
         {&wifiListShowTimer, &getApToStaTimer, &cameraFinderTimer, &fourScreenViewTimer, &quadViewCameraStatusTimer,
          &quadViewScanTimer, &checkFileTimer, &statusPollTimer, &recordConfirmTimer})
        RunLoopTimer::invalidateAndClear(*t);
}

void KorvexAppDelegate::relaunch()
{
    const QString program = QCoreApplication::applicationFilePath();
    Log::write(program);
    const QStringList args{QString::number(QCoreApplication::applicationPid())};
    if (m_deps.startDetached)
        m_deps.startDetached(program, args);
    else
        QProcess::startDetached(program, args);
    terminateApplication();
}

RunLoopTimer* KorvexAppDelegate::scheduleMethod(double seconds, bool repeats, int modes, OnEnding ending,
                                                void (KorvexAppDelegate::*method)(RunLoopTimer*), QVariant userInfo)
{
    QPointer<KorvexAppDelegate> self(this);
    return RunLoopTimer::schedule(
        seconds, repeats, modes,
        [self, method, ending](RunLoopTimer* t) {
            if (self && (ending == OnEnding::Call || !self->m_ExitApp))
                (self.data()->*method)(t);
        },
        std::move(userInfo), this);
}

RunLoopTimer* KorvexAppDelegate::scheduleMethod(double seconds, bool repeats, int modes, OnEnding ending,
                                                void (KorvexAppDelegate::*method)(), QVariant userInfo)
{
    QPointer<KorvexAppDelegate> self(this);
    return RunLoopTimer::schedule(
        seconds, repeats, modes,
        [self, method, ending](RunLoopTimer*) {
            if (self && (ending == OnEnding::Call || !self->m_ExitApp))
                (self.data()->*method)();
        },
        std::move(userInfo), this);
}
