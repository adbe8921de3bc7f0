#pragma once
#include "WiFiInterface.h"
#include <QDBusConnection>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <mutex>

// Wi-Fi through NetworkManager on the system bus.
//
// Profiles: a join with a typed key adds a profile that only the current
// user may use ("connection.permissions"), that never joins by itself
// ("autoconnect" off), and whose key belongs to the user's secret agent
// (psk-flags 1: NetworkManager keeps it out of its system-wide files). The
// profile is removed when the app leaves the camera. The bus is injected so tests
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
    std::optional<QString> ssidReaching(const QString& address) override;
    QList<WiFiNetwork> scanForName(const QString& ssid, WiFiError* error) override;
    int join(const WiFiNetwork& network, const std::optional<QString>& password, WiFiError* error = nullptr) override;
    void cancelPending() override { ++m_cancelGeneration; }
    void forgetJoinedProfiles() override;

    // The local interface ("wlan0", "lo") whose address the kernel would send
    // from to reach the address; "" when none does.
    static QString interfaceReaching(const QString& address);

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
    std::optional<QString> ssidOfDevice(const QString& device) const;

    // The profiles this object added: each carries the user's permission,
    // does not auto-connect, leaves the key to the user's secret agent, and
    // is deleted by forgetJoinedProfiles.
    std::mutex m_profilesMutex;
    QStringList m_madeProfiles;

    QDBusConnection m_bus;
    Timing m_timing;
    std::atomic<quint64> m_cancelGeneration{0};
    bool m_neverDefault = false;
    QString m_interfaceName;
};
