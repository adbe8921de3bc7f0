#pragma once
#include "CameraController.h"

#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class NuvolanCamera;

// A plain controller for programs without the app window (the CLI, tests):
// holds one camera record and a page number, and records every error alert
// (with whether it arrived on the main thread). An optional handler runs for
// each alert, e.g. to print it.
class BasicCameraController : public CameraController {
public:
    struct Alert {
        long code = 0;
        bool onMainThread = false;
    };

    BasicCameraController();
    explicit BasicCameraController(std::shared_ptr<NuvolanCamera> camera);
    ~BasicCameraController() override;

    std::shared_ptr<NuvolanCamera> videoCamera() override;
    int currentPage() override { return m_page; }
    void showErrorAlert(long code) override;

    void setVideoCamera(std::shared_ptr<NuvolanCamera> camera);
    void setCurrentPage(int page) { m_page = page; }
    void setAlertHandler(std::function<void(long)> handler);

    QList<Alert> alerts() const;
    QList<long> alertCodes() const;
    int alertCount() const;
    void clearAlerts();

    // Installs this object as CameraController::instance() while it lives.
    void install();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<NuvolanCamera> m_camera;
    std::atomic<int> m_page{1};
    QList<Alert> m_alerts;
    std::function<void(long)> m_handler;
    bool m_installed = false;
};
