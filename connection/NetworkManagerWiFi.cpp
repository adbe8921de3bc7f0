/*
 * Lists, joins and leaves Wi-Fi networks by blocking D-Bus calls to NetworkManager. Scans and
 * joins start at wirelessDevice(), which checks the service and picks the device, and property()
 * reads the state they need. Scan results flow from accessPoints() through scanAll() into scan()
 * or scanForName(); join() uses the latter when it is given no access point path. Profiles made by
 * join() stay listed in m_madeProfiles until forgetJoinedProfiles() deletes them. Scans, joins and
 * activations note m_cancelGeneration and give up with kCancelled once it has changed.
 */
#include "NetworkManagerWiFi.h"
#include "Log.h"
#include "MainThread.h"
#include "NmDeviceProxy.h"
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using NmSettings = QMap<QString, QVariantMap>;

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kApIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr uint kDeviceTypeWifi = 2;
// The two device states that end a join; other states are passed over while it waits.
constexpr uint kStateActivated = 100;
constexpr uint kStateFailed = 120;
constexpr uint kApFlagPrivacy = 0x1;
constexpr uint kKeyMgmtPsk = 0x100;
// Bounds a single D-Bus call, not a whole operation: join() adds its own wait of joinTimeoutMs
// after the activation call is answered.
constexpr int kCallTimeoutMs = 10000;
constexpr uint kSecretSystemOwned = 0x0;

// "user:NAME:" grants the profile to this user alone.
QString userPermission()
{
    // The account entry of the effective user comes first; the USER variable is used when there is
    // no such entry.
    const passwd* pw = ::getpwuid(::geteuid());
    const QString name = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
    return QStringLiteral("user:%1:").arg(name);
}

void registerTypes()
{
    // The initialiser runs once per process, however many objects are made and even if threads
    // meet here. Qt D-Bus must know the nested map type before join() sends settings or
    // profileFor() reads them.
    static const bool done = [] {
        qDBusRegisterMetaType<NmSettings>();
        return true;
    }();
    (void)done;
}

// Waits without blocking the main thread's timers and sockets (user input is
// held back); a plain sleep elsewhere.
void pause(int ms)
{
    // Callers may pass the rest of a wait, which can have dropped to zero or below by then;
    // msleep() would take a negative value as a huge unsigned one.
    if (ms <= 0)
        return;
    if (MainThread::isMainThread()) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const MainThread::BlockingWait wait;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        QThread::msleep(ms);
    }
}

// The object paths of a reply, or an empty list when the call failed. Callers that must tell a
// failure from an empty list look at the reply type first.
QList<QDBusObjectPath> pathList(const QDBusMessage& reply)
{
    QList<QDBusObjectPath> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    const QVariant v = reply.arguments().constFirst();
    // The list may still be in its marshalled form or already converted, depending on how Qt
    // delivered it; both are accepted.
    if (v.canConvert<QDBusArgument>())
        v.value<QDBusArgument>() >> out;
    else
        out = qdbus_cast<QList<QDBusObjectPath>>(v);
    return out;
}

QString plainWords(const QDBusError& e) { return e.message().isEmpty() ? e.name() : e.message(); }
}

NetworkManagerWiFi::NetworkManagerWiFi(QDBusConnection bus) : NetworkManagerWiFi(std::move(bus), Timing{}) {}

NetworkManagerWiFi::NetworkManagerWiFi(QDBusConnection bus, Timing timing) : m_bus(std::move(bus)), m_timing(timing)
{
    registerTypes();
}

// Maps 0 to 100 percent onto -100 to -50 dBm, clamping what lies outside. The division is on
// integers: 73 gives 36 - 100 = -64.
int NetworkManagerWiFi::percentToDbm(int percent) { return std::clamp(percent, 0, 100) / 2 - 100; }

// Tells a missing bus from a bus without NetworkManager, so the user gets the sentence that fits.
// *error is written only on failure, and callers that need no message pass null.
bool NetworkManagerWiFi::serviceReady(WiFiError* error) const
{
    if (!m_bus.isConnected()) {
        if (error)
            *error = WiFiError{kUnavailable,
                               QStringLiteral("The system message bus cannot be reached, so Wi-Fi networks cannot be "
                                              "listed or joined."),
                               0};
        return false;
    }
    QDBusConnectionInterface* iface = m_bus.interface();
    if (!iface || !iface->isServiceRegistered(kService).value()) {
        if (error)
            *error = WiFiError{kUnavailable,
                               QStringLiteral("NetworkManager is not running, so Wi-Fi networks cannot be listed or "
                                              "joined. Start NetworkManager and try again."),
                               0};
        return false;
    }
    return true;
}

