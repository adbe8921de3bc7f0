#include "CameraConfig.h"

#include <QHostAddress>
#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
QString g_address = QString::fromLatin1(CameraConfig::kDefaultCameraAddress);
std::atomic<int> g_mask{CameraConfig::kDefaultCloudMask};
std::atomic<double> g_gateWait{CameraConfig::kDefaultGateWaitSeconds};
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

std::uint8_t CameraConfig::cloudMask()
{
    return static_cast<std::uint8_t>(g_mask.load());
}

void CameraConfig::setCloudMask(std::uint8_t mask)
{
    g_mask = mask;
}

double CameraConfig::gateWaitSeconds()
{
    return g_gateWait.load();
}

void CameraConfig::setGateWaitSeconds(double seconds)
{
    g_gateWait = seconds;
}

bool CameraConfig::parseMask(const QString& text, std::uint8_t* mask)
{
    bool ok = false;
    const QString t = text.trimmed();
    const uint value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toUInt(&ok, 16)
                                                                                : t.toUInt(&ok, 10);
    if (!ok || value > 255)
        return false;
    if (mask)
        *mask = static_cast<std::uint8_t>(value);
    return true;
}

namespace {
bool applyAddress(const QString& value, QString* error)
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

bool applyMask(const QString& value, QString* error)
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
}

bool CameraConfig::apply(const QStringList& args, QString* error)
{
    const QString envAddress = qEnvironmentVariable("TELMARON_CAMERA_ADDRESS");
    if (!envAddress.isEmpty() && !applyAddress(envAddress, error))
        return false;
    const QString envMask = qEnvironmentVariable("TELMARON_CLOUD_MASK");
    if (!envMask.isEmpty() && !applyMask(envMask, error))
        return false;

    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        for (const char* name : {"--camera-address", "--cloud-mask"}) {
            const QString opt = QString::fromLatin1(name);
            QString value;
            bool match = false;
            if (a == opt) {
                if (i + 1 >= args.size()) {
                    if (error)
                        *error = QStringLiteral("%1 needs a value").arg(opt);
                    return false;
                }
                value = args.at(++i);
                match = true;
            } else if (a.startsWith(opt + QLatin1Char('='))) {
                value = a.mid(opt.size() + 1);
                match = true;
            }
            if (!match)
                continue;
            const bool ok = opt == QLatin1String("--camera-address") ? applyAddress(value, error)
                                                                     : applyMask(value, error);
            if (!ok)
                return false;
            break;
        }
    }
    return true;
}
