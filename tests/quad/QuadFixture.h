#pragma once
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "NuvolanCamera.h"
#include "QuadPreview.h"
#include "SavedPasswords.h"
#include "SimCamera.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"
#include "mImageView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

// A controller logged in to the simulated camera at 127.0.150.1 (the joined
// one, "QLT-Quad0") with three more cameras around it, on the View page,
// alerts answered from a script. The hand-over moves a camera to
// 127.0.150.101 on. The tests fire the enrolment's timers themselves.
class QuadFixture : public ::testing::Test {
public:   // the table cases' set-ups reach in as well
    static inline const QString kJoined = QStringLiteral("127.0.150.1");

    void SetUp() override
    {
        // A home of its own for every test: a fresh saved-password folder.
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        CameraConfig::setDefaultAddress(kJoined);
        joined = world.addCamera(QStringLiteral("QLT-Quad0"), QStringLiteral("joinedpw0"), QStringLiteral("150A0000"));
        for (int i = 1; i <= 3; ++i)
            addAround(i);
        ASSERT_TRUE(world.serve(kJoined, joined)) << world.lastError().toStdString();
        joined->setQuadScanDelayMs(0);
        joined->setHandOverDelayMs(0);
        // Every prompt is answered with the camera's password unless a test
        // queues other answers; confirmations with OK.
        alerts.setHandler([this](const AlertRequest& a) {
            if (a.accessory == AlertRequest::Accessory::SecureField)
                return AlertResponse{0, passwords.value(a.message), {}, 0};
            return AlertResponse{0, {}, {}, 0};
        });
    }

    void TearDown() override { controller.reset(); }

    SimCamera* addAround(int i)
    {
        const QString ssid = QStringLiteral("QLT-Quad%1").arg(i);
        const QString password = QStringLiteral("quadpass%1").arg(i);
        SimCamera* c = world.addCamera(ssid, password, QStringLiteral("150A000%1").arg(i));
        passwords.insert(ssid, password);
        around.append(c);
        return c;
    }

    void launch()
    {
        KorvexAppDelegate::Dependencies deps;
        deps.alerts = &alerts;
        deps.wifi = &wifi;
        deps.quit = [this] { ++quits; };
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
        auto camera = controller->videoCamera();
        camera->setIpAddress(kJoined);
        camera->setWifiId(joined->ssid());
        camera->setMACAddr(joined->mac());
        camera->setPassword(joined->password());
        ASSERT_EQ(controller->m_CamAccess->Login(joined->password()), 1);
        controller->setContentView(controller->CameraView);
        controller->setCurrentPage(1);
    }

    // Fires the timer held in p, if there is one.
    static bool fire(const QPointer<RunLoopTimer>& p)
    {
        if (!p || !p->isValid())
            return false;
        p->fire();
        return true;
    }

    // Runs the enrolment to its end: fires the scan reads and the finder
    // (giving each round's probes time to answer) until the four-screen
    // display shows. The hand-over watcher is left alone.
    bool enrol(int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!controller->bFourScreenView && t.elapsed() < timeoutMs) {
            if (!fire(controller->quadViewScanTimer) && fire(controller->cameraFinderTimer))
                probesEnded();
            testutil::spin(20);
        }
        return controller->bFourScreenView;
    }

    // Waits until the finder round's probes have answered or failed.
    bool probesEnded(int timeoutMs = 3000)
    {
        return testutil::waitUntil(
            [&] {
                for (const HttpRequest& r : controller->https)
                    if (r && !r->isFinished())
                        return false;
                return true;
            },
            timeoutMs);
    }

    // Fires the four-screen refresh and waits until its preview fetches have
    // ended (false when one is still out after timeoutMs).
    bool refreshPictures(int timeoutMs = 2000)
    {
        fire(controller->fourScreenViewTimer);
        return testutil::waitUntil(
            [&] { return !controller->quadPreviews || controller->quadPreviews->pendingCount() == 0; }, timeoutMs);
    }

    // Enters the quad view and runs the enrolment.
    void enterAndEnrol()
    {
        controller->onQuardView(controller->BtnQuardView);
        ASSERT_TRUE(enrol());
    }

    QStringList listedSsids() const
    {
        QStringList out;
        for (const auto& c : controller->quadviewCameraList)
            out << c->wifiId;
        return out;
    }
    QStringList listedAddresses() const
    {
        QStringList out;
        for (const auto& c : controller->quadviewCameraList)
            out << c->ipAddress;
        return out;
    }

    mImageView* tile(int slot) const
    {
        switch (slot) {
        case 1:
            return controller->firstView;
        case 2:
            return controller->secondView;
        case 3:
            return controller->thirdView;
        default:
            return controller->fourthView;
        }
    }
    // The tile as shown, and the colour of its picture's background (a
    // point near the top left, inside the border, away from the text).
    QImage tileImage(int slot) const { return tile(slot)->grab().toImage(); }
    QColor tileColour(int slot) const { return tileImage(slot).pixelColor(12, 8); }
    static bool near(const QColor& a, const QColor& b, int tolerance = 24)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
    // Fires the refresh and waits until every listed camera's tile shows its
    // camera's colour.
    bool waitForPictures(int timeoutMs = 8000)
    {
        return testutil::waitUntil(
            [&] {
                refreshPictures();
                for (int slot = 1; slot <= controller->quadviewCameraList.size() && slot <= 4; ++slot) {
                    SimCamera* c = world.cameraBySsid(controller->quadviewCameraList[slot - 1]->wifiId);
                    if (!tile(slot) || !c || !near(tileColour(slot), c->previewColour()))
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

    // One status round as the 3-second timer starts it, its staggered
    // one-shots fired at once; waits until every request has ended.
    bool statusRound(int timeoutMs = 6000)
    {
        if (!fire(controller->quadViewCameraStatusTimer))
            return false;
        for (RunLoopTimer* t : controller->findChildren<RunLoopTimer*>(QStringLiteral("quadStatusOneShot")))
            if (t->isValid())
                t->fire();
        return testutil::waitUntil(
            [&] {
                for (const HttpRequest& r : controller->quadStatusRequests)
                    if (r && !r->isFinished())
                        return false;
                return true;
            },
            timeoutMs);
    }

    // Requests that reached an address.
    static QList<SimHttpRequest> at(const SimCamera* c, const QString& address, const QString& path = {})
    {
        QList<SimHttpRequest> out;
        for (const SimHttpRequest& r : c->requests())
            if (r.localAddress == address && (path.isEmpty() || r.path == path))
                out << r;
        return out;
    }

    QTemporaryDir home;
    SimWorld world{SimWorld::Options{80, 554, false}};
    SimCamera* joined = nullptr;
    QList<SimCamera*> around;
    QHash<QString, QString> passwords;
    SimulatedWiFi wifi;
    ScriptedAlertPresenter alerts;
    std::atomic<int> quits{0};
    std::unique_ptr<KorvexAppDelegate> controller;
};
