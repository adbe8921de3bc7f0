#pragma once
// The View page end to end: the controller, offscreen, with scripted alerts,
// beside a simulated camera on a loopback address of its own that streams
// real RTSP/RTP.
#include "AlertPresenter.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "SimCamera.h"
#include "SimPattern.h"
#include "SimStreamServer.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"
#include "TimerUtil.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

class LiveCameraFixture : public ::testing::Test {
protected:
    explicit LiveCameraFixture(QString ssid) : kSsid(std::move(ssid)) {}

    // The next unused address of the binary's loopback block (empty when
    // they are used up).
    virtual QString nextAddress() = 0;

    void SetUp() override
    {
        address = nextAddress();
        ASSERT_FALSE(address.isEmpty()) << "out of this binary's loopback addresses";
        world = std::make_unique<SimWorld>();
        cam = world->addCamera(kSsid, kPassword);
        ASSERT_TRUE(world->serve(address, cam)) << address.toStdString();

        KorvexAppDelegate::Dependencies deps;
        deps.wifi = &wifi;
        deps.alerts = &alerts;
        deps.quit = [this] { ++quits; };
        // "Share stream…" serves beside the camera, on the test's own address.
        deps.shareAddress = address;
        c = std::make_unique<KorvexAppDelegate>(deps);
        c->applicationDidFinishLaunching();
    }

    void TearDown() override
    {
        if (c) {
            c->applicationWillTerminate();
            c.reset();
        }
        world.reset();
    }

    void login()
    {
        auto camera = c->videoCamera();
        ASSERT_TRUE(camera);
        camera->setIpAddress(address);
        camera->setWifiId(kSsid);
        camera->setPassword(kPassword);
        c->m_CamAccess->setWiFiCamURL(QStringLiteral("http://") + address);
        ASSERT_EQ(c->m_CamAccess->Login(kPassword), 1);
    }

    // The visit's streaming check gives the controls back 3 s into a
    // picture; this runs its chain of timers to that end now. False when the
    // chain ended without the controls.
    bool finishStreamingCheck()
    {
        for (int n = 0; n < 20 && !c->BtnCamera->isEnabled(); ++n) {
            if (testutil::fireNamed(c.get(), QStringLiteral("streamingCheck")) == 0)
                break;
        }
        return c->BtnCamera->isEnabled();
    }

    // Sends the status loop's next request now instead of when its timer
    // comes due, and waits until the answer (or the failure) was handled and
    // the loop holds its next timer. False when the loop holds no timer.
    bool pollStatusNow(int ms = 10000)
    {
        if (!firePollNow(ms))
            return false;
        return testutil::waitUntil([&] { return bool(c->statusPollTimer); }, ms);
    }

    // Sends the status loop's next request now and returns at once.
    bool firePollNow(int ms = 10000)
    {
        // A request of the loop's own may be out: its answer brings the timer.
        if (!testutil::waitUntil([&] { return bool(c->statusPollTimer); }, ms))
            return false;
        c->statusPollTimer->fire();   // clears statusPollTimer while the request is out
        return true;
    }

    // With the camera gone: fires the status loop's polls one after the
    // other, each until its failure was handled, until the application ends
    // (at most n polls). True once it ended.
    bool pollUntilQuit(int n)
    {
        for (int k = 0; k < n && quits == 0; ++k) {
            if (!testutil::waitUntil([&] { return c->statusPollTimer || quits > 0; }, 10000))
                return false;
            if (quits > 0)
                break;
            const auto lost = c->connectLostCnt;
            c->statusPollTimer->fire();
            if (!testutil::waitUntil([&] { return c->connectLostCnt != lost || quits > 0; }, 10000))
                return false;
        }
        return testutil::waitUntil([&] { return quits > 0; }, 1000);
    }

    int fireDelayed(double seconds) { return testutil::fireDelayed(c.get(), seconds); }

    SimStreamServer* stream() const { return qobject_cast<SimStreamServer*>(world->streamServer(address)); }
    qint64 pictureKey() const { return c->displayView->image().cacheKey(); }

    const QString kSsid;
    const QString kPassword = QStringLiteral("12345678");
    QString address;
    std::unique_ptr<SimWorld> world;
    SimCamera* cam = nullptr;
    ScriptedAlertPresenter alerts;
    SimulatedWiFi wifi;
    int quits = 0;
    std::unique_ptr<KorvexAppDelegate> c;
};
