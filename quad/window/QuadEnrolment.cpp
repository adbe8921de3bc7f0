// The quad view's enrolment: the quad button, the joined camera's scan for
// the camera networks around it, and moving each of them onto the joined
// camera's network (confirm, password, hand-over, finder, login).
#include "AlertPresenter.h"
#include "CameraStatus.h"
#include "CameraText.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NamedImage.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "QuadRules.h"
#include "SavedPasswords.h"
#include "mImageView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace {
// Every timer of the enrolment runs only outside modal alerts (the default
// mode) and does nothing once the application is terminating.
RunLoopTimer* quadTimer(KorvexAppDelegate* c, double seconds, bool repeats, void (KorvexAppDelegate::*method)(),
                        QVariant userInfo = {})
{
    return c->scheduleMethod(seconds, repeats, RunLoopTimer::DefaultMode, KorvexAppDelegate::OnEnding::Skip, method,
                             std::move(userInfo));
}

void setQuadButtonImages(QPushButton* button)
{
    if (!button)
        return;
    // Image and alternate image: the pressed state shows the other one.
    QIcon icon = NamedImage::icon(QStringLiteral("btn_screen_on.png"));
    icon.addPixmap(NamedImage::pixmap(QStringLiteral("btn_screen_off.png")), QIcon::Active, QIcon::On);
    button->setIcon(icon);
}

// Holds quadCommandBusy while a synchronous command of the enrolment waits:
// the timers that fire meanwhile skip their tick instead of nesting a second
// command (which the client's gate would refuse as a transport failure).
class QuadCommand {
public:
    explicit QuadCommand(bool& busy) : m_busy(busy), m_owner(!busy) { m_busy = true; }
    ~QuadCommand()
    {
        if (m_owner)
            m_busy = false;
    }
    QuadCommand(const QuadCommand&) = delete;
    QuadCommand& operator=(const QuadCommand&) = delete;

private:
    bool& m_busy;
    bool m_owner;
};

// The hand-over of one candidate: the joined camera gets its network name
// and password, then two watchers run: the hand-over state (its user data
// says that the password was a saved one) and the finder.
void startHandOver(KorvexAppDelegate* c, const QString& ssid, const QString& password, bool saved)
{
    if (!c->m_CamAccess)
        return;
    {
        QuadCommand busy(c->quadCommandBusy);
        c->m_CamAccess->PostQuadviewAPtoStation(ssid, password);
    }
    if (c->m_ExitApp)
        return;
    RunLoopTimer::invalidateAndClear(c->getApToStaTimer);
    c->getApToStaStatusCnt = 0;
    QPointer<KorvexAppDelegate> self(c);
    c->getApToStaTimer = RunLoopTimer::schedule(
        1.9, true, RunLoopTimer::DefaultMode,
        [self](RunLoopTimer* t) {
            if (self && !self->m_ExitApp)
                self->checkApToStaStatus(t);
        },
        saved ? QVariant(QVariantMap{{QStringLiteral("SSID"), ssid}}) : QVariant(), c);
    {
        auto guard = c->quadTargetCamera->lock();
        c->quadTargetCamera->wifiId = ssid;
        c->quadTargetCamera->password = password;
        c->quadTargetCamera->ipAddress.clear();
    }
    RunLoopTimer::invalidateAndClear(c->cameraFinderTimer);
    c->cameraFinderTimer = quadTimer(c, 3.1, true, &KorvexAppDelegate::quadCameraFinder);
}
}

// ---- entering and leaving --------------------------------------------------------

