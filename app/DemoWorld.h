#pragma once
#include <QString>
#include <memory>

class AlertPresenter;
class SimWorld;
class SimulatedWiFi;

// The demo: simulated Wi-Fi that lists the demo's networks, and the demo's
// cameras in this process on loopback. Joining a camera's network makes that
// camera answer at the camera address.
//
// The camera address is opened at once so that the ports are settled before
// anything reaches a camera: the ports asked for, or for 0 free ones the
// system picks (unprivileged, so the demo needs no root). CameraConfig then
// names the ports served, and every address of the demo (the quad view's
// cameras too) serves the same ones.
class DemoWorld final {
public:
    DemoWorld(const QString& address, quint16 httpPort, quint16 rtspPort);
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    SimulatedWiFi& wifi() { return *m_wifi; }
    // Where a camera that cannot start is told (the controller's presenter;
    // not owned). Without one it is only logged.
    void setAlertPresenter(AlertPresenter* alerts) { m_alerts = alerts; }
    SimWorld& world() { return *m_world; }
    // Why the cameras cannot be served ("cannot listen on A:P: ..."), or "".
    QString error() const;
    // The password of a demo network ("" for others): the prompt shows it.
    static QString passwordHint(const QString& ssid);

private:
    // Runs on the main thread: the joined network's camera answers at the
    // camera address; on failure the user sees why in an alert.
    bool attachCamera(const QString& ssid);
    // CameraConfig names the ports the world serves.
    void usePortsServed();

    QString m_address;
    AlertPresenter* m_alerts = nullptr;
    std::unique_ptr<SimWorld> m_world;
    std::unique_ptr<SimulatedWiFi> m_wifi;
};
