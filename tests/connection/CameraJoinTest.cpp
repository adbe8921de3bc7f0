// The scanning screen's flow end to end: offscreen controller, scripted
// alerts, simulated Wi-Fi and simulated cameras on 127.0.70.x.
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "CameraFinder.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NuvolanCamera.h"
#include "SavedPasswords.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"
#include "myWiFiViewController.h"

#include <QDir>
#include <QListView>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <CameraLock.h>
#include <FormatText.h>

namespace {
const QString kCam1 = QStringLiteral("QLT-70CAM1");
const QString kCam2 = QStringLiteral("QLT-70CAM2");
const QString kHome = QStringLiteral("HomeNet");

// Fixture that wires the controller to scripted alerts, a simulated Wi-Fi and simulated cameras.
// Each test gets a fresh set and shapes it before or after launch(), which builds the controller
// and returns once the list is filled and shown. Answers pushed to alerts are used up in the order
// in which the alerts appear.
class CameraJoinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ++s_run;
        m_address = QStringLiteral("127.0.70.%1").arg(s_run);
        CameraConfig::setDefaultAddress(m_address);
        // A password saved by an earlier test would make the join skip the prompt that many tests
        // script.
        QDir(SavedPasswords::defaultFolder()).removeRecursively();

        cam1 = world.addCamera(kCam1, QStringLiteral("goodpass1"), QStringLiteral("70CA0001"));
        cam2 = world.addCamera(kCam2, QStringLiteral("cam2pass1"), QStringLiteral("70CA0002"));
        wifi.setNetworks({{kCam1, -60, true, QStringLiteral("goodpass1")},
                          {kCam2, -82, true, QStringLiteral("cam2pass1")},
                          {kHome, -40, true, QStringLiteral("homepass1")}});
        // Joining a camera's network makes that camera answer at the camera address.
        wifi.setJoinedHook([this](const QString& ssid) {
            // The hook waits for the main thread to attach the camera, so the camera is in place
            // at the address before the join reports success.
            MainThread::postAndWait([this, ssid] {
                // A network without a simulated camera still joins; nothing is attached, so the
                // camera search finds no one there.
                if (SimCamera* cam = world.cameraBySsid(ssid))
                    world.attach(m_address, cam);
            });
            return WiFiError{};
        });
    }

    // The controller holds pointers to wifi and alerts, and its quit callback uses this fixture,
    // so it has to go before them.
    void TearDown() override { controller.reset(); }

    // realTime: the list shows itself a second after the scan (one test
    // keeps that wiring); otherwise its timer is fired once it is set.
    void launch(bool realTime = false)
    {
        KorvexAppDelegate::Dependencies deps;
        deps.wifi = &wifi;
        deps.alerts = &alerts;
        deps.quit = [this] { ++quits; };
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
        // The scan worker fills the list, then shows it a second later.
        if (!realTime) {
            // Either condition will do: the timer may already have fired and shown the list before
            // this poll sees it set.
            ASSERT_TRUE(testutil::waitUntil([&] { return !controller->wifiListShowTimer.isNull() || listShown(); }));
            if (controller->wifiListShowTimer)
                controller->wifiListShowTimer->fire();
        }
        // Both parts matter: the tests read the entries and also rely on the list being the
        // visible screen.
        ASSERT_TRUE(
            testutil::waitUntil([&] { return !controller->m_WiFiViewer->wifilist().isEmpty() && listShown(); }, 10000));
    }

    bool onCameraScreen(int ms = 20000)
    {
        // Reaching CameraView is how the tests recognise a completed login; the default limit
        // leaves room for join, search and login together.
        return testutil::waitUntil([&] { return controller->contentView() == controller->CameraView; }, ms);
    }

    // A double click on the list's entry of that network.
    void doubleClick(const QString& ssid)
    {
        QAbstractItemModel* model = controller->m_WiFiViewer->collectionView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // Row n of the model is taken to be entry n of wifilist(). Should the list be shorter
            // than the model, value() yields an empty map, whose name matches no network.
            if (controller->m_WiFiViewer->wifilist().value(row).value(QStringLiteral("name")).toString() == ssid) {
                controller->m_WiFiViewer->doubleClick(index);
                return;
            }
        }
        FAIL() << "no entry " << ssid.toStdString();
    }

    // isHidden() tells the list's own state, whether or not the window around it is showing.
    bool listShown() const { return !controller->WiFiList->isHidden(); }

    QStringList alertMessages() const
    {
        QStringList out;
        for (const AlertRequest& a : alerts.alerts())
            out << a.message;
        return out;
    }

    static inline int s_run = 0;
    QString m_address;
    ScriptedAlertPresenter alerts;
    SimWorld world{SimWorld::Options{80, 554, false}};
    SimCamera* cam1 = nullptr;
    SimCamera* cam2 = nullptr;
    SimulatedWiFi wifi;
    std::atomic<int> quits{0};
    // Declared last, so it is also destroyed first, ahead of the objects it points to.
    std::unique_ptr<KorvexAppDelegate> controller;
};
}

