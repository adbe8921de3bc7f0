#pragma once
#include <BasicCameraController.h>

#include <atomic>

// The CLI's process-wide controller: error alerts are collected (the CLI turns
// the last one into its one-line error message instead of a dialog) and a
// transport failure is remembered so that the message can say the camera did
// not answer.
class CliController final : public BasicCameraController {
public:
    using BasicCameraController::BasicCameraController;

    void cameraUnreachable() override { m_unreachable = true; }
    bool unreachable() const { return m_unreachable; }
    // The code of the most recent alert, 0 when none was raised.
    long lastAlertCode() const;
    // Forget alerts and transport failures seen so far.
    void resetErrors();

private:
    std::atomic<bool> m_unreachable{false};
};