// Reads one property by a fresh call, so loops that poll it see changes. A failure gives an empty
// QVariant, which converts to 0 or an empty string; a caller for whom those are real values has to
// pass ok.
QVariant NetworkManagerWiFi::property(const QString& path, const QString& iface, const QString& name, bool* ok) const
{
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, kPropsIface, QStringLiteral("Get"));
    msg << iface << name;
    const QDBusMessage reply = m_bus.call(msg, QDBus::Block, kCallTimeoutMs);
    const bool good = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (ok)
        *ok = good;
    if (!good)
        return {};
    // Get wraps its result in a D-Bus variant, hence the second unwrapping.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The device path used by the other methods: the first Wi-Fi device, or the one named
// m_interfaceName when that is set. Empty means none was found, with the reason in *error.
QString NetworkManagerWiFi::wirelessDevice(WiFiError* error) const
{
    if (!serviceReady(error))
        return {};
    const QDBusMessage reply =
        m_bus.call(QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("GetDevices")),
                   QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error =
                WiFiError{kUnavailable,
                          QStringLiteral("NetworkManager did not list its devices: %1").arg(reply.errorMessage()), 0};
        return {};
    }
    for (const QDBusObjectPath& p : pathList(reply)) {
        // The type is tested first, which spares the name query for wired and other devices. A
        // device that vanishes in between reads as type 0 and is skipped.
        if (property(p.path(), kDeviceIface, QStringLiteral("DeviceType")).toUInt() == kDeviceTypeWifi &&
            (m_interfaceName.isEmpty() ||
             property(p.path(), kDeviceIface, QStringLiteral("Interface")).toString() == m_interfaceName))
            return p.path();
    }
    if (error)
        *error = WiFiError{kUnavailable,
                           QStringLiteral("This computer has no Wi-Fi device that NetworkManager manages."), 0};
    return {};
}

// With m_interfaceName set, this gives that name back only while NetworkManager manages a Wi-Fi
// device called so; otherwise it is empty.
QString NetworkManagerWiFi::defaultInterface()
{
    const QString dev = wirelessDevice(nullptr);
    return dev.isEmpty() ? QString() : property(dev, kDeviceIface, QStringLiteral("Interface")).toString();
}

// Reads the access points NetworkManager knows at this moment, without asking for a scan;
// scanAll() does that beforehand. There is one entry per access point, so a name can occur several
// times.
QList<WiFiNetwork> NetworkManagerWiFi::accessPoints(const QString& device, WiFiError* error) const
{
    QDBusMessage reply = m_bus.call(
        QDBusMessage::createMethodCall(kService, device, kWirelessIface, QStringLiteral("GetAllAccessPoints")),
        QDBus::Block, kCallTimeoutMs);
    // A second method is tried when the first is refused. The scan counts as failed only if both
    // are, and the message is then that of the second.
    if (reply.type() != QDBusMessage::ReplyMessage)
        reply = m_bus.call(
            QDBusMessage::createMethodCall(kService, device, kWirelessIface, QStringLiteral("GetAccessPoints")),
            QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = WiFiError{kFailed, QStringLiteral("The Wi-Fi scan failed: %1").arg(reply.errorMessage()), 0};
        return {};
    }
    QList<WiFiNetwork> out;
    for (const QDBusObjectPath& ap : pathList(reply)) {
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, ap.path(), kPropsIface, QStringLiteral("GetAll"));
        msg << kApIface;
        const QDBusMessage props = m_bus.call(msg, QDBus::Block, kCallTimeoutMs);
        if (props.type() != QDBusMessage::ReplyMessage || props.arguments().isEmpty())
            continue;   // the access point went away meanwhile
        const QVariantMap p = qdbus_cast<QVariantMap>(props.arguments().constFirst());
        WiFiNetwork n;
        n.ssidBytes = p.value(QStringLiteral("Ssid")).toByteArray();
        if (n.ssidBytes.isEmpty())
            continue;   // hidden network
        n.ssid = QString::fromUtf8(n.ssidBytes);
        n.rssi = percentToDbm(p.value(QStringLiteral("Strength")).toInt());
        const uint wpa = p.value(QStringLiteral("WpaFlags")).toUInt();
        const uint rsn = p.value(QStringLiteral("RsnFlags")).toUInt();
        // Encryption shows either in the privacy bit or in non-zero WPA or RSN flags. With Flags 0
        // and RsnFlags 0x100 the network is secured, and wpa2Personal is true as well because the
        // PSK bit is set.
        n.secured = (p.value(QStringLiteral("Flags")).toUInt() & kApFlagPrivacy) || wpa || rsn;
        n.wpa2Personal = ((wpa | rsn) & kKeyMgmtPsk) != 0;
        // The object path serves as id, so join() can activate this very access point without
        // another scan.
        n.id = ap.path();
        out.append(n);
    }
    return out;
}

