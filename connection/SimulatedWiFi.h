#pragma once
#include "WiFiInterface.h"
#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Wi-Fi without a radio: the networks, their signal, passwords and join
// outcomes come from the demo world or a test. A successful join calls the
// joined hook so the caller can make that network's camera answer; when the
// hook reports an error (that camera cannot start), the join fails with it.
class SimulatedWiFi final : public WiFiInterface {
public:
    enum class Outcome { Normal, WrongKey, TimeOut, Fail };

    struct Network {
        QString ssid;
        int rssi = -60;     // dBm
        bool wpa2 = true;   // WPA2 Personal; false: open network
        QString password;   // the key the network accepts
    };

    using JoinedHook = std::function<WiFiError(const QString& ssid)>;

    explicit SimulatedWiFi(QList<Network> networks = {}, QString interfaceName = QStringLiteral("wlan0"));

    void setNetworks(QList<Network> networks);
    void addNetwork(const Network& network);
    void setRssi(const QString& ssid, int rssi);
    void setPassword(const QString& ssid, const QString& password);
    void setJoinedHook(JoinedHook hook);
    void setCurrentSsid(const std::optional<QString>& ssid);
    // The next joins of this network end this way, in order, before the
    // network's own rule (the key must match) applies again.
    void queueOutcome(const QString& ssid, Outcome outcome, int count = 1);
    // Every scan fails with this error until cleared (code 0).
    void setScanError(const WiFiError& error);
    // How long a join takes (simulated air time); 0 by default.
    void setJoinDelayMs(int ms);
    // Joins tried so far, per SSID and in total (tests).
    int joinAttempts(const QString& ssid) const;
    int joinAttempts() const;
    int scanCount() const;
    // The password of the last join attempt (tests); nullopt for an open join.
    std::optional<QString> lastJoinPassword() const;

    QString defaultInterface() override;
    QList<WiFiNetwork> scan(WiFiError* error) override;
    std::optional<QString> currentSsid() override;
    QList<WiFiNetwork> scanForName(const QString& ssid, WiFiError* error) override;
    int join(const WiFiNetwork& network, const std::optional<QString>& password, WiFiError* error = nullptr) override;
    // Ends the join delays under way.
    void cancelPending() override;
    // Joins ended by cancelPending so far (tests).
    int cancelledJoins() const;

private:
    static WiFiNetwork toWiFiNetwork(const Network& n);

    mutable std::mutex m_mutex;
    QList<Network> m_networks;
    QString m_interface;
    std::optional<QString> m_current;
    JoinedHook m_joined;
    std::deque<std::pair<QString, Outcome>> m_outcomes;
    WiFiError m_scanError;
    int m_joinDelayMs = 0;
    QList<QString> m_attempts;
    int m_scans = 0;
    std::optional<QString> m_lastPassword;
    quint64 m_cancelGeneration = 0;
    int m_cancelled = 0;
    std::condition_variable m_cancelWake;
};
