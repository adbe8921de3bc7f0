#include "DemoWorld.h"

#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "Log.h"
#include "MainThread.h"
#include "SimDemo.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"

DemoWorld::DemoWorld(const QString& address, quint16 httpPort, quint16 rtspPort)
    : m_address(address), m_world(std::make_unique<SimWorld>(SimWorld::Options{httpPort, rtspPort, true})),
      m_wifi(std::make_unique<SimulatedWiFi>())
{
    SimDemo::populate(*m_world);
    for (const DemoNetwork& n : SimDemo::networks())
        m_wifi->addNetwork({n.ssid, n.rssi, n.wpa2, n.password});
    // No camera answers until a network is joined; connections are closed.
    if (m_world->attach(m_address, nullptr))
        usePortsServed();
    else
        Log::write(QStringLiteral("demo cameras: %1").arg(m_world->lastError()));
    m_wifi->setJoinedHook([this](const QString& ssid) {
        bool ok = true;
        MainThread::postAndWait([&] { ok = attachCamera(ssid); });
        if (ok)
            return WiFiError{};
        return WiFiError{WiFiInterface::kFailed, m_world->lastError()};
    });
}

DemoWorld::~DemoWorld() = default;

QString DemoWorld::error() const { return m_world->lastError(); }

QString DemoWorld::passwordHint(const QString& ssid)
{
    for (const DemoNetwork& n : SimDemo::networks())
        if (n.ssid == ssid)
            return n.password;
    return {};
}

bool DemoWorld::attachCamera(const QString& ssid)
{
    SimCamera* camera = m_world->cameraBySsid(ssid);
    if (!camera)
        return true;
    if (m_world->attach(m_address, camera)) {
        // The ports are settled now if the address could not be opened before.
        usePortsServed();
        return true;
    }
    // Without this the app would search for a camera that can never answer.
    AlertRequest alert;
    alert.message = QStringLiteral("The demo camera %1 cannot start.").arg(ssid);
    alert.informative = m_world->lastError();
    alert.style = AlertRequest::Style::Critical;
    // After the join has failed and the controller went back to the list.
    Log::f("demo: %s %s", qUtf8Printable(alert.message), qUtf8Printable(alert.informative));
    if (AlertPresenter* alerts = m_alerts)
        MainThread::post([alerts, alert] { alerts->runModal(alert); });
    return false;
}

void DemoWorld::usePortsServed()
{
    CameraConfig::setHttpPort(m_world->httpPort());
    CameraConfig::setRtspPort(m_world->rtspPort());
    Log::f("demo cameras at %s: HTTP port %u, RTSP port %u", qUtf8Printable(m_address), unsigned(m_world->httpPort()),
           unsigned(m_world->rtspPort()));
}
