#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One visible Wi-Fi network (after merging: one entry per network name).
struct WiFiNetwork {
    QString ssid;                // the name as text (UTF-8 decoded)
    QByteArray ssidBytes;        // the name as the air sends it
    int rssi = -100;             // signal in dBm
    bool secured = false;        // any security at all
    bool wpa2Personal = false;   // WPA2 (or WPA) with a pre-shared key
    QString id;                  // backend handle (e.g. an access point's object path)
};

// The outcome of a failed operation: a code (never 0) and plain words for the
// alert that shows it.
struct WiFiError {
    int code = 0;
    QString message;
    int reason = 0;   // the backend's own reason number, when it gave one
    bool isError() const { return code != 0; }
};

// The computer's Wi-Fi interface. All calls may block and may be made from any
// thread; implementations are thread-safe.
class WiFiInterface {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kInvalidKey = -3924;    // the network refused the key
    static constexpr int kTimedOut = -3905;      // the join did not finish in time
    static constexpr int kUnavailable = -3900;   // no Wi-Fi service or no Wi-Fi device
    static constexpr int kNotFound = -3901;      // the network is not in range
    static constexpr int kFailed = -3902;        // any other failure (see WiFiError::message)
    static constexpr int kCancelled = -3903;     // cancelPending ended the call

    virtual ~WiFiInterface() = default;

    // Name of the default Wi-Fi interface ("wlan0"), or "" when there is none.
    virtual QString defaultInterface() = 0;
    // Visible networks, one entry per name (the strongest signal wins).
    // On failure returns an empty list and fills *error.
    virtual QList<WiFiNetwork> scan(WiFiError* error) = 0;
    // The name of the joined network, or nullopt when not joined.
    virtual std::optional<QString> currentSsid() = 0;
    // The name of the network joined by the interface through which this
    // computer reaches the address, or nullopt (not a Wi-Fi interface, not
    // joined, unknown). What decides whether a saved password may go to the
    // device answering there.
    virtual std::optional<QString> ssidReaching(const QString& address)
    {
        (void)address;
        return currentSsid();
    }
    // Networks with exactly this name (may be empty). On failure fills *error.
    virtual QList<WiFiNetwork> scanForName(const QString& ssid, WiFiError* error) = 0;
    virtual bool supportsWPA2Personal(const WiFiNetwork& network) { return network.wpa2Personal; }
    // Joins the network and blocks until it is joined or the join failed.
    // password == nullopt joins without a password. Returns 0 or an error code
    // (kInvalidKey, kTimedOut, ...); *error (optional) gets the details.
    virtual int join(const WiFiNetwork& network, const std::optional<QString>& password,
                     WiFiError* error = nullptr) = 0;
    // Ends the scans and joins under way soon: each returns kCancelled (the
    // application is quitting). Calls begun afterwards are not affected.
    virtual void cancelPending() {}
    // Removes the network profiles this object made for its joins (the app
    // leaves the camera): the computer does not join that network again by
    // itself later.
    virtual void forgetJoinedProfiles() {}
};
