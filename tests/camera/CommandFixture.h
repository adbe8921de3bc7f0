#pragma once
#include "CameraFixture.h"
#include "ScriptServer.h"

#include <CameraConfig.h>

// The simulator at one address, a scripted peer at another; the current
// camera points at the simulator unless a test moves it.
class CommandTest : public SimCameraFixture {
protected:
    static void SetUpTestSuite() { server = new ScriptServer(QString::fromLatin1(kScriptAddress)); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->isListening());
        server->clearRequests();
        server->setDefaultScript(ScriptServer::reply("<Reply><ErrorCode>0</ErrorCode></Reply>"));
        startCamera(QString::fromLatin1(kSimAddress));
    }
    void useScript() { camera->setIpAddress(QString::fromLatin1(kScriptAddress)); }
    void useNobody() { camera->setIpAddress(QString::fromLatin1(kNobodyAddress)); }

    static constexpr const char* kSimAddress = TM_SIM_ADDRESS;
    static constexpr const char* kScriptAddress = TM_SCRIPT_ADDRESS;
    static constexpr const char* kNobodyAddress = TM_NOBODY_ADDRESS;
    static inline ScriptServer* server = nullptr;
};
