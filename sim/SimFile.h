#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// What one file's entry lists and what its thumbnail serves, when a test
// wants it otherwise (SimCamera::overrideFile). Listed paths that are not the
// file's own are served too, by their path part ("http://h/x" at "/x").
struct SimFileOverride {
    std::optional<QString> name;        // the listed Name
    std::optional<QString> uri;         // the listed URI
    std::optional<QString> thumbnail;   // the listed Thumbnail path
    enum class Thumbnail {
        Normal,
        Short,            // a whole JPEG (FF D8 .. FF D9) of fewer than 2000 bytes
        WrongMarkers,     // the normal picture without its FF D9 end marker (last two bytes 00 00)
        HugeDimensions,   // the normal picture whose frame header announces 60000x60000
        Endless,          // no Content-Length; a JPEG start, then a trickle that never ends
    };
    Thumbnail thumbnailBody = Thumbnail::Normal;
    // Served instead of the file's content (200, its own length), e.g. the
    // camera's error document where the file should be.
    std::optional<QByteArray> content;
    bool omitSize = false;   // the list entry carries no Size
};

// One file on the simulated memory card. Its content is made on demand from
// `seed` (photos are real JPEG pictures, videos a byte pattern of `size`).
struct SimFile {
    QString name;   // e.g. "VID_0001.MP4"
    bool isVideo = true;
    qint64 size = 0;      // bytes served for the content (photos: the JPEG's size once made)
    QDateTime time;       // local time the camera writes
    QString resolution;   // e.g. "FHD30", "12M"
    quint32 seed = 0;
    SimFileOverride listed;   // what the list pages say, when overridden

    QString uri() const { return QStringLiteral("/DCIM/100MEDIA/") + name; }
    QString thumbnailUri() const { return QStringLiteral("/DCIM/THUMB/") + name + QStringLiteral(".JPG"); }
    // The entry as the list pages give it.
    QString listedName() const { return listed.name.value_or(name); }
    QString listedUri() const { return listed.uri.value_or(uri()); }
    QString listedThumbnail() const { return listed.thumbnail.value_or(thumbnailUri()); }
};

// An access point that a camera sees around it (its own scans).
struct SimAccessPoint {
    QString ssid;
    int rssi = 3;                              // signal level as the camera reports it, 0..4
    QString cipher = QStringLiteral("WPA2");   // "NONE" for an open network
};
