// The scanning screen's flow: list the camera networks, join the one picked,
// log in to the camera found there; and the end of a camera session.
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "CameraLock.h"
#include "CameraNetworkList.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NuvolanCamera.h"
#include "WiFiInterface.h"
#include "myWiFiViewController.h"

#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <csignal>

namespace {
// Both limits are inclusive and count characters; showPasswordPrompt checks them before it tries a
// join.
constexpr int kMinPasswordLength = 8;
constexpr int kMaxPasswordLength = 32;

// The password prompt: the network name as message, a secure field.
std::optional<QString> askPassword(AlertPresenter& alerts, const QString& message, const QString& placeholder)
{
    AlertRequest alert;
    alert.message = message;
    alert.informative = Localized("EnterPassword");
    alert.buttons = {Localized("OK"), Localized("Cancel")};
    alert.accessory = AlertRequest::Accessory::SecureField;
    alert.accessoryPlaceholder = placeholder;
    const AlertResponse answer = alerts.runModal(alert);
    // Button 0 is OK. Any other answer gives nullopt, which callers treat as cancelled; OK with an
    // empty field gives an empty string instead.
    if (answer.button != 0)
        return std::nullopt;
    return answer.text;
}

// Builds log text such as "error (5)" when the code is 5 and the error carries no message.
QString errorText(int code, const WiFiError& error)
{
    return QStringLiteral("%1 (%2)").arg(error.message.isEmpty() ? QStringLiteral("error") : error.message).arg(code);
}

// Stands in when the controller was given no Wi-Fi interface (or after
// terminate): every call fails as if there were no Wi-Fi service, and says so.
class MissingWiFi final : public WiFiInterface {
public:
    QString defaultInterface() override { return QString(); }
    QList<WiFiNetwork> scan(WiFiError* error) override
    {
        fail(error);
        return {};
    }
    std::optional<QString> currentSsid() override { return std::nullopt; }
    QList<WiFiNetwork> scanForName(const QString&, WiFiError* error) override
    {
        fail(error);
        return {};
    }
    int join(const WiFiNetwork&, const std::optional<QString>&, WiFiError* error) override { return fail(error); }

private:
    // Returns the code as well as filling the error, so join can pass it straight on; a null error
    // pointer is allowed.
    static int fail(WiFiError* error)
    {
        Log::write(QStringLiteral("Wi-Fi: no interface given to the controller"));
        if (error)
            *error = WiFiError{kUnavailable, QStringLiteral("No Wi-Fi interface"), 0};
        return kUnavailable;
    }
};
}

// Gives callers a usable object in every case, so they need no null check and handle a lacking
// interface like any other Wi-Fi error.
WiFiInterface& KorvexAppDelegate::wifi()
{
    static MissingWiFi missing;   // stateless: safe to share between controllers and threads
    return m_WiFiInterface ? *m_WiFiInterface : missing;
}

QString KorvexAppDelegate::passwordHint(const QString& ssid) const
{
    return m_deps.passwordHint ? m_deps.passwordHint(ssid) : QString();
}

void KorvexAppDelegate::showNetworkList()
{
    WiFiList->show();
    WiFiListBG->show();
    ShowIndicator(QString(), false);
}

void KorvexAppDelegate::onBtnRefresh(QObject*)
{
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
    ScanningIndicator->setRange(0, 0);
    ScanningIndicator->show();
    ScanningText->setText(Localized("Scanning"));
    ScanningText->show();
    WiFiList->hide();
    WiFiListBG->hide();
    // The flag is set before the wake, so a worker that wakes finds the request already there.
    m_ScanWiFiAP = true;
    m_workers.wake();
}

// Scans in the calling thread and hands every change of the window to postWindowWork, so it can
// run on a worker. After a failed scan the alert is posted first and the list is still refreshed
// from whatever the scan returned.
void KorvexAppDelegate::CameraAccessPointScan()
{
    WiFiInterface& w = wifi();
    w.defaultInterface();
    WiFiError error;
    const QList<WiFiNetwork> scanned = w.scan(&error);
    if (error.isError()) {
        Log::write(QStringLiteral("CameraAccessPointScan err: %1").arg(errorText(error.code, error)));
        postWindowWork([this, error] {
            AlertRequest alert;
            alert.message = error.message;
            alert.style = AlertRequest::Style::Critical;
            alert.buttons = {Localized("OK")};
            alertPresenter().runModal(alert);
        });
    }
    QList<WiFiNetwork> kept;
    // The current network is not asked for after a failed scan. kept receives the networks from
    // which the name and signal records below are made.
    const QList<QVariantMap> list = buildNetworkList(scanned, error.isError() ? std::nullopt : w.currentSsid(), &kept);
    QList<QVariantMap> points;
    for (const WiFiNetwork& n : kept)
        points.append(QVariantMap{{QStringLiteral("name"), n.ssid}, {QStringLiteral("rssi"), n.rssi}});
    // The lists are captured by value because this function may have returned by the time the work
    // runs.
    postWindowWork([this, list, points] {
        m_CameraAccessPoints = points;
        m_WiFiViewer->setWifilist(list);
        m_WiFiViewer->collectionView()->clearSelection();
    });
}