void KorvexAppDelegate::onQuardView(QObject*)
{
    m_isQuardView = !m_isQuardView;
    Log::f("onQuardView %d", m_isQuardView ? 1 : 0);
    if (m_isQuardView) {
        isUpdateRtspImg = false;
        setQuadButtonImages(BtnQuardView);
        tabbarDisable(true);
        disableBtn();
        hideStatusIcon(true);
        stopStreaming();
        if (displayView)
            displayView->setImage(NamedImage::pixmap(QStringLiteral("bg_black_patten.png")).toImage());
        quadTimer(this, 0.5, false, &KorvexAppDelegate::switchToMJPEG);

        quardBackgroundViewr->show();
        quardBackgroundViewr->raise();
        // The names lie over the tiles: a double click there belongs to the tile.
        for (QLabel* l : {firstQuadCameraName, secondQuadCameraName, thirdQuadCameraName, fourthQuadCameraName}) {
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->raise();
        }
        // Forget the slot views: the display replaces each when it fills it.
        firstView = secondView = thirdView = fourthView = nullptr;
        ShowIndicator(QStringLiteral(""), true);
        if (quadviewCameraList.size() >= 2) {
            bAllowSingleView = false;
            startFourScreen(1);
        } else {
            loginByUser = 0;
            quadViewRescanCnt = 0;
            totalQuadCameraNum = 0;
            quadRescanFailures = 0;
            scanQuadViewAP();
        }
    } else {
        bFourScreenView = false;
        RunLoopTimer::invalidateAndClear(fourScreenViewTimer);
        quardBackgroundViewr->hide();
        if (quadActionBar)
            quadActionBar->hide();
        if (auto* esc = quardBackgroundViewr->findChild<QShortcut*>(QStringLiteral("quadEscape")))
            esc->setEnabled(false);
        for (QWidget* w : {static_cast<QWidget*>(firstView), static_cast<QWidget*>(secondView),
                           static_cast<QWidget*>(thirdView), static_cast<QWidget*>(fourthView),
                           static_cast<QWidget*>(firstQuadCameraName), static_cast<QWidget*>(secondQuadCameraName),
                           static_cast<QWidget*>(thirdQuadCameraName), static_cast<QWidget*>(fourthQuadCameraName)})
            if (w)
                w->hide();
        setQuadButtonImages(BtnQuardView);
        // The camera serves JPEG previews since the quad view opened: ask
        // for the live stream again before playing it.
        if (m_CamAccess)
            m_CamAccess->RemoteActionChangeStreamType(QStringLiteral("RTP_H264_WQVGA"));
        const auto camera = videoCamera();
        playWithUrl(camera ? camera->ipAddress : QString());
    }
    for (QPushButton* b : {BtnZoomIn, BtnZoomOut, BtnCamera, BtnVideo})
        b->setEnabled(!m_isQuardView);
}

// ---- the scan ---------------------------------------------------------------------

void KorvexAppDelegate::scanQuadViewAP()
{
    RunLoopTimer::invalidateAndClear(quadRescanRetryTimer);
    if (!m_CamAccess || m_ExitApp)
        return;
    Log::write(QStringLiteral("scanQuadViewAP start"));
    isGetCameraStatus = false;
    RunLoopTimer::invalidateAndClear(quadViewCameraStatusTimer);
    quadviewCameraList.clear();
    firstView = nullptr;
    ++quadViewRescanCnt;

    long result = 0;
    {
        QuadCommand busy(quadCommandBusy);
        result = m_CamAccess->GetQuadviewScanAPRescan();
    }
    if (!m_CamAccess || m_ExitApp || !m_isQuardView)
        return;
    if (result == 1) {
        quadRescanFailures = 0;
        closeQuadViewScan();
        quadViewScanTimer = quadTimer(this, 2.0, true, &KorvexAppDelegate::getQuadViewScanList);
        return;
    }
    Log::write(QStringLiteral("Quadview AP rescan wrong !!"));
    // Asked again from a timer a second later, a limited number of times:
    // a camera that refuses for good leaves the joined camera alone.
    if (++quadRescanFailures < QuadRules::kRescanAttempts) {
        quadRescanRetryTimer =
            quadTimer(this, QuadRules::kRescanRetrySeconds, false, &KorvexAppDelegate::scanQuadViewAP);
        return;
    }
    quadRescanFailures = 0;
    auto self = std::make_shared<NuvolanCamera>();
    *self = *videoCamera();
    quadviewCameraList = {self};
    initQuadView();
}

void KorvexAppDelegate::closeQuadViewScan()
{
    if (!quadViewScanTimer)
        return;
    RunLoopTimer::invalidateAndClear(quadViewScanTimer);
    quadViewGetScanApCnt = 0;
}

void KorvexAppDelegate::getQuadViewScanList()
{
    if (!m_CamAccess || quadCommandBusy)
        return;
    QuadView info;
    {
        QuadCommand busy(quadCommandBusy);
        info = m_CamAccess->GetQuadviewScanAP();
    }
    if (!m_CamAccess || !quadViewScanTimer)
        return;   // ended while the read waited
    quadViewScanInfo = std::make_shared<QuadView>(info);

    if (info.totalQuadViewScan < 1) {
        if (++quadViewGetScanApCnt < 6)
            return;
        closeQuadViewScan();
        if (quadViewRescanCnt < 2) {
            scanQuadViewAP();
            return;
        }
        auto self = std::make_shared<NuvolanCamera>();
        *self = *videoCamera();
        quadviewCameraList = {self};
        initQuadView();
        return;
    }

    Log::f("getQuadViewScanList totalQuadViewScan %ld", info.totalQuadViewScan);
    closeQuadViewScan();
    if (info.quadViewScanList)
        quadviewCameraList.append(*info.quadViewScanList);
    auto self = std::make_shared<NuvolanCamera>();
    *self = *videoCamera();
    quadviewCameraList.insert(0, self);
    initQuadView();
}

