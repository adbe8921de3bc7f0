// The demo in the app's process: its cameras on ports the system picks, the
// password prompt that shows the demo's password, and what the user sees
// when a camera cannot be served. Loopback 127.0.201.x.
#include "DemoWorld.h"
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "SavedPasswords.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"

#include <QDir>
#include <QTcpServer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
const QString kBeach = QStringLiteral("QLT-Beach");

class DemoWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A password saved by an earlier run would stand in for the prompt.
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        CameraConfig::setHttpPort(CameraConfig::kDefaultHttpPort);
        CameraConfig::setRtspPort(CameraConfig::kDefaultRtspPort);
    }

    void TearDown() override
    {
        controller.reset();
        CameraConfig::setHttpPort(CameraConfig::kDefaultHttpPort);
        CameraConfig::setRtspPort(CameraConfig::kDefaultRtspPort);
    }

    void launch(DemoWorld& demo)
    {
        KorvexAppDelegate::Dependencies deps;
        deps.wifi = &demo.wifi();
        deps.alerts = &alerts;
        demo.setAlertPresenter(&alerts);
        deps.quit = [] {};
        deps.passwordHint = &DemoWorld::passwordHint;
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
    }

    ScriptedAlertPresenter alerts;
    std::unique_ptr<KorvexAppDelegate> controller;
};
}

TEST_F(DemoWorldTest, CamerasAnswerOnThePortsTheSystemPicked)
{
    const QString address = QStringLiteral("127.0.201.1");
    CameraConfig::setDefaultAddress(address);
    DemoWorld demo(address, 0, 0);
    ASSERT_TRUE(demo.error().isEmpty()) << demo.error().toStdString();
    // The app's settings name what the world serves, and no root was needed for them.
    EXPECT_EQ(CameraConfig::httpPort(), demo.world().httpPort());
    EXPECT_EQ(CameraConfig::rtspPort(), demo.world().rtspPort());
    EXPECT_GE(CameraConfig::httpPort(), 1024);
    EXPECT_GE(CameraConfig::rtspPort(), 1024);

    KorvexCameraAccess access;
    EXPECT_FALSE(access.CheckCameraExist());   // nothing answers before a network is joined
    WiFiNetwork beach;
    beach.ssid = kBeach;
    ASSERT_EQ(demo.wifi().join(beach, DemoWorld::passwordHint(kBeach)), WiFiInterface::kSuccess);
    EXPECT_TRUE(access.CheckCameraExist());
    ASSERT_NE(demo.world().cameraAt(address), nullptr);
    EXPECT_EQ(demo.world().cameraAt(address)->ssid(), kBeach);
}

TEST_F(DemoWorldTest, PromptShowsTheDemoPasswordAndABusyPortEndsTheJoinWithAnAlert)
{
    const QString address = QStringLiteral("127.0.201.2");
    CameraConfig::setDefaultAddress(address);
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(address), 0));
    const quint16 busy = squatter.serverPort();

    DemoWorld demo(address, busy, 0);
    const QString why =
        QStringLiteral("cannot listen on %1:%2: The bound address is already in use").arg(address).arg(busy);
    EXPECT_EQ(demo.error(), why);

    launch(demo);
    // The user types what the prompt shows.
    alerts.setHandler([](const AlertRequest& a) { return AlertResponse{0, a.accessoryPlaceholder, {}, 0}; });
    controller->onWiFiSelected(kBeach);
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.count() >= 2; }, 10000));

    const QList<AlertRequest> seen = alerts.alerts();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].message, kBeach);
    EXPECT_EQ(seen[0].accessory, AlertRequest::Accessory::SecureField);
    EXPECT_EQ(seen[0].accessoryPlaceholder, QStringLiteral("beach2014"));
    EXPECT_EQ(seen[1].message, QStringLiteral("The demo camera QLT-Beach cannot start."));
    EXPECT_EQ(seen[1].informative, why);
    // The join failed: the list is back instead of a search for a camera that cannot answer.
    EXPECT_EQ(demo.wifi().joinAttempts(kBeach), 1);
    EXPECT_EQ(demo.wifi().currentSsid(), std::nullopt);
    EXPECT_TRUE(testutil::waitUntil([&] { return !controller->WiFiList->isHidden(); }));
    EXPECT_NE(controller->contentView(), controller->CameraView);

    // Once the port is free the same network gets in.
    squatter.close();
    alerts.clear();
    controller->onWiFiSelected(kBeach);
    EXPECT_TRUE(testutil::waitUntil([&] { return controller->contentView() == controller->CameraView; }, 20000));
    EXPECT_EQ(demo.world().httpPort(), busy);
}
