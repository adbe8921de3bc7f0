#pragma once
#include "WiFiInterface.h"
#include <QDBusConnection>
#include <QVariant>
#include <atomic>

// Wi-Fi through NetworkManager on the system bus. The bus is injected so tests
// can run against a private bus.
//
// Signal: NetworkManager reports an access point's signal as a percentage,
// which it derives from dBm as percent = clamp(2 * (dBm + 100), 0, 100). We
// invert that, dBm = percent / 2 - 100, so the dBm thresholds of the signal
// images keep their meaning (100 % -> -50 dBm, 30 % -> -85 dBm).
class NetworkManagerWiFi final : public WiFiInterface {
public:
    struct Timing {
        int joinTimeoutMs = 30000;   // a join that does not finish in this time has timed out
        int scanWaitMs = 10000;      // how long to wait for a requested scan to finish
        int scanSettleMs = 3000;     // wait after a scan request when NetworkManager cannot tell us it ended
    };

    explicit NetworkManagerWiFi(QDBusConnection bus = QDBusConnection::systemBus());
    NetworkManagerWiFi(QDBusConnection bus, Timing timing);

    static int percentToDbm(int percent);

    QString defaultInterface() override;
    QList<WiFiNetwork> scan(WiFiError* error) override;
    std::optional<QString> currentSsid() override;
    QList<WiFiNetwork> scanForName(const QString& ssid, WiFiError* error) override;
    int join(const WiFiNetwork& network, const std::optional<QString>& password, WiFiError* error = nullptr) override;
    void cancelPending() override { ++m_cancelGeneration; }

    // The code and words for a failed activation, from the device's state reason.
    static WiFiError errorForReason(uint reason);

    // ---- for the unattended sync ----
    // Profiles this object creates from now on never take the default route
    // (ipv4/ipv6 "never-default"), so another interface keeps the internet.
    void setNeverDefault(bool on) { m_neverDefault = on; }
    // Use the Wi-Fi device with this interface name ("" or unset: the first).
    void setInterfaceName(const QString& name) { m_interfaceName = name; }
    // What the Wi-Fi device is connected to now: the saved profile's path and
    // name, and the active connection. nullopt when not connected.
    struct ActiveProfile {
        QString profile;   // settings path, for activateProfile()
        QString id;        // the profile's name ("HomeNet")
        QString active;    // the active connection's path
    };
    std::optional<ActiveProfile> activeProfile();
    // Activates a saved profile on the Wi-Fi device and blocks until it is up
    // (0) or failed (an error code, *error says why).
    int activateProfile(const QString& profile, WiFiError* error = nullptr);
    // Ends an active connection (the device is left unconnected).
    bool deactivate(const QString& activeConnection);
    // The Wi-Fi device's object path ("" without one) and the bus, for
    // watching its signals.
    QString devicePath() const { return wirelessDevice(nullptr); }
    const QDBusConnection& bus() const { return m_bus; }

private:
    bool serviceReady(WiFiError* error) const;
    QString wirelessDevice(WiFiError* error) const;
    QVariant property(const QString& path, const QString& iface, const QString& name, bool* ok = nullptr) const;
    QList<WiFiNetwork> accessPoints(const QString& device, WiFiError* error) const;
    QList<WiFiNetwork> scanAll(WiFiError* error);
    QString profileFor(const QByteArray& ssid) const;

    QDBusConnection m_bus;
    Timing m_timing;
    std::atomic<quint64> m_cancelGeneration{0};
    bool m_neverDefault = false;
    QString m_interfaceName;
};
