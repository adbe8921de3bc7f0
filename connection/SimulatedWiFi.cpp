/*
 * Answers scans and joins from an in-memory list of networks, so its callers can run without
 * hardware. The setters supply networks, queued outcomes, errors and delays; scan, scanForName and
 * join read that state and record what was asked of them. One mutex guards everything that changes
 * after construction, since a join can wait on one thread while another cancels it. join takes the
 * mutex only for short stretches and gives it up while it waits.
 */
#include "SimulatedWiFi.h"
#include <chrono>

SimulatedWiFi::SimulatedWiFi(QList<Network> networks, QString interfaceName)
    : m_networks(std::move(networks)), m_interface(std::move(interfaceName))
{}

void SimulatedWiFi::setNetworks(QList<Network> networks)
{
    std::lock_guard lock(m_mutex);
    m_networks = std::move(networks);
}

void SimulatedWiFi::addNetwork(const Network& network)
{
    std::lock_guard lock(m_mutex);
    m_networks.append(network);
}

void SimulatedWiFi::setRssi(const QString& ssid, int rssi)
{
    std::lock_guard lock(m_mutex);
    for (Network& n : m_networks)
        if (n.ssid == ssid)
            n.rssi = rssi;
}

void SimulatedWiFi::setPassword(const QString& ssid, const QString& password)
{
    std::lock_guard lock(m_mutex);
    for (Network& n : m_networks)
        if (n.ssid == ssid)
            n.password = password;
}

void SimulatedWiFi::setJoinedHook(JoinedHook hook)
{
    std::lock_guard lock(m_mutex);
    m_joined = std::move(hook);
}

void SimulatedWiFi::setCurrentSsid(const std::optional<QString>& ssid)
{
    std::lock_guard lock(m_mutex);
    m_current = ssid;
}

// Entries for one name are used up in the order they were queued, one per join; a count of 0 or
// less queues nothing.
void SimulatedWiFi::queueOutcome(const QString& ssid, Outcome outcome, int count)
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < count; ++i)
        m_outcomes.emplace_back(ssid, outcome);
}

void SimulatedWiFi::setScanError(const WiFiError& error)
{
    std::lock_guard lock(m_mutex);
    m_scanError = error;
}

void SimulatedWiFi::setJoinDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_joinDelayMs = ms;
}

int SimulatedWiFi::joinAttempts(const QString& ssid) const
{
    std::lock_guard lock(m_mutex);
    return int(m_attempts.count(ssid));
}

int SimulatedWiFi::joinAttempts() const
{
    std::lock_guard lock(m_mutex);
    return int(m_attempts.size());
}

int SimulatedWiFi::scanCount() const
{
    std::lock_guard lock(m_mutex);
    return m_scans;
}

std::optional<QString> SimulatedWiFi::lastJoinPassword() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPassword;
}

// Needs no lock: m_interface is set in the constructor and not changed afterwards.
QString SimulatedWiFi::defaultInterface() { return m_interface; }

WiFiNetwork SimulatedWiFi::toWiFiNetwork(const Network& n)
{
    WiFiNetwork w;
    w.ssid = n.ssid;
    w.ssidBytes = n.ssid.toUtf8();
    w.rssi = n.rssi;
    w.secured = n.wpa2;
    w.wpa2Personal = n.wpa2;
    w.id = n.ssid;
    return w;
}

QList<WiFiNetwork> SimulatedWiFi::scan(WiFiError* error)
{
    std::lock_guard lock(m_mutex);
    ++m_scans;
    if (m_scanError.isError()) {
        if (error)
            *error = m_scanError;
        return {};
    }
    // One entry per name, the strongest signal wins (as a merged scan does).
    QList<WiFiNetwork> out;
    for (const Network& n : m_networks) {
        // Two entries of one name at -70 and -50 dBm give a single result with -50, the value
        // nearer zero being stronger; on a tie the earlier entry stays.
        auto it = std::find_if(out.begin(), out.end(), [&](const WiFiNetwork& w) { return w.ssid == n.ssid; });
        if (it == out.end())
            out.append(toWiFiNetwork(n));
        else if (n.rssi > it->rssi)
            *it = toWiFiNetwork(n);
    }
    return out;
}

