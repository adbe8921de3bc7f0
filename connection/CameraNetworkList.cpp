/*
 * Turns one Wi-Fi scan into the rows of the network list. buildNetworkList() sorts the scan by
 * name, keeps camera networks and the joined one, and has entry() make each row with its icon,
 * status and colour.
 */
#include "CameraNetworkList.h"
#include "Localization.h"
#include <QColor>
#include <algorithm>

bool isKorvexWiFiAp(const QByteArray& ssid) { return ssid.startsWith("QLT-"); }

bool isKorvexWiFiAp(const QString& ssid) { return isKorvexWiFiAp(ssid.toUtf8()); }

QString GetRSSIIcon(int rssi)
{
    // The limits are exclusive: -80 dBm is not below -80 but is below -75, so it gets
    // ico_signal_02.png.
    if (rssi < -85)
        return QStringLiteral("ico_signal_00.png");
    if (rssi < -80)
        return QStringLiteral("ico_signal_01.png");
    if (rssi < -75)
        return QStringLiteral("ico_signal_02.png");
    if (rssi < -70)
        return QStringLiteral("ico_signal_03.png");
    return QStringLiteral("ico_signal_04.png");
}

namespace {
QVariantMap entry(const WiFiNetwork& n, bool connected)
{
    // The raw bytes decide when there are any, since decoding to text can alter an SSID that is
    // not valid UTF-8.
    const bool camera = isKorvexWiFiAp(n.ssidBytes.isEmpty() ? n.ssid.toUtf8() : n.ssidBytes);
    return QVariantMap{
        {QStringLiteral("name"), n.ssid},
        {QStringLiteral("icon"), camera ? QStringLiteral("ico_cam.png") : QStringLiteral("ico_ap.png")},
        {QStringLiteral("status"), connected ? Localized("Connected") : Localized("Available")},
        {QStringLiteral("signal"), GetRSSIIcon(n.rssi)},
        {QStringLiteral("rssi"), n.rssi},
        {QStringLiteral("color"), connected ? QColor(Qt::cyan) : QColor(Qt::white)},
    };
}
}

QList<QVariantMap> buildNetworkList(const QList<WiFiNetwork>& scanned, const std::optional<QString>& current,
                                    QList<WiFiNetwork>* cameraNetworks)
{
    QList<WiFiNetwork> sorted = scanned;
    std::stable_sort(sorted.begin(), sorted.end(), [](const WiFiNetwork& a, const WiFiNetwork& b) {
        return a.ssid.compare(b.ssid, Qt::CaseInsensitive) < 0;
    });

    QList<QVariantMap> list;
    std::optional<QVariantMap> connected;
    QList<WiFiNetwork> kept;
    // Walked backwards while prepending, so kept ends up in rising name order. list fills in
    // falling order, which the stable sort below preserves for equal signals: with QLT-A and QLT-B
    // both at -60, QLT-B comes first.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        const bool camera = isKorvexWiFiAp(it->ssidBytes.isEmpty() ? it->ssid.toUtf8() : it->ssidBytes);
        // Matched by name within the scan, so a joined network the scan did not see gets no row.
        if (current && it->ssid == *current) {
            connected = entry(*it, true);
            kept.prepend(*it);
        } else if (camera) {
            list.append(entry(*it, false));
            kept.prepend(*it);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("rssi")).toInt() > b.value(QStringLiteral("rssi")).toInt();
    });
    if (connected)
        list.prepend(*connected);
    if (cameraNetworks)
        *cameraNetworks = kept;
    return list;
}
