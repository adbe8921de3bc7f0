#pragma once
#include <QDateTime>
#include <QString>

// One file on the simulated memory card. Its content is made on demand from
// `seed` (photos are real JPEG pictures, videos a byte pattern of `size`).
struct SimFile {
    QString name;   // e.g. "VID_0001.MP4"
    bool isVideo = true;
    qint64 size = 0;      // bytes served for the content (photos: the JPEG's size once made)
    QDateTime time;       // local time the camera writes
    QString resolution;   // e.g. "FHD30", "12M"
    quint32 seed = 0;

    QString uri() const { return QStringLiteral("/DCIM/100MEDIA/") + name; }
    QString thumbnailUri() const { return QStringLiteral("/DCIM/THUMB/") + name + QStringLiteral(".JPG"); }
};

// An access point that a camera sees around it (its own scans).
struct SimAccessPoint {
    QString ssid;
    int rssi = 3;                              // signal level as the camera reports it, 0..4
    QString cipher = QStringLiteral("WPA2");   // "NONE" for an open network
};
