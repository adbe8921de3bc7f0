// The controller's life: start-up, workers, close and terminate, page
// switching and the error alert, against simulated cameras on 127.0.80.x.
#include "AppFixture.h"
#include "FormatText.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "SimFault.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"
#include "TimerUtil.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using Worker = KorvexAppDelegate::Worker;

namespace {
int logoutRequests(const SimCamera* cam)
{
    int n = 0;
    for (const SimHttpRequest& r : cam->requestsTo(QStringLiteral("/CGI/RemoteControl")))
        n += r.body.contains("LOGOUT") ? 1 : 0;
    return n;
}
}

class ControllerTest : public AppFixture {
protected:
    void launchWithWiFi(KorvexAppDelegate::Dependencies deps = {})
    {
        deps.wifi = &wifi;
        launch(std::move(deps));
    }

    // A logged-in simulated camera at address, made the current camera.
    SimCamera* camera(const QString& address)
    {
        SimCamera* cam = world.addCamera(QStringLiteral("QLT-App%1").arg(address.section(u'.', 3)),
                                         QStringLiteral("12345678"), QStringLiteral("0A1B2C3D"));
        EXPECT_TRUE(world.serve(address, cam));
        controller->videoCamera()->setIpAddress(address);
        EXPECT_EQ(controller->m_CamAccess->Login(QStringLiteral("12345678")), 1);
        cam->clearRequests();
        return cam;
    }

    SimulatedWiFi wifi;
    SimWorld world;
};

TEST_F(ControllerTest, StartsOnTheScanningScreenWithFourWorkers)
{
    launchWithWiFi();
    MainWindow* w = controller->window.get();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("TELMARON sync."));
    EXPECT_EQ(controller->contentView(), controller->CameraScanningView);
    EXPECT_EQ(controller->currentPage(), 0);
    EXPECT_EQ(controller->runningWorkers(), 4);
    EXPECT_FALSE(controller->m_ExitApp);
    // The bar indicator is centred in the window.
    EXPECT_EQ(controller->ScanningIndicator->geometry(),
              QRect((w->width() - 200) / 2, (w->height() - 16) / 2, 200, 16));
    // The private folder for saved passwords.
    const QFileInfo folder(QDir::home().filePath(QStringLiteral(".TELMARONsync")));
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(CameraController::instance(), controller.get());
}

TEST_F(ControllerTest, TerminateStopsWorkersAndLogsOutOnlyWithASession)
{
    for (bool withSession : {true, false}) {
        SCOPED_TRACE(withSession ? "with a session" : "without a session");
        launchWithWiFi();
        const QString address = withSession ? QStringLiteral("127.0.80.1") : QStringLiteral("127.0.80.2");
        SimCamera* cam = camera(address);
        if (!withSession)
            controller->videoCamera()->setSession(QString(QLatin1String("")));

        controller->terminateApplication();
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(controller->m_ExitApp);
        EXPECT_TRUE(testutil::waitUntil([&] { return controller->runningWorkers() == 0; }, 2000));
        EXPECT_EQ(logoutRequests(cam), withSession ? 1 : 0);
        EXPECT_EQ(controller->m_CamAccess, nullptr);
        EXPECT_EQ(controller->videoCamera(), nullptr);

        // A second terminate does nothing more.
        LogCapture log;
        controller->applicationWillTerminate();
        EXPECT_EQ(logoutRequests(cam), withSession ? 1 : 0);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("applicationWillTerminate")});
        controller.reset();
        quits = 0;
    }
}

TEST_F(ControllerTest, ClosingTheWindowAsksAndOnlyOkEndsTheApplication)
{
    struct Case {
        int button;
        bool ends;
    };
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.button);
        launchWithWiFi();
        alerts.clear();
        alerts.pushButton(c.button);
        controller->window->close();

        ASSERT_EQ(alerts.count(), 1);
        const AlertRequest asked = alerts.alerts().first();
        EXPECT_EQ(asked.message, FormatText(Localized("ExitApp %@"), QStringLiteral("TELMARON sync.")));
        EXPECT_EQ(asked.buttons, (QStringList{Localized("OK"), Localized("Cancel")}));
        EXPECT_TRUE(asked.informative.isEmpty());

        EXPECT_EQ(controller->window->isVisible(), !c.ends);
        EXPECT_EQ(controller->m_ExitApp.load(), c.ends);
        EXPECT_EQ(quits, c.ends ? 1 : 0);
        if (c.ends) {
            EXPECT_TRUE(testutil::waitUntil([&] { return controller->runningWorkers() == 0; }, 2000));
        } else {
            testutil::spin(300);
            EXPECT_EQ(controller->runningWorkers(), 4);
        }
        controller.reset();
        quits = 0;
    }
}