TEST_F(CameraJoinTest, ListShowsCameraNetworksStrongestFirst)
{
    wifi.setCurrentSsid(kHome);
    // Real time on purpose: the list's own timer has to elapse here, as nothing fires it by hand.
    launch(true);
    // The joined ordinary network on top, then the cameras by signal.
    QStringList names, status;
    for (const QVariantMap& e : controller->m_WiFiViewer->wifilist()) {
        names << e.value(QStringLiteral("name")).toString();
        status << e.value(QStringLiteral("status")).toString();
    }
    EXPECT_EQ(names, (QStringList{kHome, kCam1, kCam2}));
    EXPECT_EQ(status, (QStringList{Localized("Connected"), Localized("Available"), Localized("Available")}));
    EXPECT_TRUE(controller->ScanningIndicator->isHidden());
}

TEST_F(CameraJoinTest, TypedPasswordJoinsFindsLogsInAndIsSavedForTheNextRun)
{
    launch();
    alerts.pushText(QStringLiteral("1234567"));       // 7 characters: refused
    alerts.pushButton(0);                             // the length alert
    alerts.pushText(QString(33, QLatin1Char('x')));   // 33: refused
    alerts.pushButton(0);
    alerts.pushText(QStringLiteral("goodpass1"));
    // The answers are queued before the click because the alerts take them as they open. A refused
    // password brings the length alert and then the prompt again.
    doubleClick(kCam1);
    ASSERT_TRUE(onCameraScreen());

    const QList<AlertRequest> seen = alerts.alerts();
    // Prompt, length alert, prompt, length alert, prompt: three prompts and two alerts make five.
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen[0].message, kCam1);
    EXPECT_EQ(seen[0].accessory, AlertRequest::Accessory::SecureField);
    EXPECT_EQ(alerts.countMessage(Localized("WPA2_PswLengthErr_M")), 2);
    // A single attempt shows that the two refused passwords were stopped before they reached the
    // Wi-Fi.
    EXPECT_EQ(wifi.joinAttempts(kCam1), 1);
    EXPECT_EQ(controller->videoCamera()->getPassword(), QStringLiteral("goodpass1"));
    // Read through a new SavedPasswords object, so the value has to come from the folder and not
    // from the controller's memory.
    EXPECT_EQ(SavedPasswords(SavedPasswords::defaultFolder()).readPassword(kCam1),
              std::optional<QString>(QStringLiteral("goodpass1")));

    // Quitting with a session logs out of the camera.
    cam1->clearRequests();
    // The request log was emptied just before, so whatever is found below was sent during
    // termination. It is read without waiting: the logout must have reached the camera by the time
    // this call returns.
    controller->applicationWillTerminate();
    EXPECT_FALSE(cam1->requests().isEmpty());
    bool loggedOut = false;
    // The logout may show in the body or in the path; either one counts.
    for (const SimHttpRequest& r : cam1->requests())
        loggedOut = loggedOut || r.body.contains("LOGOUT") || r.path.contains(QLatin1String("Logout"));
    EXPECT_TRUE(loggedOut);

    // A second run joins with the saved password and asks nothing.
    controller.reset();
    // Takes the camera off the address, so the second run reaches it only if its own join attaches
    // it again.
    world.unserve(m_address);
    // Without a current network the second run can't take the camera's Wi-Fi for already joined.
    wifi.setCurrentSsid(std::nullopt);
    alerts.clear();
    launch();
    controller->onWiFiSelected(kCam1);
    ASSERT_TRUE(onCameraScreen());
    EXPECT_EQ(alerts.count(), 0) << alertMessages().join(u'|').toStdString();
    EXPECT_EQ(wifi.lastJoinPassword(), std::optional<QString>(QStringLiteral("goodpass1")));
}