// Starts a join in steps: check the name, obtain the camera lock, then look for the network and
// join it in the runJoin job. The job reaches the window through postWindowWork. The password
// paths call this again to start over after a bad entry.
void KorvexAppDelegate::onWiFiSelected(const QString& ssid)
{
    Log::write(QStringLiteral("onWiFiSelected:%1").arg(ssid));
    if (!isKorvexWiFiAp(ssid)) {
        alertPresenter().showOK(Localized("SelectKorvexCam"));
        return;
    }
    // On false the user cancelled or the application is ending, and the network list has not been
    // hidden yet.
    if (!holdCameraConnection())
        return;
    ShowIndicator(Localized("Loading2"), true);
    WiFiList->hide();
    WiFiListBG->hide();

    // Terminate waits for the join and cancels its scan or join; after each
    // of them the join ends if the application is terminating.
    runJoin([this, ssid] {
        if (m_ExitApp)
            return;
        WiFiInterface& w = wifi();
        WiFiError error;
        const QList<WiFiNetwork> found = w.scanForName(ssid, &error);
        if (m_ExitApp)
            return;
        if (error.isError() || found.isEmpty()) {
            // The spinner stays until the next refresh.
            Log::write(QStringLiteral("onWiFiSelected err: %1 tmp: %2 network(s)")
                           .arg(error.isError() ? errorText(error.code, error) : QStringLiteral("(null)"))
                           .arg(found.size()));
            return;
        }
        // If several networks share the name, the first one found is used.
        const WiFiNetwork network = found.constFirst();
        if (w.supportsWPA2Personal(network)) {
            Log::write(QStringLiteral("onWiFiSelected Security YES %1").arg(network.ssid));
            // A true result from ReadPasswdLogin finishes the job; otherwise the user is asked.
            // m_ExitApp is tested after that call, so no prompt is posted once the application is
            // ending.
            if (ReadPasswdLogin(network, 0) || m_ExitApp)
                return;
            postWindowWork([this, network] { showPasswordPrompt(network); });
            return;
        }
        Log::write(QStringLiteral("onWiFiSelected Security NO"));
        const int code = w.join(network, std::nullopt, &error);
        if (m_ExitApp)
            return;
        if (code == WiFiInterface::kSuccess) {
            // The joined name and the flag are both set before the wake, so the worker does not
            // start looking for a camera without them.
            setJoinedNetwork(network.ssid);
            m_ScanCamera = true;
            m_workers.wake();
            return;
        }
        Log::write(QStringLiteral("onWiFiSelected NONE err:%1").arg(errorText(code, error)));
        postWindowWork([this] { showNetworkList(); });
    });
}

void KorvexAppDelegate::showPasswordPrompt(const WiFiNetwork& network)
{
    const std::optional<QString> typed = askPassword(alertPresenter(), network.ssid, passwordHint(network.ssid));
    if (!typed) {
        showNetworkList();
        return;
    }
    const qsizetype length = typed->toUcs4().size();   // characters, not UTF-16 units
    // A password of 8 or 32 characters goes on to the join; one of 7 or 33 brings the alert and
    // then a fresh start through onWiFiSelected, which looks for the network again.
    if (length >= kMinPasswordLength && length <= kMaxPasswordLength) {
        connectToWPA2(network, *typed, 0);
        return;
    }
    alertPresenter().showOK(Localized("WPA2_PswLengthErr_M"));
    onWiFiSelected(network.ssid);
}