// Asks for a scan, waits for it within limits and returns every visible access point. Running out
// of time is no error: the list is then read as it stands.
QList<WiFiNetwork> NetworkManagerWiFi::scanAll(WiFiError* error)
{
    const QString dev = wirelessDevice(error);
    if (dev.isEmpty())
        return {};
    bool hasLastScan = false;
    // Read before the request goes out, since the wait below recognises a finished scan by this
    // value changing.
    const qint64 before = property(dev, kWirelessIface, QStringLiteral("LastScan"), &hasLastScan).toLongLong();

    QDBusMessage req = QDBusMessage::createMethodCall(kService, dev, kWirelessIface, QStringLiteral("RequestScan"));
    req << QVariantMap{};
    const QDBusMessage reqReply = m_bus.call(req, QDBus::Block, kCallTimeoutMs);
    // A refused request (a scan already running, or one just made) still
    // leaves a current list of access points to read.
    const quint64 generation = m_cancelGeneration;
    auto cancelled = [&] { return m_cancelGeneration != generation; };
    if (reqReply.type() == QDBusMessage::ReplyMessage) {
        QElapsedTimer t;
        t.start();
        if (hasLastScan) {
            while (!cancelled() && t.elapsed() < m_timing.scanWaitMs &&
                   property(dev, kWirelessIface, QStringLiteral("LastScan")).toLongLong() == before)
                pause(100);
        } else {
            // Without LastScan nothing tells when the scan is done, so a fixed time is waited in
            // slices of up to 100 ms that let a cancel through. With 250 ms the slices are about
            // 100, 100 and 50.
            while (!cancelled() && t.elapsed() < m_timing.scanSettleMs)
                pause(int(qMin<qint64>(100, m_timing.scanSettleMs - t.elapsed())));
        }
    }
    if (cancelled()) {
        if (error)
            *error = WiFiError{kCancelled, QStringLiteral("The Wi-Fi scan was cancelled."), 0};
        return {};
    }
    return accessPoints(dev, error);
}

// The list for display. Names are compared as bytes, so two SSIDs that look alike after decoding
// stay separate entries.
QList<WiFiNetwork> NetworkManagerWiFi::scan(WiFiError* error)
{
    WiFiError err;
    const QList<WiFiNetwork> all = scanAll(&err);
    if (err.isError()) {
        if (error)
            *error = err;
        return {};
    }
    // One entry per name: the strongest access point of that name.
    QList<WiFiNetwork> merged;
    // With -64 and then -52 under one name the second replaces the first in its place; on a tie
    // the earlier one stays.
    for (const WiFiNetwork& n : all) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const WiFiNetwork& m) { return m.ssidBytes == n.ssidBytes; });
        if (it == merged.end())
            merged.append(n);
        else if (n.rssi > it->rssi)
            *it = n;
    }
    return merged;
}

// Unlike scan(), keeps all access points of the name, strongest first, so join() can take the
// first. An empty list without an error means the network is not in range.
QList<WiFiNetwork> NetworkManagerWiFi::scanForName(const QString& ssid, WiFiError* error)
{
    WiFiError err;
    QList<WiFiNetwork> all = scanAll(&err);
    if (err.isError()) {
        if (error)
            *error = err;
        return {};
    }
    const QByteArray wanted = ssid.toUtf8();
    all.removeIf([&](const WiFiNetwork& n) { return n.ssidBytes != wanted; });
    std::stable_sort(all.begin(), all.end(),
                     [](const WiFiNetwork& a, const WiFiNetwork& b) { return a.rssi > b.rssi; });
    return all;
}