TEST_F(ControllerTest, ARequestMadeDuringAPassIsAbsorbedByIt)
{
    std::atomic<int> passes[4] = {0, 0, 0, 0};
    std::atomic<bool> requestDuringPass{false};
    auto flagOf = [this](int w) -> std::atomic<bool>& {
        std::atomic<bool>* flags[] = {&controller->m_ScanWiFiAP, &controller->m_ScanCamera, &controller->m_GetVideoList,
                                      &controller->m_GetPhotoList};
        return *flags[w];
    };
    KorvexAppDelegate::Dependencies deps;
    deps.workerPass = [&](Worker w) {
        ++passes[int(w)];
        if (requestDuringPass)
            flagOf(int(w)) = true;   // another request arrives while this pass runs
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    launchWithWiFi(deps);
    // Start-up may already have asked for a Wi-Fi scan; let it finish.
    ASSERT_TRUE(testutil::waitUntil([&] { return !flagOf(0) && !flagOf(1); }, 3000));
    testutil::spin(100);
    for (auto& p : passes)
        p = 0;
    requestDuringPass = true;

    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        flagOf(w) = true;
        ASSERT_TRUE(testutil::waitUntil([&] { return passes[w] == 1 && !flagOf(w); }, 3000));
        testutil::spin(350);
        EXPECT_EQ(passes[w], 1);
        // The worker still serves later requests.
        flagOf(w) = true;
        EXPECT_TRUE(testutil::waitUntil([&] { return passes[w] == 2 && !flagOf(w); }, 3000));
    }
    controller.reset();   // waits for the workers before the counters go
}

TEST_F(ControllerTest, TerminateDuringAPassKeepsDeliveringPostedWorkAndReturnsWhenTheWorkersEnded)
{
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    bool released = false;   // the pass went on because the test let it
    std::atomic<bool> inPass{false};
    std::atomic<int> postedRan{0};
    KorvexAppDelegate::Dependencies deps;
    deps.workerPass = [&](Worker w) {
        // Start-up asks for one Wi-Fi scan: that pass is held.
        if (w != Worker::ScanWiFiAP || inPass.exchange(true))
            return;
        {
            std::unique_lock lock(m);
            // The bound only turns a wait that never sleeps into a failure
            // instead of a hang.
            released = cv.wait_for(lock, std::chrono::seconds(20), [&] { return go; });
        }
        // Work the pass needs from the main thread while it waits for the pass.
        MainThread::postAndWait([&] { ++postedRan; });
    };
    launchWithWiFi(deps);
    ASSERT_TRUE(testutil::waitUntil([&] { return inPass.load(); }));

    // The pass goes on once the main thread, terminating, is about to sleep:
    // a wait that polls never sleeps.
    QObject context;   // disconnects before the locals go
    int sleeps = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context, [&] {
        if (!controller->m_ExitApp)
            return;
        ++sleeps;
        {
            std::lock_guard lock(m);
            go = true;
        }
        cv.notify_all();
    });
    controller->terminateApplication();

    EXPECT_GE(sleeps, 1);
    EXPECT_TRUE(released);
    EXPECT_EQ(postedRan.load(), 1);
    // Returned only after every worker ended, and then released the rest.
    EXPECT_EQ(controller->runningWorkers(), 0);
    EXPECT_EQ(controller->m_CamAccess, nullptr);
    EXPECT_EQ(quits, 1);
}