// Only a timeout is retried with the same password. A refused key leads back to onWiFiSelected,
// and other errors return to the network list.
void KorvexAppDelegate::connectToWPA2(const WiFiNetwork& network, const QString& password, long retry)
{
    WiFiError error;
    const int code = wifi().join(network, password, &error);
    if (code == WiFiInterface::kSuccess) {
        Log::write(QStringLiteral("WPA2 wifi Success!"));
        setJoinedNetwork(network.ssid);
        // ConnectToKorvex reads its login password from the camera record, so it is stored there
        // before the worker is woken.
        videoCamera()->setPassword(password);
        m_ScanCamera = true;
        m_workers.wake();
        // Reached only after a successful join, so a password the network refused is not saved
        // here.
        WritePasswd(network.ssid, password);
        return;
    }
    Log::write(QStringLiteral("connectToWPA2 WPA2 err:%1").arg(errorText(code, error)));
    if (code == WiFiInterface::kInvalidKey) {
        alertPresenter().showOK(Localized("ErrorCode_-1"));
        onWiFiSelected(network.ssid);
    } else if (code == WiFiInterface::kTimedOut) {
        // Counting from 0, the retries run with 1 and 2, which makes three joins at most before
        // the user is told.
        if (retry < 2) {
            Log::f("WPA2 TimeOut retry: %ld", retry + 1);
            connectToWPA2(network, password, retry + 1);
            return;
        }
        alertPresenter().showOK(Localized("FailedToConnectToCamera"));
        showNetworkList();
    } else {
        Log::write(QStringLiteral("connectToWPA2 err:%1").arg(errorText(code, error)));
        showNetworkList();
    }
}

// Logs in to the camera on the joined network. Login gives 1 for success and -1 when the password
// is wrong or needed; any other result is logged and ends the attempt without a prompt.
void KorvexAppDelegate::ConnectToKorvex()
{
    Log::write(QStringLiteral("ConnectToKorvex"));
    // The shared pointer keeps this camera record alive while the prompts below are open.
    const std::shared_ptr<NuvolanCamera> camera = videoCamera();
    if (!camera || !m_CamAccess || m_ExitApp)
        return;   // terminating: the client and the camera record are gone
    m_CamAccess->setWiFiCamURL(
        KorvexCameraAccess::currentCameraUrl(camera->getIpAddress(), QString()).toString(QUrl::StripTrailingSlash));

    const QString password = camera->getPassword();
    const long result = m_CamAccess->Login(password);
    if (result != 1) {
        if (result != -1) {
            if (password.isEmpty())
                Log::f("ConnectToKorvex no PW Login Error %ld", result);
            else
                Log::f("ConnectToKorvex Login Error %ld", result);
            return;
        }
        // A wrong password (or none where one is needed): ask for it.
        if (!password.isEmpty())
            alertPresenter().showOK(Localized("ErrorCode_-1"));
        const std::optional<QString> typed =
            askPassword(alertPresenter(), camera->getWifiId(), passwordHint(camera->getWifiId()));
        if (!typed) {
            // Forgets the refused password, so the next attempt does not send it again.
            if (!password.isEmpty())
                camera->setPassword(QString());
            return;
        }
        camera->setPassword(*typed);
        // Starts over with the typed password, which also repeats the check for termination after
        // the prompt. The rounds end when a login succeeds, fails with another result, or the user
        // cancels.
        ConnectToKorvex();
        return;
    }
    setContentView(CameraView);
    onFuncSelected(BtnViewHD);
}

void KorvexAppDelegate::connectionLostHandle()
{
    // Polling and streaming are stopped and the failure counts reset on every call, before the
    // alert, even when another call is already showing it.
    isGetCameraStatus = false;
    RunLoopTimer::invalidateAndClear(quadViewCameraStatusTimer);
    RunLoopTimer::invalidateAndClear(fourScreenViewTimer);
    connectLostCnt = 0;
    quadStatusFailCnt = 0;
    quadFailures.reset();
    stopStreaming();
    Log::write(QStringLiteral("connectionLostHandle"));

    // exchange sets the flag and returns its old value in one step, so a second loss reported
    // while the alert is open stops here and neither shows another alert nor asks for termination
    // again.
    if (isShowingAlertWindow.exchange(true))
        return;
    alertPresenter().showOK(Localized("NetworkError"), QString(), QStringLiteral("OK"));
    isShowingAlertWindow = false;
    returnToRefresh();
}

void KorvexAppDelegate::returnToRefresh()
{
    // Called from inside replies, often while a command waits further up the
    // stack: terminate once every such wait is over.
    QPointer<KorvexAppDelegate> self(this);
    MainThread::afterBlockingWaits([self] {
        // QPointer turns null when the object is destroyed, so a delayed call finds nothing to do
        // instead of using a dead delegate.
        if (self)
            self->terminateApplication();
    });
}