// The network the chosen Wi-Fi device is on, whichever route traffic takes; ssidReaching() answers
// for one address instead.
std::optional<QString> NetworkManagerWiFi::currentSsid()
{
    const QString dev = wirelessDevice(nullptr);
    if (dev.isEmpty())
        return std::nullopt;
    return ssidOfDevice(dev);
}

// Names the interface the kernel would use for this address, by asking for the local address of
// the route and looking up which interface owns it. Empty when the text is no IP address or there
// is no route.
QString NetworkManagerWiFi::interfaceReaching(const QString& address)
{
    const QHostAddress target(address);
    if (target.isNull())
        return {};
    // A connected datagram socket sends nothing; the kernel picks the route
    // and the local address it would send from.
    const int family = target.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // Large enough for both families; length tells connect() which of the two layouts was filled
    // in.
    sockaddr_storage remote{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&remote);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        in->sin_addr.s_addr = htonl(target.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&remote);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        const Q_IPV6ADDR a = target.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &a, sizeof(a));
        length = sizeof(sockaddr_in6);
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    const bool routed = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
    ::close(fd);
    if (!routed)
        return {};
    // The comparison is tolerant so that an IPv4 address written in its IPv6-mapped form still
    // matches.
    QHostAddress source(reinterpret_cast<sockaddr*>(&local));
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip().isEqual(source, QHostAddress::TolerantConversion))
                return i.name();
    return {};
}

// Goes from address to interface, from interface to NetworkManager's device, and from there to the
// SSID. If the route leads over a cable there is no value, even while Wi-Fi is joined elsewhere.
std::optional<QString> NetworkManagerWiFi::ssidReaching(const QString& address)
{
    const QString name = interfaceReaching(address);
    if (name.isEmpty() || !serviceReady(nullptr))
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("GetDeviceByIpIface"));
    call << name;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // NetworkManager writes "no object" as the path "/", so that is tested along with the empty
    // path here and in the other methods.
    const QString dev = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (dev.isEmpty() || dev == QLatin1String("/") ||
        property(dev, kDeviceIface, QStringLiteral("DeviceType")).toUInt() != kDeviceTypeWifi)
        return std::nullopt;
    return ssidOfDevice(dev);
}