std::optional<QString> SimulatedWiFi::currentSsid()
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

// Unlike scan, this keeps duplicates of the name and leaves m_scans unchanged.
QList<WiFiNetwork> SimulatedWiFi::scanForName(const QString& ssid, WiFiError* error)
{
    std::lock_guard lock(m_mutex);
    if (m_scanError.isError()) {
        if (error)
            *error = m_scanError;
        return {};
    }
    QList<WiFiNetwork> out;
    for (const Network& n : m_networks)
        if (n.ssid == ssid)
            out.append(toWiFiNetwork(n));
    return out;
}

int SimulatedWiFi::join(const WiFiNetwork& network, const std::optional<QString>& password, WiFiError* error)
{
    auto fail = [error](int code, const QString& text) {
        if (error)
            *error = WiFiError{code, text};
        return code;
    };

    int delay = 0;
    Outcome outcome = Outcome::Normal;
    std::optional<Network> target;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Read before the delay starts, so a cancelPending that falls between this block and the
        // wait below is still noticed, while one made before this join does not end it.
        generation = m_cancelGeneration;
        m_attempts.append(network.ssid);
        m_lastPassword = password;
        delay = m_joinDelayMs;
        // Takes the oldest outcome queued for this name. It is used up even if the join is then
        // cancelled or the network is not in range.
        for (auto it = m_outcomes.begin(); it != m_outcomes.end(); ++it) {
            if (it->first == network.ssid) {
                outcome = it->second;
                m_outcomes.erase(it);
                break;
            }
        }
        for (const Network& n : m_networks)
            if (n.ssid == network.ssid)
                target = n;
    }
    if (delay > 0) {
        std::unique_lock lock(m_mutex);
        // The condition is tested before sleeping and at each wake, and the lock is held again on
        // return, which guards the counter below. If the generation was 0 on entry, one
        // cancelPending makes it 1 and a 5000 ms delay ends early with kCancelled.
        if (m_cancelWake.wait_for(lock, std::chrono::milliseconds(delay),
                                  [&] { return m_cancelGeneration != generation; })) {
            ++m_cancelled;
            return fail(kCancelled, QStringLiteral("Joining the network was cancelled."));
        }
    }

    if (!target)
        return fail(kNotFound, QStringLiteral("The network \"%1\" is not in range.").arg(network.ssid));
    switch (outcome) {
    case Outcome::WrongKey:
        return fail(kInvalidKey, QStringLiteral("The network refused the password."));
    case Outcome::TimeOut:
        return fail(kTimedOut, QStringLiteral("Joining the network timed out."));
    case Outcome::Fail:
        return fail(kFailed, QStringLiteral("Joining the network failed."));
    case Outcome::Normal:
        break;
    }
    // An open network accepts any password or none.
    if (target->wpa2 && (!password || *password != target->password))
        return fail(kInvalidKey, QStringLiteral("The network refused the password."));

    JoinedHook hook;
    {
        // m_current is set first so that the hook already sees the new network. The hook is copied
        // and called without the lock: std::mutex is not recursive, so a hook using this object
        // would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        m_current = network.ssid;
        hook = m_joined;
    }
    if (hook) {
        if (const WiFiError failure = hook(network.ssid); failure.isError()) {
            std::lock_guard lock(m_mutex);
            m_current.reset();
            return fail(failure.code, failure.message);
        }
    }
    return kSuccess;
}

void SimulatedWiFi::cancelPending()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_cancelGeneration;
    }
    m_cancelWake.notify_all();
}

int SimulatedWiFi::cancelledJoins() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}
