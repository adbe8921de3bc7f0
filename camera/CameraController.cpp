/*
 * Holds the installed controller in an atomic pointer, so worker threads can read it.
 */
#include "CameraController.h"

#include <atomic>

namespace {
std::atomic<CameraController*> g_controller{nullptr};
}

CameraController* CameraController::instance() { return g_controller.load(); }

void CameraController::setInstance(CameraController* controller) { g_controller.store(controller); }