// The SSID from the device's active access point, or else from the activated connection's. No
// value when neither leads to a named access point.
std::optional<QString> NetworkManagerWiFi::ssidOfDevice(const QString& dev) const
{
    bool ok = false;
    QString ap =
        property(dev, kWirelessIface, QStringLiteral("ActiveAccessPoint"), &ok).value<QDBusObjectPath>().path();
    if (!ok || ap.isEmpty() || ap == QLatin1String("/")) {
        // Without ActiveAccessPoint: the access point of the activated connection.
        if (property(dev, kDeviceIface, QStringLiteral("State")).toUInt() != kStateActivated)
            return std::nullopt;
        const QString active =
            property(dev, kDeviceIface, QStringLiteral("ActiveConnection")).value<QDBusObjectPath>().path();
        if (active.isEmpty() || active == QLatin1String("/"))
            return std::nullopt;
        ap = property(active, kActiveIface, QStringLiteral("SpecificObject")).value<QDBusObjectPath>().path();
        if (ap.isEmpty() || ap == QLatin1String("/"))
            return std::nullopt;
    }
    const QByteArray ssid = property(ap, kApIface, QStringLiteral("Ssid"), &ok).toByteArray();
    if (!ok || ssid.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(ssid);
}

// The first saved profile whose SSID has exactly these bytes; the profile's display name plays no
// part. A failed listing yields no paths and so gives the same empty result as no match.
QString NetworkManagerWiFi::profileFor(const QByteArray& ssid) const
{
    const QDBusMessage reply = m_bus.call(
        QDBusMessage::createMethodCall(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections")),
        QDBus::Block, kCallTimeoutMs);
    for (const QDBusObjectPath& c : pathList(reply)) {
        const QDBusMessage s =
            m_bus.call(QDBusMessage::createMethodCall(kService, c.path(), kConnIface, QStringLiteral("GetSettings")),
                       QDBus::Block, kCallTimeoutMs);
        if (s.type() != QDBusMessage::ReplyMessage || s.arguments().isEmpty())
            continue;
        const NmSettings settings = qdbus_cast<NmSettings>(s.arguments().constFirst());
        if (settings.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray() == ssid)
            return c.path();
    }
    return {};
}

// Deletes the profiles join() created, and with them the stored keys. Profiles that existed before
// and were merely activated are not in the list and stay.
void NetworkManagerWiFi::forgetJoinedProfiles()
{
    QStringList made;
    {
        // The list is swapped out under the mutex and the slow D-Bus calls run after its release,
        // so a join on another thread can record its profile meanwhile. Each path is tried once; a
        // failure is logged and not repeated.
        const std::lock_guard lock(m_profilesMutex);
        made.swap(m_madeProfiles);
    }
    for (const QString& path : made) {
        const QDBusMessage reply =
            m_bus.call(QDBusMessage::createMethodCall(kService, path, kConnIface, QStringLiteral("Delete")),
                       QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            Log::write(QStringLiteral("WiFi profile %1 not removed: %2").arg(path, reply.errorMessage()));
    }
}

// Sorts NetworkManager's reason numbers into the app's error codes, so a refused password can be
// told from a timeout. The number itself travels along in the error.
WiFiError NetworkManagerWiFi::errorForReason(uint reason)
{
    switch (reason) {
    case 7:   // no secrets: the key was refused and nobody can supply another
    case 8:   // the supplicant disconnected during the handshake
        return WiFiError{kInvalidKey, QStringLiteral("The network refused the password."), int(reason)};
    case 11:   // the supplicant timed out
        return WiFiError{kTimedOut, QStringLiteral("Joining the network timed out."), int(reason)};
    default:
        return WiFiError{kFailed, QStringLiteral("NetworkManager could not join the network (reason %1).").arg(reason),
                         int(reason)};
    }
}

// Joins a network and waits until the device is activated, has failed, was cancelled or ran out of
// time. Without a password a saved profile is activated if there is one; in all other cases a new
// profile is made. Returns kSuccess or the code of the error stored in *error.
int NetworkManagerWiFi::join(const WiFiNetwork& network, const std::optional<QString>& password, WiFiError* error)
{
    auto fail = [error](const WiFiError& e) {
        if (error)
            *error = e;
        return e.code;
    };
    // Noted before any call, so a cancel raised during the preparations is noticed as soon as the
    // wait below starts looking.
    const quint64 generation = m_cancelGeneration;
    WiFiError err;
    const QString dev = wirelessDevice(&err);
    if (dev.isEmpty())
        return fail(err);

    const QByteArray ssid = network.ssidBytes.isEmpty() ? network.ssid.toUtf8() : network.ssidBytes;
    QString ap = network.id;
    // An id from a scan is such a path and is used as it is. Any other id means looking the name
    // up, and the strongest match is taken.
    if (!ap.startsWith(QLatin1String("/org/freedesktop/NetworkManager/AccessPoint/"))) {
        const QList<WiFiNetwork> found = scanForName(QString::fromUtf8(ssid), &err);
        if (found.isEmpty())
            return fail(err.isError() ? err : WiFiError{kNotFound, QStringLiteral("The network is not in range."), 0});
        ap = found.constFirst().id;
    }

    // Subscribe to the device's state before asking for the activation: the
    // state changes may arrive before the reply does.
    NmDeviceProxy device(dev, m_bus);
    QEventLoop loop;
    bool finished = false;
    uint endState = 0;
    uint endReason = 0;
    QObject::connect(&device, &NmDeviceProxy::StateChanged, &loop, [&](uint state, uint, uint reason) {
        // The first final state wins. Of the states 40, 50 and 100 the first two are ignored and
        // 100 ends the wait; later changes cannot overwrite the result.
        if (finished || (state != kStateActivated && state != kStateFailed))
            return;
        finished = true;
        endState = state;
        endReason = reason;
        loop.quit();
    });

    QDBusMessage call;
    const QString existing = profileFor(ssid);
    // Reusing the profile needs no key from the caller. A given password goes the other way,
    // because the saved profile may hold an outdated one.
    if (!existing.isEmpty() && !password) {
        call =
            QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"));
        call << QVariant::fromValue(QDBusObjectPath(existing)) << QVariant::fromValue(QDBusObjectPath(dev))
             << QVariant::fromValue(QDBusObjectPath(ap));
    } else {
        if (!existing.isEmpty()) {
            // A typed key replaces the profile's old one.
            QDBusMessage del = QDBusMessage::createMethodCall(kService, existing, kConnIface, QStringLiteral("Delete"));
            m_bus.call(del, QDBus::Block, kCallTimeoutMs);
        }
        NmSettings settings;
        // The user's own profile: no other user may activate it, and it never
        // joins a network of this name by itself.
        settings[QStringLiteral("connection")] = QVariantMap{
            {QStringLiteral("id"), QString::fromUtf8(ssid)},
            {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
            {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("permissions"), QStringList{userPermission()}},
            {QStringLiteral("autoconnect"), false},
        };
        QVariantMap wireless{{QStringLiteral("ssid"), ssid},
                             {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
        // Without a password the profile gets no security section, which makes it one for an open
        // network.
        if (password) {
            wireless[QStringLiteral("security")] = QStringLiteral("802-11-wireless-security");
            settings[QStringLiteral("802-11-wireless-security")] = QVariantMap{
                {QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
                {QStringLiteral("psk"), *password},
                // Kept by NetworkManager itself (readable by root only): the
                // app answers no secret requests, and the watcher runs where
                // no keyring agent may be, so an agent-owned key would leave
                // the join without its key. The profile is this user's alone,
                // joins nothing by itself, and is deleted when the app leaves
                // the camera (forgetJoinedProfiles), so the key does not stay.
                {QStringLiteral("psk-flags"), kSecretSystemOwned},
            };
        }
        settings[QStringLiteral("802-11-wireless")] = wireless;
        // never-default keeps the connection from becoming the default route, so other traffic
        // stays on its present one. It is set for both address families, since either could take
        // the route over.
        if (m_neverDefault) {
            settings[QStringLiteral("ipv4")] = QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")},
                                                           {QStringLiteral("never-default"), true}};
            settings[QStringLiteral("ipv6")] = QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")},
                                                           {QStringLiteral("never-default"), true}};
        }
        call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface,
                                              QStringLiteral("AddAndActivateConnection"));
        call << QVariant::fromValue(settings) << QVariant::fromValue(QDBusObjectPath(dev))
             << QVariant::fromValue(QDBusObjectPath(ap));
    }

    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(WiFiError{
            kFailed,
            QStringLiteral("NetworkManager refused to join the network: %1").arg(plainWords(QDBusError(reply))), 0});
    const QList<QVariant> args = reply.arguments();
    // The active connection is the last value in both replies: ActivateConnection returns it
    // alone, AddAndActivateConnection after the new profile's path.
    const QString active = args.isEmpty() ? QString() : args.constLast().value<QDBusObjectPath>().path();
    if (args.size() == 2) {   // AddAndActivateConnection: the profile made
        const QString made = args.constFirst().value<QDBusObjectPath>().path();
        if (!made.isEmpty() && made != QLatin1String("/")) {
            // Recorded before the outcome is known, so a join that fails later still has its
            // profile removed by forgetJoinedProfiles().
            const std::lock_guard lock(m_profilesMutex);
            m_madeProfiles.append(made);
        }
    }

    if (!finished) {
        // The activation may already be over (signal still in flight).
        const uint state = property(dev, kDeviceIface, QStringLiteral("State")).toUInt();
        const QString current =
            property(dev, kDeviceIface, QStringLiteral("ActiveConnection")).value<QDBusObjectPath>().path();
        // The activated state alone proves nothing, as the device may still be on its previous
        // connection. It has to be running the very activation just requested.
        if (state == kStateActivated && !active.isEmpty() && current == active) {
            finished = true;
            endState = kStateActivated;
        }
    }
    // Three things can end this loop: the state signal, the time limit and a cancel. Which one it
    // was is worked out afterwards from finished and the generation.
    if (!finished) {
        QTimer bound;
        bound.setSingleShot(true);
        bound.setTimerType(Qt::PreciseTimer);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(m_timing.joinTimeoutMs);
        // cancelPending comes from another thread: looked at between events.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (m_cancelGeneration != generation)
                loop.quit();
        });
        // A cancel is therefore noticed within about 50 ms.
        watch.start(50);
        const MainThread::BlockingWait wait;
        loop.exec(MainThread::isMainThread() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }

    if (finished && endState == kStateActivated)
        return kSuccess;
    // A failure reported by the device goes before a cancel or timeout, because it carries the
    // actual reason.
    if (finished)
        return fail(errorForReason(endReason));

    // Give up the half-done activation so it does not finish behind our back.
    if (!active.isEmpty() && active != QLatin1String("/")) {
        QDBusMessage deact = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface,
                                                            QStringLiteral("DeactivateConnection"));
        // The reply is not looked at: the join is reported as cancelled or timed out either way.
        deact << QVariant::fromValue(QDBusObjectPath(active));
        m_bus.call(deact, QDBus::Block, kCallTimeoutMs);
    }
    if (m_cancelGeneration != generation) {
        Log::write(QStringLiteral("WiFi join cancelled"));
        return fail(WiFiError{kCancelled, QStringLiteral("Joining the network was cancelled."), 0});
    }
    Log::f("WiFi join timed out after %d ms", m_timing.joinTimeoutMs);
    return fail(WiFiError{kTimedOut, QStringLiteral("Joining the network timed out."), 0});
}

// Notes what the Wi-Fi device is connected to, so it can be brought back later: profile is what
// activateProfile() takes, and the active path is what deactivate() takes. No value when the
// device has no connection.
std::optional<NetworkManagerWiFi::ActiveProfile> NetworkManagerWiFi::activeProfile()
{
    const QString dev = wirelessDevice(nullptr);
    if (dev.isEmpty())
        return std::nullopt;
    const QString active =
        property(dev, kDeviceIface, QStringLiteral("ActiveConnection")).value<QDBusObjectPath>().path();
    if (active.isEmpty() || active == QLatin1String("/"))
        return std::nullopt;
    bool ok = false;
    const QString profile =
        property(active, kActiveIface, QStringLiteral("Connection"), &ok).value<QDBusObjectPath>().path();
    if (!ok || profile.isEmpty() || profile == QLatin1String("/"))
        return std::nullopt;
    return ActiveProfile{profile, property(active, kActiveIface, QStringLiteral("Id")).toString(), active};
}

// Activates a saved profile and waits for it like join(), but makes no profile and takes no
// password. Success is found by polling, failure through the state signal.
int NetworkManagerWiFi::activateProfile(const QString& profile, WiFiError* error)
{
    auto fail = [error](const WiFiError& e) {
        if (error)
            *error = e;
        return e.code;
    };
    // Compared for a change, not for a value, so cancels from before this call do not affect it.
    const quint64 generation = m_cancelGeneration;
    WiFiError err;
    const QString dev = wirelessDevice(&err);
    if (dev.isEmpty())
        return fail(err);
    NmDeviceProxy device(dev, m_bus);
    bool failed = false;
    uint failReason = 0;
    QObject::connect(&device, &NmDeviceProxy::StateChanged, &device, [&](uint state, uint, uint reason) {
        if (state == kStateFailed) {
            failed = true;
            failReason = reason;
        }
    });
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"));
    // The "/" in place of an access point leaves the choice of one to NetworkManager.
    call << QVariant::fromValue(QDBusObjectPath(profile)) << QVariant::fromValue(QDBusObjectPath(dev))
         << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fail(WiFiError{
            kFailed,
            QStringLiteral("NetworkManager refused to activate the connection: %1").arg(plainWords(QDBusError(reply))),
            0});
    const QString active = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    QElapsedTimer t;
    t.start();
    // Polled: the state signal may have gone out before the reply came.
    while (!failed && m_cancelGeneration == generation && t.elapsed() < m_timing.joinTimeoutMs) {
        // Both must hold: right after the request the device can still report the old connection
        // as activated.
        if (property(dev, kDeviceIface, QStringLiteral("State")).toUInt() == kStateActivated &&
            property(dev, kDeviceIface, QStringLiteral("ActiveConnection")).value<QDBusObjectPath>().path() == active)
            return kSuccess;
        pause(50);
    }
    // Tested in order of how much they explain: the device's own failure reason, then a cancel,
    // and the timeout as what remains.
    if (failed)
        return fail(errorForReason(failReason));
    if (m_cancelGeneration != generation)
        return fail(WiFiError{kCancelled, QStringLiteral("Activating the connection was cancelled."), 0});
    return fail(WiFiError{kTimedOut, QStringLiteral("Activating the connection timed out."), 0});
}

// Takes the path of an active connection, not of a profile. True means NetworkManager accepted the
// request; the device's state is not waited for.
bool NetworkManagerWiFi::deactivate(const QString& activeConnection)
{
    if (activeConnection.isEmpty() || activeConnection == QLatin1String("/") || !serviceReady(nullptr))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"));
    call << QVariant::fromValue(QDBusObjectPath(activeConnection));
    return m_bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}
