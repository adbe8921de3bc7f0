/*
 * Holds the unattended sync's camera list in memory and moves it to and from one JSON file. load()
 * replaces the list with what the file says, find(), set() and remove() work on the list by
 * network name, and save() writes it all back. Changes reach the disk only through save(), so a
 * caller loads, edits and then saves.
 */
#include "AutoSyncSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// 1 MiB (1 << 20 is 1048576 bytes), checked before the file is read into memory; a file of exactly
// that size still loads.
constexpr qint64 kMaxFileBytes = 1 << 20;
}

QString AutoSyncSettings::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("telmaron/autosync.json"));
}

AutoSyncSettings::AutoSyncSettings(QString path) : m_path(std::move(path)) {}

bool AutoSyncSettings::load(QString* error)
{
    // Cleared before anything can fail, so a failed load leaves an empty list, not the earlier
    // one.
    m_cameras.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, why);
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxFileBytes)
        return fail(QStringLiteral("too large"));
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject())
        return fail(parse.error != QJsonParseError::NoError ? parse.errorString()
                                                            : QStringLiteral("not a settings "
                                                                             "document"));
    for (const QJsonValue& v : doc.object().value(QStringLiteral("cameras")).toArray()) {
        const QJsonObject o = v.toObject();
        AutoSyncCamera c;
        c.ssid = o.value(QStringLiteral("ssid")).toString();
        c.folder = o.value(QStringLiteral("folder")).toString();
        // A missing or non-boolean value falls back to the given default: videos and photos on,
        // byDay off.
        c.videos = o.value(QStringLiteral("videos")).toBool(true);
        c.photos = o.value(QStringLiteral("photos")).toBool(true);
        c.byDay = o.value(QStringLiteral("byDay")).toBool(false);
        c.device = o.value(QStringLiteral("device")).toString();
        // An entry without a network or folder is skipped without failing the load. Of two entries
        // for one network the first stays, whereas set() lets the later one win.
        if (!c.ssid.isEmpty() && !c.folder.isEmpty() && !find(c.ssid))
            m_cameras.append(c);
    }
    return true;
}

bool AutoSyncSettings::save(QString* error) const
{
    QJsonArray list;
    for (const AutoSyncCamera& c : m_cameras) {
        QJsonObject o{{QStringLiteral("ssid"), c.ssid},
                      {QStringLiteral("folder"), c.folder},
                      {QStringLiteral("videos"), c.videos},
                      {QStringLiteral("photos"), c.photos}};
        if (!c.device.isEmpty())
            o.insert(QStringLiteral("device"), c.device);
        // Written only when on; load() reads its absence as false.
        if (c.byDay)
            o.insert(QStringLiteral("byDay"), true);
        list.append(o);
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("cameras"), list}}).toJson()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

std::optional<AutoSyncCamera> AutoSyncSettings::find(const QString& ssid) const
{
    for (const AutoSyncCamera& c : m_cameras)
        if (c.ssid == ssid)
            return c;
    return std::nullopt;
}

void AutoSyncSettings::set(const AutoSyncCamera& camera)
{
    for (AutoSyncCamera& c : m_cameras)
        if (c.ssid == camera.ssid) {
            c = camera;
            return;
        }
    m_cameras.append(camera);
}

bool AutoSyncSettings::remove(const QString& ssid)
{
    // True when an entry was removed; an unknown network leaves the list as it is.
    return m_cameras.removeIf([&](const AutoSyncCamera& c) { return c.ssid == ssid; }) > 0;
}
