/*
 * Holds the process-wide camera settings and fills them from the environment and the command line.
 * CameraConfig::apply walks one table in which each row names an option, a variable and a function
 * that checks the text and then calls the matching setter. The address is guarded by a mutex and
 * the numbers are atomics, so threads may read them while another sets them. apply stores a value
 * only after it has passed its check, but values stored before a later one fails stay in force.
 */
#include "CameraConfig.h"

#include <QHostAddress>
#include <atomic>
#include <mutex>

namespace {
// Guards g_address alone: a QString cannot be atomic, and copying it during an assignment would be
// a data race.
std::mutex g_mutex;
QString g_address = QString::fromLatin1(CameraConfig::kDefaultCameraAddress);
// An int although the mask is one byte: setCloudMask takes only a uint8_t, so the cast back in
// cloudMask loses nothing.
std::atomic<int> g_mask{CameraConfig::kDefaultCloudMask};
std::atomic<double> g_gateWait{CameraConfig::kDefaultGateWaitSeconds};
std::atomic<quint16> g_httpPort{CameraConfig::kDefaultHttpPort};
std::atomic<quint16> g_rtspPort{CameraConfig::kDefaultRtspPort};
}

QString CameraConfig::defaultAddress()
{
    std::lock_guard guard(g_mutex);
    return g_address;
}

void CameraConfig::setDefaultAddress(const QString& address)
{
    std::lock_guard guard(g_mutex);
    g_address = address;
}

std::uint8_t CameraConfig::cloudMask() { return static_cast<std::uint8_t>(g_mask.load()); }

void CameraConfig::setCloudMask(std::uint8_t mask) { g_mask = mask; }

quint16 CameraConfig::httpPort() { return g_httpPort.load(); }

void CameraConfig::setHttpPort(quint16 port) { g_httpPort = port; }

quint16 CameraConfig::rtspPort() { return g_rtspPort.load(); }

void CameraConfig::setRtspPort(quint16 port) { g_rtspPort = port; }

double CameraConfig::gateWaitSeconds() { return g_gateWait.load(); }

void CameraConfig::setGateWaitSeconds(double seconds) { g_gateWait = seconds; }

bool CameraConfig::parseMask(const QString& text, std::uint8_t* mask)
{
    bool ok = false;
    const QString t = text.trimmed();
    // "0x5a" drops its prefix and reads "5a" as 90, the same as "90". A bare "0x" leaves an empty
    // text, which toUInt reports as not ok.
    const uint value =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    // The range has to be tested before the cast, which would turn 256 into 0.
    if (!ok || value > 255)
        return false;
    if (mask)
        *mask = static_cast<std::uint8_t>(value);
    return true;
}

bool CameraConfig::parsePort(const QString& text, quint16* port)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 10);
    if (!ok || value < 1 || value > 65535)
        return false;
    if (port)
        *port = static_cast<quint16>(value);
    return true;
}

namespace {
// Each takes the value and where it came from (option or variable name).
bool applyAddress(const QString& value, const QString&, QString* error)
{
    // Only an address: it becomes the host of every camera URL.
    if (QHostAddress(value).protocol() != QAbstractSocket::IPv4Protocol) {
        if (error)
            *error = QStringLiteral("not an IPv4 address: %1").arg(value);
        return false;
    }
    CameraConfig::setDefaultAddress(value);
    return true;
}

bool applyMask(const QString& value, const QString&, QString* error)
{
    std::uint8_t mask = 0;
    if (!CameraConfig::parseMask(value, &mask)) {
        if (error)
            *error = QStringLiteral("not a one-byte mask: %1").arg(value);
        return false;
    }
    CameraConfig::setCloudMask(mask);
    return true;
}

// source is the option or variable that held the value, so the message names what has to be
// corrected.
bool applyPort(const QString& value, const QString& source, void (*set)(quint16), QString* error)
{
    quint16 port = 0;
    if (!CameraConfig::parsePort(value, &port)) {
        if (error)
            *error = QStringLiteral("%1 takes a port number from 1 to 65535, not \"%2\"").arg(source, value);
        return false;
    }
    set(port);
    return true;
}

bool applyHttpPort(const QString& value, const QString& source, QString* error)
{
    return applyPort(value, source, &CameraConfig::setHttpPort, error);
}

bool applyRtspPort(const QString& value, const QString& source, QString* error)
{
    return applyPort(value, source, &CameraConfig::setRtspPort, error);
}

struct Setting {
    const char* option;
    const char* env;
    bool (*apply)(const QString& value, const QString& source, QString* error);
};

constexpr Setting kSettings[] = {
    {"--camera-address", "TELMARON_CAMERA_ADDRESS", applyAddress},
    {"--cloud-mask", "TELMARON_CLOUD_MASK", applyMask},
    {"--http-port", "TELMARON_HTTP_PORT", applyHttpPort},
    {"--rtsp-port", "TELMARON_RTSP_PORT", applyRtspPort},
};
}

bool CameraConfig::apply(const QStringList& args, QString* error)
{
    // The environment first, so that an option given overrides it.
    for (const Setting& s : kSettings) {
        // An empty variable counts as unset, while an empty option value ("--http-port=") goes to
        // the check and fails there.
        const QString value = qEnvironmentVariable(s.env);
        if (!value.isEmpty() && !s.apply(value, QString::fromLatin1(s.env), error))
            return false;
    }
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        for (const Setting& s : kSettings) {
            // The second form is matched with its "=", so a longer argument that merely begins
            // with an option's name is left alone.
            const QString opt = QString::fromLatin1(s.option);
            QString value;
            if (a == opt) {
                if (i + 1 >= args.size()) {
                    if (error)
                        *error = QStringLiteral("%1 needs a value").arg(opt);
                    return false;
                }
                // The next argument is the value whatever it looks like; stepping i past it keeps
                // it from being read as an option itself.
                value = args.at(++i);
            } else if (a.startsWith(opt + QLatin1Char('='))) {
                value = a.mid(opt.size() + 1);
            } else {
                continue;
            }
            if (!s.apply(value, opt, error))
                return false;
            break;
        }
    }
    return true;
}