TEST_F(CameraJoinTest, WrongCameraPasswordShowsErrorThenThePrompt)
{
    // The network takes a key that the camera does not accept for login.
    wifi.setPassword(kCam2, QStringLiteral("wifionly1"));
    // The network now takes wifionly1 while the camera still wants cam2pass1, so the join succeeds
    // and the login with the same password fails.
    launch();
    alerts.pushText(QStringLiteral("wifionly1"));   // the Wi-Fi prompt
    alerts.pushButton(0);                           // "ErrorCode_-1"
    alerts.pushText(QStringLiteral("cam2pass1"));   // the login prompt
    controller->onWiFiSelected(kCam2);
    ASSERT_TRUE(onCameraScreen());
    const QList<AlertRequest> seen = alerts.alerts();
    // The Wi-Fi prompt, the error and the login prompt. The second password goes to the camera
    // login, and both prompts carry the network's name as their message.
    ASSERT_EQ(seen.size(), 3) << alertMessages().join(u'|').toStdString();
    EXPECT_EQ(seen[1].message, Localized("ErrorCode_-1"));
    EXPECT_EQ(seen[2].message, kCam2);
    EXPECT_EQ(seen[2].accessory, AlertRequest::Accessory::SecureField);
}

TEST_F(CameraJoinTest, WrongWiFiKeyAsksAgain)
{
    launch();
    // Nine characters, so it passes the length check and is turned down by the network itself.
    alerts.pushText(QStringLiteral("badpass99"));
    alerts.pushButton(0);            // "ErrorCode_-1"
    alerts.pushText(QString(), 1);   // Cancel
    controller->onWiFiSelected(kCam1);
    // The third alert is the repeated prompt; cancelling it must bring the list back.
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() == 3 && listShown(); }));
    EXPECT_EQ(alerts.alerts()[1].message, Localized("ErrorCode_-1"));
    EXPECT_EQ(alerts.alerts()[2].message, kCam1);
    // A rejected password must leave no file, or the next selection would use it without asking.
    EXPECT_FALSE(QFile::exists(SavedPasswords(SavedPasswords::defaultFolder()).filePathFor(kCam1)));
}

TEST_F(CameraJoinTest, JoinTimingOutThreeTimesShowsOneFailureAndTheList)
{
    launch();
    // The queued outcomes override the correct password, so three attempts in a row time out
    // whatever is typed.
    wifi.queueOutcome(kCam1, SimulatedWiFi::Outcome::TimeOut, 3);
    alerts.pushText(QStringLiteral("goodpass1"));
    alerts.pushButton(0);
    controller->onWiFiSelected(kCam1);
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() == 2 && listShown(); }));
    // Leaves time for a surplus alert to turn up before the count below is taken.
    testutil::spin(200);
    EXPECT_EQ(alerts.countMessage(Localized("FailedToConnectToCamera")), 1);
    // One selection makes three attempts, and the failure is reported after the last of them, not
    // after each.
    EXPECT_EQ(wifi.joinAttempts(kCam1), 3);
    EXPECT_NE(controller->contentView(), controller->CameraView);
}

TEST_F(CameraJoinTest, SavedPasswordTimingOutThreeTimesShowsOneFailureWithoutPrompt)
{
    // With a stored password no prompt opens, so the failure alert is the first and only one; with
    // a typed password it is the second.
    SavedPasswords(SavedPasswords::defaultFolder()).WritePasswd(kCam1, QStringLiteral("goodpass1"));
    launch();
    wifi.queueOutcome(kCam1, SimulatedWiFi::Outcome::TimeOut, 3);
    alerts.pushButton(0);
    controller->onWiFiSelected(kCam1);
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() == 1 && listShown(); }));
    EXPECT_EQ(alerts.alerts()[0].message, Localized("FailedToConnectToCamera"));
    EXPECT_EQ(wifi.joinAttempts(kCam1), 3);
}

TEST_F(CameraJoinTest, NonCameraNetworkIsRefusedAndNothingElseChanges)
{
    launch();
    alerts.pushButton(0);
    controller->onWiFiSelected(kHome);
    // Checked without waiting: the refusal has to come from within onWiFiSelected() itself.
    EXPECT_EQ(alertMessages(), QStringList{Localized("SelectKorvexCam")});
    EXPECT_TRUE(listShown());
    EXPECT_EQ(wifi.joinAttempts(), 0);
}

TEST_F(CameraJoinTest, ScanErrorShowsTheWordsAndEmptiesTheList)
{
    launch();
    // Set after launch, so the first scan has filled the list and the refresh has something to
    // empty.
    wifi.setScanError(WiFiError{WiFiInterface::kUnavailable, QStringLiteral("NetworkManager is not running"), 0});
    alerts.pushButton(0);
    controller->onBtnRefresh(nullptr);
    // Waits for both effects together, so the test does not depend on which comes first.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return alerts.count() == 1 && controller->m_WiFiViewer->wifilist().isEmpty(); }));
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("NetworkManager is not running"));
}