// ---- one candidate ----------------------------------------------------------------

void KorvexAppDelegate::selectQuadCamera(int64_t index)
{
    Log::f("selectQuadCamera %ld main thread %d", static_cast<long>(index), MainThread::isMainThread() ? 1 : 0);
    if (index < 1 || index >= quadviewCameraList.size() || m_ExitApp)
        return;
    const std::shared_ptr<NuvolanCamera> candidate = quadviewCameraList[index];
    const QString ssid = candidate->wifiId;

    auto drop = [this, index] {
        if (quadviewCameraList.isEmpty())
            return;
        if (index < quadviewCameraList.size())
            quadviewCameraList.removeAt(index);
        loginByUser = 0;
        startFourScreen(0);
    };

    if (loginByUser != 1) {
        // The finished text is looked up first; without an entry of its
        // own, the template's translation is filled in.
        const QString finished = QStringLiteral("Add %1 ?").arg(ssid);
        QString message = Localized(finished);
        if (message == finished)
            message = FormatText(Localized("Add %@ ?"), ssid);
        AlertRequest confirm;
        confirm.message = message;
        confirm.buttons = {Localized("OK"), Localized("Cancel")};
        if (alertPresenter().runModal(confirm).button != 0) {
            drop();
            return;
        }
        if (m_ExitApp)
            return;
    }

    const QString saved = SavedPasswords(passwdPath).readPassword(ssid).value_or(QString());
    if (!saved.isEmpty() && loginByUser == 0) {
        startHandOver(this, ssid, saved, true);
        return;
    }

    AlertRequest prompt;
    prompt.message = ssid;
    prompt.informative = Localized("Password");
    prompt.buttons = {Localized("OK"), Localized("Cancel")};
    prompt.accessory = AlertRequest::Accessory::SecureField;
    prompt.accessoryPlaceholder = passwordHint(ssid);
    // The password goes into the hand-over document unescaped: the field
    // takes what every camera password field takes.
    prompt.textFilter = [](const QString& typed, int) {
        return CameraText::filterTyped(CameraText::Field::CameraPassword, typed, QString());
    };
    const AlertResponse answer = alertPresenter().runModal(prompt);
    if (answer.button != 0) {
        drop();
        return;
    }
    if (m_ExitApp)
        return;
    if (!CameraText::plainText(answer.text)) {
        // Text that got past the field (pasted into another front end, a
        // script): refused before anything is sent, the prompt comes again.
        Log::write(QStringLiteral("selectQuadCamera: password refused (characters not allowed)"));
        alertPresenter().showOK(Localized("WPA2_PswCharErr_M"));
        startFourScreen(0);
        return;
    }
    if (!QuadRules::passwordLengthOk(answer.text)) {
        alertPresenter().showOK(Localized("WPA2_PswLengthErr_M"));
        startFourScreen(0);
        return;
    }
    startHandOver(this, ssid, answer.text, false);
}

namespace {
// A hand-over that ended without the camera: its probes are cancelled and
// the target forgotten, so a late answer cannot write into the next one.
void endHandOver(KorvexAppDelegate* c)
{
    c->getApToStaStatusCnt = 0;
    RunLoopTimer::invalidateAndClear(c->getApToStaTimer);
    RunLoopTimer::invalidateAndClear(c->cameraFinderTimer);
    c->removeAllHttp();
    if (c->quadTargetCamera) {
        const QString mac = c->quadTargetCamera->MACAddr;
        *c->quadTargetCamera = NuvolanCamera();
        c->quadTargetCamera->MACAddr = mac;
    }
}
}

void KorvexAppDelegate::checkApToStaStatus(RunLoopTimer* timer)
{
    if (!m_CamAccess || quadCommandBusy || !timer || timer != getApToStaTimer)
        return;
    const bool saved = timer->userInfo().isValid();
    QString status;
    {
        QuadCommand busy(quadCommandBusy);
        status = m_CamAccess->GetAPtoStationStatus();
    }
    // The candidate may have been found (or the application closed) while
    // the poll waited: then this answer no longer counts.
    if (!m_CamAccess || m_ExitApp || timer != getApToStaTimer)
        return;

    if (status == QLatin1String("ERROR"))
        Log::write(QStringLiteral("GetAPtoStationStatus ERROR !!!"));
    long code = 0;
    switch (QuadRules::judgeHandOver(status, getApToStaStatusCnt, &code)) {
    case QuadRules::HandOver::Wait:
        return;
    case QuadRules::HandOver::CameraError: {
        Log::f("GetAPtoStationStatus error code %ld, stop timer !!!", code);
        endHandOver(this);
        alertPresenter().showOK(Localized(QStringLiteral("ErrorCode_%1").arg(code)));
        if (saved) {
            // The saved password may be what the camera refused, whatever
            // the code: it is asked for again (and replaced only once a
            // hand-over with the typed one has succeeded).
            loginByUser = 2;
        } else if (code == -9) {
            if (loginGetImgIdx + 1 < quadviewCameraList.size())
                quadviewCameraList.removeAt(loginGetImgIdx + 1);
            loginByUser = 0;
        }
        startFourScreen(0);
        return;
    }
    case QuadRules::HandOver::TimedOut:
        if (saved) {
            endHandOver(this);
            loginByUser = 1;
            startFourScreen(0);
        } else {
            failedToCheckApToStation();
        }
        return;
    }
}

