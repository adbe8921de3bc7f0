#pragma once
#include "WiFiInterface.h"
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// A camera network: its SSID, as UTF-8 bytes, begins with "QLT-" (case counts).
bool isKorvexWiFiAp(const QString& ssid);
bool isKorvexWiFiAp(const QByteArray& ssid);

// The signal image for an RSSI in dBm.
QString GetRSSIIcon(int rssi);

// Builds the entries the network list shows from one scan: camera networks
// only, strongest first, and the joined network (camera or not) on top in
// cyan with the status "Connected". cameraNetworks gets the camera networks
// of the scan that were kept (sorted by name, ignoring case).
QList<QVariantMap> buildNetworkList(const QList<WiFiNetwork>& scanned, const std::optional<QString>& current,
                                    QList<WiFiNetwork>* cameraNetworks = nullptr);