TEST_F(CameraJoinTest, WithoutAWiFiInterfaceScanAndJoinFailAndSaySo)
{
    // Created before the controller, so that messages from its construction onwards are captured.
    LogCapture log;
    // Built by hand because launch() would hand over the simulated Wi-Fi and then wait for a
    // filled list, which can't come here.
    KorvexAppDelegate::Dependencies deps;   // no Wi-Fi interface
    deps.alerts = &alerts;
    deps.quit = [this] { ++quits; };
    alerts.pushButton(0);
    controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
    controller->applicationDidFinishLaunching();   // starts a scan
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() == 1; }));
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("No Wi-Fi interface"));
    EXPECT_TRUE(controller->m_WiFiViewer->wifilist().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("no Wi-Fi interface given")));

    // Picking a camera network joins nothing and asks for no password.
    controller->onWiFiSelected(kCam1);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return log.contains(QStringLiteral("onWiFiSelected err: No Wi-Fi interface")); }));
    // Still the one alert from the scan: the failed selection is reported in the log, with neither
    // a prompt nor a second alert.
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(wifi.joinAttempts(), 0);
}

TEST_F(CameraJoinTest, ConnectionLostShowsOneAlertAndEndsTheApplication)
{
    launch();
    alerts.pushButton(0);
    // The scripted answer closes the alert inside this call, so its message can be checked
    // directly afterwards.
    controller->connectionLostHandle();
    EXPECT_EQ(alertMessages(), QStringList{Localized("NetworkError")});
    EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{QStringLiteral("OK")});
    // The application ends once the caller has returned.
    EXPECT_EQ(quits.load(), 0);
    // Quitting is deferred to the event loop, which gets its turn while this waits.
    EXPECT_TRUE(testutil::waitUntil([&] { return quits.load() == 1; }));
    EXPECT_FALSE(controller->isShowingAlertWindow);

    // While an alert is open a second loss shows nothing more.
    controller->isShowingAlertWindow = true;
    // No answer is scripted for this call; the flag alone must keep a second alert from opening.
    controller->connectionLostHandle();
    EXPECT_EQ(alerts.count(), 1);
}

// A camera network whose camera never answers at the camera address.
const QString kNoCam = QStringLiteral("QLT-70NOCAM");

TEST_F(CameraJoinTest, CameraThatNeverAnswersIsNotLoggedInToAndTheListComesBackNamingTheAddress)
{
    // The network accepts its password, but the simulated world has no camera of that name, so the
    // join succeeds and the search then runs to its end.
    wifi.addNetwork({kNoCam, -50, true, QStringLiteral("nocampass")});
    launch();
    // The same 60 checks, without the half-second pauses.
    controller->m_CameraFinder = std::make_unique<CameraFinder>(0, CameraFinder::Check{}, [](int) {});
    LogCapture log;
    alerts.pushText(QStringLiteral("nocampass"));
    alerts.pushButton(0);
    controller->onWiFiSelected(kNoCam);
    // Two alerts are due: the password prompt, then the failure once the checks are used up.
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() == 2 && listShown(); }, 30000));
    const AlertRequest failed = alerts.alerts()[1];
    EXPECT_EQ(failed.message, Localized("FailedToConnectToCamera"));
    // The address searched must be in the informative text, so that the user can tell where the
    // camera was expected.
    EXPECT_TRUE(failed.informative.contains(m_address)) << failed.informative.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ScanCameraThread No camera found !!")));
    // The login step logs this word, so its absence shows that a failed search goes no further.
    EXPECT_FALSE(log.contains(QStringLiteral("ConnectToKorvex")));
    EXPECT_TRUE(controller->ScanningIndicator->isHidden());
    EXPECT_NE(controller->contentView(), controller->CameraView);
}

TEST_F(CameraJoinTest, ClosingTheWindowDuringTheCameraSearchEndsItWithoutALogin)
{
    wifi.addNetwork({kNoCam, -50, true, QStringLiteral("nocampass")});
    launch();
    LogCapture log;
    alerts.pushText(QStringLiteral("nocampass"));
    controller->onWiFiSelected(kNoCam);
    // The search follows the join, so this message marks the point from which closing can
    // interrupt it.
    ASSERT_TRUE(testutil::waitUntil([&] { return log.contains(QStringLiteral("WPA2 wifi Success!")); }));
    // Longer than one 500 ms pause, so the window closes in the middle of a search that would
    // otherwise take about 30 seconds.
    testutil::spin(700);   // the search checks and pauses
    controller->clickX();
    // Checked right after clickX() without waiting: closing must itself wait until the search
    // thread has ended.
    EXPECT_EQ(controller->runningWorkers(), 0);
    controller.reset();   // runs what the workers posted last
    EXPECT_TRUE(log.contains(QStringLiteral("ScanCameraThread No camera found !!")));
    EXPECT_FALSE(log.contains(QStringLiteral("ConnectToKorvex")));
    EXPECT_EQ(alerts.count(), 1);   // the password prompt only
}