void KorvexAppDelegate::showNoCameraFound()
{
    showNetworkList();
    const auto camera = videoCamera();
    // The message names the camera's own address if it has one, otherwise the default address.
    const QString address =
        camera && !camera->getIpAddress().isEmpty() ? camera->getIpAddress() : CameraConfig::defaultAddress();
    AlertRequest alert;
    alert.message = Localized("FailedToConnectToCamera");
    alert.informative = FormatText(Localized("NoCameraAt %@"), address);
    alert.buttons = {Localized("OK")};
    alertPresenter().runModal(alert);
}

void KorvexAppDelegate::dismissCamera()
{
    RunLoopTimer::invalidateAndClear(quadViewCameraStatusTimer);
    RunLoopTimer::invalidateAndClear(fourScreenViewTimer);
    if (!quadviewCameraList.isEmpty()) {
        // Starts at 1 because entry 0 is the joined camera, which is logged out below instead:
        // with four entries, 1, 2 and 3 are restarted.
        for (qsizetype i = 1; i < quadviewCameraList.size(); ++i) {
            Log::write(
                QStringLiteral("dismiss Quad Camera at index %1 - %2")
                    .arg(i)
                    .arg(quadviewCameraList[i] ? quadviewCameraList[i]->description() : QStringLiteral("(null)")));
            // A candidate that never joined has no address: nothing to restart.
            m_CamAccess->CameraRestart(quadviewCameraList[i]);
        }
        // The logout belongs to the joined camera, whichever one was shown last.
        pointerToSelectCamera(0);
    }
    // Logout comes before the resets below, while the camera record still has its address, session
    // and password.
    m_CamAccess->Logout();
    quadviewCameraList.clear();
    const std::shared_ptr<NuvolanCamera> camera = videoCamera();
    camera->setIpAddress(CameraConfig::defaultAddress());
    camera->setSession(std::nullopt);
    camera->setPassword(QString());
}

// Waits until this window holds the camera lock. True means the caller may go on, either with the
// lock or because locking is unavailable; false means the user cancelled or the application is
// ending. The lock is a member, so it stays held after this returns.
bool KorvexAppDelegate::holdCameraConnection()
{
    if (!m_cameraLock)
        m_cameraLock = std::make_unique<CameraLock>();
    bool asked = false;
    while (!m_cameraLock->tryLock(QStringLiteral("window"))) {
        if (m_ExitApp)
            return false;
        if (m_cameraLock->unavailable()) {
            // No usable runtime folder: no watcher can hold the camera either.
            Log::write(QStringLiteral("camera lock unavailable: %1").arg(CameraLock::defaultPath()));
            return true;
        }
        const std::optional<CameraLock::Holder> holder = CameraLock::holder();
        // The user is asked at most once per call. If no holder can be read yet, the loop keeps
        // trying and may ask in a later round.
        if (!asked && holder) {
            asked = true;
            AlertRequest alert;
            const QString ssid = holder->autoSyncSsid();
            alert.message = ssid.isEmpty() ? Localized("AutoSync_WindowHolds")
                                           : FormatText(Localized("AutoSync_UnderWay %@"), ssid);
            alert.informative = ssid.isEmpty() ? QString() : Localized("AutoSync_UnderWayInfo");
            alert.buttons = {Localized("AutoSync_Wait"), Localized("Cancel")};
            if (!ssid.isEmpty())
                alert.buttons.insert(1, Localized("AutoSync_StopIt"));
            // Cancel is the last button: index 2 when the stop button was inserted at 1, otherwise
            // index 1. Because cancel is handled first, an answer of 1 further down can only mean
            // stop.
            alert.cancelButton = int(alert.buttons.size()) - 1;
            Log::write(QStringLiteral("camera connection held by: %1").arg(holder->what));
            const int answer = alertPresenter().runModal(alert).button;
            if (answer == alert.cancelButton)
                return false;
            // The watcher ends its sync on SIGUSR1 and restores its network.
            if (answer == 1 && holder->pid > 0)
                ::kill(pid_t(holder->pid), SIGUSR1);
            ShowIndicator(Localized("Loading2"), true);
        }
        // Until the holder lets go (its sync ends, or it is stopped).
        QEventLoop loop;
        // The nested loop runs for about 200 ms between attempts, so timers and repaints continue,
        // while leaving out user input keeps clicks from starting a second join meanwhile.
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        // Marks the wait for MainThread, so that a termination requested through returnToRefresh
        // is put off until this wait is over.
        const MainThread::BlockingWait wait;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}