TEST_F(ControllerTest, EachControllerShowsAlertsThroughItsOwnPresenter)
{
    launchWithWiFi();
    ScriptedAlertPresenter other;
    KorvexAppDelegate::Dependencies deps;
    deps.wifi = &wifi;
    deps.alerts = &other;
    deps.quit = [] {};
    KorvexAppDelegate second(std::move(deps));
    alerts.clear();

    second.showErrorAlert(-2);
    EXPECT_EQ(other.countMessage(Localized("ErrorCode_-2")), 1);
    EXPECT_EQ(alerts.count(), 0);
    controller->showErrorAlert(-3);
    EXPECT_EQ(alerts.countMessage(Localized("ErrorCode_-3")), 1);
    EXPECT_EQ(other.count(), 1);
}

TEST_F(ControllerTest, PageSwitchesFollowTheFunctionBar)
{
    KorvexAppDelegate::Dependencies deps;
    deps.workerPass = [](Worker) {};
    launchWithWiFi(deps);
    SimCamera* cam = camera(QStringLiteral("127.0.80.3"));
    cam->setBattery(77);
    cam->addSampleFiles(3, 2);
    controller->setContentView(controller->CameraView);

    KorvexAppDelegate& c = *controller;
    struct Step {
        QPushButton* button;
        int page;
        QWidget* area;
        bool samePage;
    };
    const Step steps[] = {
        {c.BtnViewHD, 1, c.ViewHDArea, false},     {c.BtnViewHD, 1, c.ViewHDArea, true},
        {c.BtnAlbum, 2, c.AlbumArea, false},       {c.BtnAlbum, 2, c.AlbumArea, true},
        {c.BtnSettings, 3, c.SettingsArea, false}, {c.BtnSettings, 3, c.SettingsArea, true},
        {c.BtnViewHD, 1, c.ViewHDArea, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        for (QPushButton* b : {c.BtnViewHD, c.BtnAlbum, c.BtnSettings})
            b->setChecked(false);
        const int statusBefore = cam->requestCount(QStringLiteral("/CGI/CameraStatus"));
        const int timersBefore = pendingTimers();
        QWidget* indicatorBefore = c.ScanningText->parentWidget();

        LogCapture log;
        c.onFuncSelected(s.button);
        const QStringList logged = log.lines();

        for (QPushButton* b : {c.BtnViewHD, c.BtnAlbum, c.BtnSettings})
            EXPECT_EQ(b->isChecked(), b == s.button) << b->objectName().toStdString();
        EXPECT_EQ(c.currentPage(), s.page);
        EXPECT_EQ(visibleArea(), s.area);
        EXPECT_TRUE(c.isGetCameraStatus);
        if (s.samePage) {
            // Nothing ran: no status request, stream check or settings read
            // (each of them logs), and no poll was scheduled.
            EXPECT_EQ(logged, QStringList());
            EXPECT_EQ(pendingTimers(), timersBefore);
            EXPECT_EQ(c.ScanningText->parentWidget(), indicatorBefore);
            continue;
        }
        if (s.page == 1) {
            EXPECT_TRUE(testutil::waitUntil(
                [&] { return cam->requestCount(QStringLiteral("/CGI/CameraStatus")) > statusBefore; }));
            EXPECT_TRUE(testutil::waitUntil([&] { return c.BatteryValue->text() == QLatin1String("77"); }));
            EXPECT_TRUE(c.ZoomValue->isHidden());   // zoom "1.0"
            EXPECT_EQ(c.CameraID->text(), c.videoCamera()->getWifiId());
        }
        if (s.page != 3) {
            // The shared indicator lives in the page's area, tagged.
            EXPECT_EQ(c.ScanningText->parentWidget(), s.area);
            EXPECT_EQ(c.ScanningIndicator->parentWidget(), s.area);
            EXPECT_EQ(c.ScanningText->property("tag").toInt(), 20001);
            if (s.page == 2) {
                EXPECT_EQ(pendingTimers(), timersBefore + 1);   // the 5-second file poll
            }
        }
        if (s.page == 1) {
            // The 5-second status poll, the only one: a later visit replaces
            // the one an earlier visit left pending.
            ASSERT_TRUE(c.statusPollTimer);
            EXPECT_EQ(c.statusPollTimer->interval(), 5.0);
            EXPECT_EQ(pendingTimers(), 1 + (c.checkFileTimer ? 1 : 0));
        }
    }
}

TEST_F(ControllerTest, OpeningTheAlbumWakesTheListWorkerOnlyWhenNeeded)
{
    struct Case {
        bool videoTab;
        int listed;   // entries already in the tab's list
        bool wakes;
    };
    const Case cases[] = {
        {true, 0, true},
        {true, 3, false},   // as many as the camera holds
        {false, 0, true},
        {false, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.videoTab << " " << k.listed);
        std::atomic<int> videoPasses{0}, photoPasses{0};
        KorvexAppDelegate::Dependencies deps;
        deps.workerPass = [&](Worker w) {
            if (w == Worker::VideoList)
                ++videoPasses;
            if (w == Worker::PhotoList)
                ++photoPasses;
        };
        launchWithWiFi(deps);
        SimCamera* cam = camera(QStringLiteral("127.0.80.4"));
        cam->addSampleFiles(3, 2);
        controller->TabVideo->setChecked(k.videoTab);
        controller->TabPhoto->setChecked(!k.videoTab);
        QList<QVariantMap>& list = k.videoTab ? controller->m_VideoList : controller->m_PtotoList;
        for (int n = 0; n < k.listed; ++n)
            list.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("F%1").arg(n)}});

        controller->onFuncSelected(controller->BtnAlbum);
        std::atomic<int>& passes = k.videoTab ? videoPasses : photoPasses;
        if (k.wakes)
            EXPECT_TRUE(testutil::waitUntil([&] { return passes == 1; }, 2000));
        else
            testutil::spin(300);
        EXPECT_EQ(passes, k.wakes ? 1 : 0);
        EXPECT_EQ(k.videoTab ? photoPasses.load() : videoPasses.load(), 0);
        controller.reset();
        world.unserve(QStringLiteral("127.0.80.4"));
    }
}