TEST_F(CameraJoinTest, ClosingTheWindowDuringAJoinEndsItWithoutAPrompt)
{
    struct Case {
        const char* name;
        bool savedPassword;   // joins on the background thread; otherwise a prompt is on its way
    };
    const Case cases[] = {{"saved password, long join", true}, {"prompt on its way", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both cases share one fixture, so the password saved for the first must be gone before
        // the second, which needs the prompt path.
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        if (k.savedPassword)
            SavedPasswords(SavedPasswords::defaultFolder()).WritePasswd(kCam1, QStringLiteral("goodpass1"));
        launch();
        // The simulated Wi-Fi keeps its counters from case to case, so the checks compare against
        // these starting values.
        const int attempts = wifi.joinAttempts(kCam1);
        const int cancelled = wifi.cancelledJoins();
        // A minute is longer than the waits in this test, so the join can end in time only by
        // being cancelled.
        wifi.setJoinDelayMs(60000);
        controller->onWiFiSelected(kCam1);
        if (k.savedPassword) {
            // The join must have started, or there would be nothing to cancel. Without a saved
            // password no join begins, so that case closes at once.
            ASSERT_TRUE(testutil::waitUntil([&] { return wifi.joinAttempts(kCam1) == attempts + 1; }));
        }
        controller->clickX();
        // Terminate waited for the join thread, which is over.
        EXPECT_EQ(controller->runningWorkers(), 0);
        // The saved-password case adds one cancelled join, the prompt case none.
        EXPECT_EQ(wifi.cancelledJoins(), cancelled + (k.savedPassword ? 1 : 0));
        // The old controller goes before the next launch(), which would otherwise build the new
        // one while the old still existed.
        controller.reset();
        // A prompt still on its way would open during this time and be counted below.
        testutil::spin(200);
        EXPECT_EQ(alerts.count(), 0);
        wifi.setJoinDelayMs(0);
        alerts.clear();
    }
}

// The unattended sync holds the camera connection: the window says so and
// waits for it, or gives up without joining.
TEST_F(CameraJoinTest, AnAutomaticSyncUnderWayIsWaitedForOrLeftAlone)
{
    launch();
    CameraLock held;
    // The text after "autosync " is what the alert below names, here QLT-Beach.
    ASSERT_TRUE(held.tryLock(QStringLiteral("autosync QLT-Beach")));

    // Buttons count from 0 in the order checked below: Wait, Stop, Cancel.
    alerts.pushButton(2);   // Cancel
    controller->onWiFiSelected(kCam1);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, FormatText(Localized("AutoSync_UnderWay %@"), QStringLiteral("QLT-Beach")));
    EXPECT_EQ(alerts.alerts()[0].buttons,
              (QStringList{Localized("AutoSync_Wait"), Localized("AutoSync_StopIt"), Localized("Cancel")}));
    // A join would run on the background queue: whatever was queued is over.
    BackgroundQueue::waitForDone(5000);
    EXPECT_EQ(wifi.joinAttempts(kCam1), 0);

    // Wait: the join goes on once the sync lets go, and the window then
    // holds the camera connection itself.
    alerts.clear();
    // With the password saved the join needs no prompt, so the waiting question stays the only
    // alert.
    SavedPasswords(SavedPasswords::defaultFolder()).WritePasswd(kCam1, QStringLiteral("goodpass1"));
    alerts.pushButton(0);
    // The timer needs the main thread's event loop, so waiting for the lock must not block that
    // loop, or the lock would not be released.
    QTimer::singleShot(300, [&] { held.unlock(); });
    controller->onWiFiSelected(kCam1);
    ASSERT_TRUE(onCameraScreen());
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(wifi.joinAttempts(kCam1), 1);
    // Read after the camera screen is reached: the window has to keep the lock for its session,
    // not just for the join.
    const auto holder = CameraLock::holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->what, QStringLiteral("window"));
    CameraLock again;
    // The lock also excludes a second CameraLock within the same process, so a sync can't start
    // while the window holds the camera.
    EXPECT_FALSE(again.tryLock(QStringLiteral("autosync QLT-Beach")));
}
