/*
 * Serves one simulated camera, points a camera record and an installed controller at it, and then
 * makes the client. startCamera() does all this and has to be called by the derived test, since no
 * SetUp() is defined here. world owns the camera behind the raw pointer sim, so sim is valid only
 * while world lives.
 */
#pragma once
// A simulated camera on loopback, logged in through a client whose controller
// points at it.
#include <BasicCameraController.h>
#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SimWorld.h>

#include <gtest/gtest.h>
#include <memory>

class SimCameraFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "12345678";

    void startCamera(const QString& address, bool login = true)
    {
        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        sim = world->addCamera(QStringLiteral("QLT-Fixture"), QLatin1String(kPassword));
        ASSERT_TRUE(world->serve(address, sim));
        camera = std::make_shared<NuvolanCamera>();
        camera->ipAddress = address;
        controller = std::make_unique<BasicCameraController>(camera);
        controller->install();
        client = std::make_unique<KorvexCameraAccess>();
        if (login) {
            ASSERT_EQ(client->Login(QLatin1String(kPassword)), 1);
            // The login's own requests are dropped, so a test counts just what it sends.
            sim->clearRequests();
        }
    }

    void TearDown() override
    {
        client.reset();
        controller.reset();
        world.reset();
    }

    std::unique_ptr<SimWorld> world;
    SimCamera* sim = nullptr;
    std::shared_ptr<NuvolanCamera> camera;
    std::unique_ptr<BasicCameraController> controller;
    std::unique_ptr<KorvexCameraAccess> client;
};