TEST_F(ControllerTest, ErrorAlertsShowOneAtATime)
{
    launchWithWiFi();
    // The first alert stays open for a while; a second code arrives meanwhile.
    alerts.push(AlertResponse{0, {}, {}, 300});
    QTimer::singleShot(50, controller.get(), [this] { controller->showErrorAlert(-3); });
    controller->showErrorAlert(-2);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts().first().message, Localized("ErrorCode_-2"));
    EXPECT_EQ(alerts.alerts().first().buttons, QStringList{Localized("OK")});
    EXPECT_FALSE(controller->isShowingAlertWindow);

    // Once acknowledged, the next code shows; a code without a text shows its key.
    controller->showErrorAlert(-99);
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts.alerts().last().message, QStringLiteral("ErrorCode_-99"));
}

TEST_F(ControllerTest, AcknowledgedErrorCodesHaveTheirConsequences)
{
    struct Case {
        long code;
        bool terminates;
        int page;          // page afterwards
        bool recordMark;   // bRecord afterwards (set before)
    };
    const Case cases[] = {
        {-7, true, 0, true},
        {-8, false, 0, false},
        {-10, false, 1, true},
        {-5, false, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        launchWithWiFi();
        controller->setContentView(controller->CameraView);
        controller->bRecord = true;
        controller->showErrorAlert(k.code);
        // Terminating waits until the alert's caller has returned.
        testutil::spin(50);
        EXPECT_EQ(quits, k.terminates ? 1 : 0);
        EXPECT_EQ(controller->m_ExitApp.load(), k.terminates);
        EXPECT_EQ(controller->currentPage(), k.page);
        if (k.page == 1) {
            EXPECT_EQ(visibleArea(), controller->ViewHDArea);
        }
        EXPECT_EQ(controller->bRecord, k.recordMark);
        controller.reset();
        quits = 0;
    }
}

TEST_F(ControllerTest, RelaunchStartsItselfWithThePidThenTerminates)
{
    QString started;
    QStringList arguments;
    KorvexAppDelegate::Dependencies deps;
    deps.startDetached = [&](const QString& program, const QStringList& args) {
        EXPECT_FALSE(controller->m_ExitApp);   // started before this one ends
        started = program;
        arguments = args;
        return true;
    };
    launchWithWiFi(deps);
    controller->relaunch();
    EXPECT_EQ(started, QCoreApplication::applicationFilePath());
    EXPECT_EQ(arguments, QStringList{QString::number(QCoreApplication::applicationPid())});
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(controller->m_ExitApp);
}

// ---- ending the application from inside a command -----------------------------

TEST_F(ControllerTest, TerminateAskedWhileACommandWaitsTakesEffectAfterIt)
{
    struct Case {
        const char* name;
        std::function<void(KorvexAppDelegate&)> during;   // started just before the command
    };
    const Case cases[] = {
        {"battery-low reply to the status request", [](KorvexAppDelegate& c) { c.getCameraStatus(); }},
        {"the user closes the window",
         [](KorvexAppDelegate& c) { QTimer::singleShot(300, c.window.get(), [&c] { c.window->close(); }); }},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        launchWithWiFi();
        SimCamera* cam = camera(QStringLiteral("127.0.80.%1").arg(20 + n++));
        cam->addFault(SimFault::delay(1200, QStringLiteral("/CGI/RemoteControl"), 1));
        cam->failPath(QStringLiteral("/CGI/CameraStatus"), -7);
        alerts.clear();
        alerts.pushButton(0);   // OK: to the error, or to "quit?"
        k.during(*controller);
        const bool photo = controller->m_CamAccess->RemoteActionPhoto();

        // The alert came during the command, which ended normally with its
        // client and camera record alive.
        EXPECT_TRUE(photo);
        EXPECT_EQ(alerts.count(), 1);
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(controller->m_ExitApp);
        ASSERT_TRUE(controller->m_CamAccess);
        // Then the application ends.
        ASSERT_TRUE(testutil::waitUntil([&] { return quits == 1; }));
        EXPECT_TRUE(controller->m_ExitApp);
        EXPECT_FALSE(controller->m_CamAccess);
        controller.reset();
        quits = 0;
    }
}

TEST_F(ControllerTest, AnApplicationInitiatedQuitClosesTheWindowWithoutAsking)
{
    KorvexAppDelegate::Dependencies deps;
    // Quitting closes the application's windows, as the real quit does.
    deps.quit = [this] {
        ++quits;
        controller->window->close();
    };
    launchWithWiFi(deps);
    alerts.pushButton(0);   // OK to "NetworkError"
    alerts.pushButton(1);   // Cancel, should "quit?" be asked
    controller->connectionLostHandle();
    ASSERT_TRUE(testutil::waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, Localized("NetworkError"));
    EXPECT_FALSE(controller->window->isVisible());
    EXPECT_EQ(controller->runningWorkers(), 0);
}

// ---- the status loop ---------------------------------------------------------------

TEST_F(ControllerTest, ReturningToViewKeepsOneStatusLoopSoAShortDropOutIsSurvived)
{
    KorvexAppDelegate::Dependencies deps;
    deps.workerPass = [](Worker) {};
    launchWithWiFi(deps);
    SimCamera* cam = camera(QStringLiteral("127.0.80.30"));
    controller->setContentView(controller->CameraView);
    KorvexAppDelegate& c = *controller;
    for (QPushButton* b : {c.BtnViewHD, c.BtnAlbum, c.BtnViewHD, c.BtnAlbum, c.BtnViewHD})
        c.onFuncSelected(b);
    // The loop's first request comes 5 s after the last visit, then one a
    // second. This test keeps the loop on its real timer, to prove that
    // wiring; the other tests fire it.
    ASSERT_TRUE(testutil::waitUntil([&] { return c.connectLostCnt == 0 && c.statusPollTimer; }));
    ASSERT_TRUE(testutil::waitUntil([&] { return cam->requestCount(QStringLiteral("/CGI/CameraStatus")) >= 1; }, 9000));
    const int before = cam->requestCount(QStringLiteral("/CGI/CameraStatus"));
    testutil::spin(2000);
    EXPECT_LE(cam->requestCount(QStringLiteral("/CGI/CameraStatus")) - before, 3);

    // A short time without the camera: two failed requests, not four.
    auto pollNow = [&] {
        ASSERT_TRUE(testutil::waitUntil([&] { return bool(c.statusPollTimer); }));
        c.statusPollTimer->fire();
        ASSERT_TRUE(testutil::waitUntil([&] { return bool(c.statusPollTimer); }));
    };
    cam->setRefuseConnections(true);
    pollNow();
    pollNow();
    EXPECT_EQ(c.connectLostCnt, 2);
    cam->setRefuseConnections(false);
    pollNow();
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(c.connectLostCnt, 0);
}

// ---- recording that does not go as sent ---------------------------------------------

namespace {
bool controlsBack(const KorvexAppDelegate& c)
{
    return c.BtnVideo->isEnabled() && c.BtnZoomIn->isEnabled() && c.ScanningIndicator->isHidden();
}
}

TEST_F(ControllerTest, RecordStartOrStopThatDoesNotGoAsSentGivesTheButtonsBack)
{
    enum class Trouble { StopRefused, StartNeverSeen, StatusLoopEnded };
    struct Case {
        const char* name;
        Trouble trouble;
        bool recordsAfter;   // the camera's state, which the View then shows
    };
    const Case cases[] = {
        {"stop answered -4", Trouble::StopRefused, true},
        {"start accepted, camera stops at once", Trouble::StartNeverSeen, false},
        {"status loop ended by an error code", Trouble::StatusLoopEnded, true},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        KorvexAppDelegate::Dependencies deps;
        deps.workerPass = [](Worker) {};
        launchWithWiFi(deps);
        SimCamera* cam = camera(QStringLiteral("127.0.80.%1").arg(40 + n++));
        KorvexAppDelegate& c = *controller;
        c.setContentView(c.CameraView);
        c.setCurrentPage(1);
        c.isGetCameraStatus = true;
        c.enableBtn();
        alerts.clear();
        alerts.setHandler([](const AlertRequest&) { return AlertResponse{}; });
        if (k.trouble == Trouble::StatusLoopEnded) {
            cam->failPath(QStringLiteral("/CGI/CameraStatus"), -3, 1);
            c.refreshCameraStatus(nullptr);
            ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() == 1; }));   // the loop ends here
        } else {
            c.refreshCameraStatus(nullptr);   // the loop, now
        }

        c.onRecordClick(nullptr);   // start
        ASSERT_TRUE(cam->isRecording());
        if (k.trouble == Trouble::StartNeverSeen) {
            KorvexCameraAccess other;
            other.CloneFrom(c.m_CamAccess.get());
            ASSERT_TRUE(other.RemoteActionRecord(1));
        }
        // The status loop's next request, now (when the loop runs).
        auto pollNow = [&] {
            if (!testutil::waitUntil([&] { return bool(c.statusPollTimer); }, 2000))
                return;
            c.statusPollTimer->fire();
            ASSERT_TRUE(testutil::waitUntil([&] { return bool(c.statusPollTimer); }));
        };
        if (k.trouble == Trouble::StopRefused) {
            pollNow();   // sees the recording
            testutil::fireDelayed(&c, 1.5);
            ASSERT_TRUE(c.bShowRecordingTime && controlsBack(c));
            cam->failAction(QStringLiteral("VIDEO_STOP"), -4, 1);
            c.onRecordClick(nullptr);   // stop, refused
        }

        // What is still unconfirmed is asked for now, not 5 s later; the
        // buttons come back 1.5 s after the answer.
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                if (c.recordConfirmTimer)
                    c.recordConfirmTimer->fire();
                testutil::fireDelayed(&c, 1.5);
                return controlsBack(c);
            },
            9000));
        // And it stays so through the timers that come next.
        if (k.trouble != Trouble::StatusLoopEnded) {
            pollNow();
            pollNow();
        }
        for (double s : {1.5, 2.5, 3.0})
            testutil::fireDelayed(&c, s);
        EXPECT_TRUE(controlsBack(c));
        EXPECT_EQ(cam->isRecording(), k.recordsAfter);
        EXPECT_EQ(c.bRecord, k.recordsAfter);
        EXPECT_EQ(c.bShowRecordingTime, k.recordsAfter);
        EXPECT_EQ(c.BtnCamera->isEnabled(), !k.recordsAfter);   // no photo while recording
        if (k.recordsAfter) {
            const int64_t t = c.appRecordingTime;
            EXPECT_EQ(testutil::fireNamed(&c, QStringLiteral("displayRecordingTime")), 1);
            EXPECT_GT(c.appRecordingTime, t);   // the time counts on
        }
        alerts.setHandler({});
        controller.reset();
    }
}
