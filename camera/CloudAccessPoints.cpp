/*
 * Turns a scan reply and the saved cloud records into the rows of the access-point list. parseScan
 * makes a ScanOnly entry for each network it reads; mergeAndSortAP takes that list, replaces or
 * adds an entry for every saved record, appends the entry for manual input and drops repeated
 * names. toMap then converts a finished entry for the view. Nothing is remembered between calls,
 * so a changed scan or saved list needs a new merge.
 */
#include "CloudAccessPoints.h"

#include "CameraText.h"
#include "KorvexCameraAccess.h"

#include <Localization.h>
#include <Log.h>

#include <QSet>
#include <algorithm>

namespace {
const QString kNone = QStringLiteral("NONE");

QString str(const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toString(); }
}

QVariantMap AccessPointEntry::toMap() const
{
    QVariantMap m{{QStringLiteral("name"), name},     {QStringLiteral("icon"), icon},
                  {QStringLiteral("signal"), signal}, {QStringLiteral("RSSI"), rssi},
                  {QStringLiteral("CIPHER"), cipher}, {QStringLiteral("TYPE"), int(type)},
                  {QStringLiteral("status"), status}, {QStringLiteral("canActivate"), canActivate}};
    // Scan-only entries have Colour::None and get no "color" key, so a reader of the map must cope
    // with its absence.
    if (colour != Colour::None)
        m.insert(QStringLiteral("color"), colour == Colour::Cyan ? QStringLiteral("cyan") : QStringLiteral("white"));
    return m;
}

namespace CloudAccessPoints {

QString signalIcon(const QString& rssi)
{
    // "3" gives ico_signal_03.png, "7" is lowered to 4 and "-60" raised to 0, so the name always
    // has one of five digits.
    const int level = std::clamp(rssi.trimmed().toInt(), 0, 4);   // not a number: 0
    return QStringLiteral("ico_signal_0%1.png").arg(level);
}

QList<AccessPointEntry> parseScan(const QString& reply)
{
    QList<AccessPointEntry> entries;
    qsizetype pos = 0;
    while (pos < reply.size()) {
        // last stays 0 when the tag is not found, which is how the field loop below tells a
        // missing tag from an empty value.
        qsizetype last = 0;
        const QString ssid = KorvexCameraAccess::GetStringWithTag(reply, QStringLiteral("SSID"), pos, &last);
        if (ssid.isEmpty())
            break;
        // Moving past this SSID makes the next searches read the tags that follow it, and
        // guarantees that the loop advances.
        pos = last;
        bool complete = true;
        QString fields[2];
        const char* tags[2] = {"RSSI", "CIPHER"};
        for (int i = 0; i < 2; ++i) {
            last = 0;
            fields[i] = KorvexCameraAccess::GetStringWithTag(reply, QLatin1String(tags[i]), pos, &last);
            if (last > 0)
                pos = last;
            else
                complete = false;
        }
        AccessPointEntry e;
        e.name = ssid;
        e.rssi = fields[0];
        e.cipher = fields[1];
        // Only the exact text "NONE" counts as open; an empty or unknown cipher still shows the
        // lock.
        e.icon = e.cipher == kNone ? QString() : QStringLiteral("ico_lock_01.png");
        e.signal = signalIcon(e.rssi);
        e.type = AccessPointEntry::ScanOnly;
        e.canActivate = CameraText::plainText(ssid);
        entries.append(e);
        // The incomplete entry is kept, with its missing field empty, before reading stops.
        if (!complete)
            break;
    }
    return entries;
}

QList<AccessPointEntry> mergeAndSortAP(QList<AccessPointEntry> list, const QVariantList& saved)
{
    for (const QVariant& v : saved) {
        const QVariantMap record = v.toMap();
        const QString ssid = str(record, "SSID");
        const bool active = str(record, "CloudACTIVE") == QLatin1String("1");
        // Provisional place: the top for the active record, the end for the others, which keeps
        // out-of-range records in saved order. An inactive record found in the list gets a new
        // place below, after the removal has changed the size.
        qsizetype insertAt = active ? 0 : list.size();
        QString rssi = QStringLiteral("0");
        QString cipher = str(record, "CIPHER");
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == ssid; });
        const bool inRange = found != list.end();
        if (inRange) {
            const qsizetype index = found - list.begin();
            // Copied before removeAt, which invalidates found. The list's values replace the saved
            // cipher and the default signal of "0".
            rssi = found->rssi;
            cipher = found->cipher;
            list.removeAt(index);
            Log::write(QStringLiteral("mergeAndSortAP TypeCloudAndScanAP remove %1 SSID %2 RSSI %3")
                           .arg(index)
                           .arg(ssid, rssi));
            // With scan A, B, C and inactive saved records B then C, B goes to 0 because A is a
            // plain scan entry; C then goes to 1 because B now leads, giving B, C, A.
            if (!active)
                insertAt = list.isEmpty() || list.first().type == AccessPointEntry::ScanOnly ? 0 : 1;
        }
        Log::write(QStringLiteral("mergeAndSortAP insertindex %1 SSID %2 RSSI %3").arg(insertAt).arg(ssid, rssi));
        AccessPointEntry e;
        e.name = ssid;
        const QString savedCipher = str(record, "CIPHER");
        // The lock image follows the saved cipher, while e.cipher carries the scanned one when
        // there is a match. The active record uses ico_lock.png, the others ico_lock_01.png.
        e.icon =
            savedCipher == kNone ? QString() : QStringLiteral("ico_lock%1.png").arg(QLatin1String(active ? "" : "_01"));
        e.rssi = rssi;
        e.signal = signalIcon(rssi);
        e.cipher = cipher;
        e.type = inRange ? AccessPointEntry::SavedInRange : AccessPointEntry::SavedOutOfRange;
        e.status = active ? Localized("Active") : QString();
        e.colour = active ? AccessPointEntry::Colour::Cyan : AccessPointEntry::Colour::White;
        e.canActivate = CameraText::plainText(ssid);
        list.insert(insertAt, e);
    }

    AccessPointEntry other;
    other.name = Localized("Other...");
    other.signal = QStringLiteral("ico_signal_00.png");
    other.rssi = QStringLiteral("0");
    other.cipher = kNone;
    other.type = AccessPointEntry::Other;
    other.colour = AccessPointEntry::Colour::White;
    list.append(other);

    // A scan may list one SSID several times, while the merge removes only the first match. The
    // saved entry was placed ahead of the leftovers, so keeping the first occurrence keeps the
    // saved one.
    QSet<QString> seen;
    QList<AccessPointEntry> unique;
    for (const AccessPointEntry& e : list)
        if (!seen.contains(e.name)) {
            seen.insert(e.name);
            unique.append(e);
        }
    return unique;
}

}