void KorvexAppDelegate::failedToCheckApToStation()
{
    Log::write(QStringLiteral("GetAPtoStationStatus timeout failedToCheckApToStation, stop timer !!!"));
    endHandOver(this);
    alertPresenter().showOK(Localized("FailedToConnectToCamera"));
    if (loginGetImgIdx + 1 < quadviewCameraList.size())
        quadviewCameraList.removeAt(loginGetImgIdx + 1);
    loginByUser = 0;
    startFourScreen(0);
}

// ---- finding the moved camera -----------------------------------------------------

void KorvexAppDelegate::quadCameraFinder()
{
    removeAllHttp();
    if (!m_CamAccess)
        return;
    // The joined camera's network: element 0 of the list copies it.
    const std::shared_ptr<NuvolanCamera> joined =
        quadviewCameraList.isEmpty() ? videoCamera() : quadviewCameraList.constFirst();
    const QString address = joined ? joined->getIpAddress() : QString();
    QPointer<KorvexAppDelegate> self(this);
    for (const QString& probe : QuadRules::probeAddresses(address)) {
        https.append(m_CamAccess->checkCameraExist(
            probe,
            [self, probe](const QString& ssid, const QString& mac) {
                Log::write(QStringLiteral("excuteFinder found >> %1 with ip %2 MACAddr %3")
                               .arg(ssid, probe, Log::maskedMac(mac)));
                if (self && !self->m_ExitApp)
                    self->checkQuadCameraIP(ssid, probe, mac);
            },
            nullptr));
    }
}

void KorvexAppDelegate::removeAllHttp()
{
    for (const HttpRequest& request : std::as_const(https)) {
        if (request) {
            request->detachFailure();
            request->cancel();
        }
    }
    https.clear();
}

void KorvexAppDelegate::checkQuadCameraIP(const QString& ssid, const QString& ipAddress, const QString& mac)
{
    if (!quadTargetCamera || ssid.isEmpty() || ssid != quadTargetCamera->wifiId ||
        !quadTargetCamera->ipAddress.isEmpty())
        return;
    Log::write(QStringLiteral("find quad camera tith target %1 and IP %2").arg(quadTargetCamera->wifiId, ssid));
    {
        auto guard = quadTargetCamera->lock();
        quadTargetCamera->ipAddress = ipAddress;
        quadTargetCamera->MACAddr = mac;
    }
    RunLoopTimer::invalidateAndClear(getApToStaTimer);
    getApToStaStatusCnt = 0;
    RunLoopTimer::invalidateAndClear(cameraFinderTimer);
    // The answer may arrive while a command waits further up the stack; the
    // login and the next candidate's alerts run from a fresh turn instead.
    const int64_t index = loginGetImgIdx + 1;
    QPointer<KorvexAppDelegate> self(this);
    MainThread::afterBlockingWaits([self, index] {
        if (self && !self->m_ExitApp)
            self->prepareLoginQuadCamera(index);
    });
}

void KorvexAppDelegate::prepareLoginQuadCamera(int64_t index)
{
    Log::f("prepareLoginQuadCamera at index %ld", static_cast<long>(index));
    if (!m_CamAccess || !quadTargetCamera)
        return;
    m_CamAccess->quadCameraLogin(quadTargetCamera);   // a failed login adds the camera all the same
    if (m_ExitApp || index < 0 || index >= quadviewCameraList.size())
        return;
    *quadviewCameraList[index] = *quadTargetCamera;
    loginByUser = 0;
    WritePasswd(quadTargetCamera->wifiId, quadTargetCamera->password);
    {
        auto guard = quadTargetCamera->lock();
        quadTargetCamera->wifiId.clear();
        quadTargetCamera->password.clear();
        quadTargetCamera->ipAddress.clear();
        quadTargetCamera->session = QString(QLatin1String(""));
        quadTargetCamera->cameraId.clear();
    }
    initQuadView();
}
