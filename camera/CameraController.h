#pragma once
#include <memory>

class NuvolanCamera;

// The one process-wide accessor through which the camera library reaches the
// application controller (the app's KorvexAppDelegate, the CLI's and the
// tests' BasicCameraController). The libraries never include app/.
class CameraController {
public:
    virtual ~CameraController() = default;

    // The current camera record; every synchronous command addresses it.
    virtual std::shared_ptr<NuvolanCamera> videoCamera() = 0;
    // 1 View, 2 Album, 3 Setup.
    virtual int currentPage() = 0;
    // Shows the "ErrorCode_<code>" alert. Always called on the main thread:
    // the command library posts it there when a worker met the code.
    virtual void showErrorAlert(long code) = 0;
    // A command gave up because the camera did not answer (transport
    // failure). Called on the thread of the command; the default ignores it.
    virtual void cameraUnreachable() {}

    // nullptr when no controller is installed: commands then go to the
    // default address with an empty session, and alerts are only logged.
    static CameraController* instance();
    static void setInstance(CameraController* controller);   // not owned
};
