#pragma once
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The access-point list of the cloud settings: the camera's scan merged with
// the saved access points ("APList" records of the cloud settings: "SSID",
// "PASSWORD", "CIPHER", "CloudACTIVE").
struct AccessPointEntry {
    enum Type {
        SavedInRange = 0,      // saved and in the scan
        ScanOnly = 1,          // in the scan, not saved
        SavedOutOfRange = 2,   // saved, not in the scan
        Other = 3,             // the entry for adding one by hand
    };
    enum class Colour { None, White, Cyan };

    QString name;     // the SSID, or the localized "Other..."
    QString icon;     // lock image, empty for an open network
    QString signal;   // "ico_signal_0N.png", N the RSSI clamped to 0..4
    QString rssi;     // as the scan reported it; "0" when not in the scan
    QString cipher;
    Type type = ScanOnly;
    QString status;   // the localized "Active" for the active one
    Colour colour = Colour::None;
    // False when the name holds characters that cannot go into the cloud
    // document (see CameraText): such a network cannot be made active.
    bool canActivate = true;

    bool isProtected() const { return !icon.isEmpty(); }
    // The list view's record: "name", "icon", "signal", "RSSI", "CIPHER",
    // "TYPE", "status", "color" ("cyan", "white" or absent), "canActivate".
    QVariantMap toMap() const;
};

namespace CloudAccessPoints {

QString signalIcon(const QString& rssi);

// The entries of a "/CGI/ScanAP" reply, in the camera's order: "SSID",
// "RSSI" and "CIPHER" of each access point, read in turn; reading ends at
// an empty SSID, or after an access point whose RSSI or CIPHER is missing.
QList<AccessPointEntry> parseScan(const QString& reply);

// The list shown: the active access point on top, the saved ones in range
// next (each newly merged one directly below the top entry unless that is
// still a plain scan entry), then the scan-only networks in the camera's
// order, the saved ones out of range in saved order, and "Other..." last. A
// name listed again later is dropped (the first stays).
QList<AccessPointEntry> mergeAndSortAP(QList<AccessPointEntry> scan, const QVariantList& saved);

}
