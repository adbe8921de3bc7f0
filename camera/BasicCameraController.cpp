/*
 * Keeps the camera pointer, the alert list and the handler behind one mutex, so that they can be
 * used from several threads. Getters return copies taken under the lock; the camera's copy still
 * points to the same record. install() makes the object the global controller, and the destructor
 * withdraws it.
 */
#include "BasicCameraController.h"

#include "NuvolanCamera.h"

#include <MainThread.h>

BasicCameraController::BasicCameraController() : m_camera(std::make_shared<NuvolanCamera>()) {}

BasicCameraController::BasicCameraController(std::shared_ptr<NuvolanCamera> camera) : m_camera(std::move(camera)) {}

BasicCameraController::~BasicCameraController()
{
    // Another controller may have been installed since; its registration must survive the end of
    // this one.
    if (m_installed && CameraController::instance() == this)
        CameraController::setInstance(nullptr);
}

std::shared_ptr<NuvolanCamera> BasicCameraController::videoCamera()
{
    std::lock_guard guard(m_mutex);
    return m_camera;
}

void BasicCameraController::setVideoCamera(std::shared_ptr<NuvolanCamera> camera)
{
    std::lock_guard guard(m_mutex);
    m_camera = std::move(camera);
}

void BasicCameraController::setAlertHandler(std::function<void(long)> handler)
{
    std::lock_guard guard(m_mutex);
    m_handler = std::move(handler);
}

void BasicCameraController::showErrorAlert(long code)
{
    std::function<void(long)> handler;
    {
        std::lock_guard guard(m_mutex);
        m_alerts.append(Alert{code, MainThread::isMainThread()});
        handler = m_handler;
    }
    // Runs with the mutex released: a handler that calls alerts() or setAlertHandler() would
    // otherwise deadlock, as the mutex is not recursive. The alert is already in the list by then.
    if (handler)
        handler(code);
}

QList<BasicCameraController::Alert> BasicCameraController::alerts() const
{
    std::lock_guard guard(m_mutex);
    return m_alerts;
}

QList<long> BasicCameraController::alertCodes() const
{
    std::lock_guard guard(m_mutex);
    QList<long> codes;
    for (const auto& a : m_alerts)
        codes.append(a.code);
    return codes;
}

int BasicCameraController::alertCount() const
{
    std::lock_guard guard(m_mutex);
    return static_cast<int>(m_alerts.size());
}

void BasicCameraController::clearAlerts()
{
    std::lock_guard guard(m_mutex);
    m_alerts.clear();
}

void BasicCameraController::install()
{
    m_installed = true;
    CameraController::setInstance(this);
}
