#include "SyncState.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
QJsonObject toJson(const SyncState::Entry& e)
{
    QJsonObject o{{QStringLiteral("mac"), e.mac},
                  {QStringLiteral("uri"), e.uri},
                  {QStringLiteral("size"), double(e.size)},
                  {QStringLiteral("time"), e.time},
                  {QStringLiteral("local"), e.local}};
    if (e.synced.isValid())
        o.insert(QStringLiteral("synced"), e.synced.toUTC().toString(Qt::ISODate));
    return o;
}

bool fromJson(const QJsonValue& v, SyncState::Entry* e)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    e->mac = o.value(QStringLiteral("mac")).toString();
    e->uri = o.value(QStringLiteral("uri")).toString();
    e->size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    e->time = o.value(QStringLiteral("time")).toString();
    e->local = o.value(QStringLiteral("local")).toString();
    e->synced = QDateTime::fromString(o.value(QStringLiteral("synced")).toString(), Qt::ISODate);
    // A local name is a plain name in the folder, never a path.
    return !e->uri.isEmpty() && !e->local.isEmpty() && !e->local.contains(QLatin1Char('/')) &&
           e->local != QLatin1String(".") && e->local != QLatin1String("..");
}
}

QString SyncState::key(const QString& mac, const QString& uri, qint64 size, const QString& time)
{
    return mac + QLatin1Char('\n') + uri + QLatin1Char('\n') + QString::number(size) + QLatin1Char('\n') + time;
}

QString SyncState::path() const { return QDir(m_folder).filePath(QLatin1String(kFileName)); }

bool SyncState::load(const QString& folder, QString* error)
{
    m_folder = folder;
    m_synced.clear();
    m_partial.clear();
    QFile file(path());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject()) {
        if (error)
            *error = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("not an object");
        return false;
    }
    const QJsonObject root = doc.object();
    for (const auto& [name, into] :
         {std::pair{QStringLiteral("files"), &m_synced}, std::pair{QStringLiteral("partial"), &m_partial}}) {
        for (const QJsonValue& v : root.value(name).toArray()) {
            Entry e;
            if (fromJson(v, &e))
                into->insert(key(e), e);
        }
    }
    return true;
}

bool SyncState::save(QString* error) const
{
    QJsonArray files, partial;
    for (const Entry& e : m_synced)
        files.append(toJson(e));
    for (const Entry& e : m_partial)
        partial.append(toJson(e));
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                             {QStringLiteral("files"), files},
                                             {QStringLiteral("partial"), partial}})
                       .toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

const SyncState::Entry* SyncState::synced(const QString& k) const
{
    const auto it = m_synced.constFind(k);
    return it == m_synced.cend() ? nullptr : &*it;
}

const SyncState::Entry* SyncState::partial(const QString& k) const
{
    const auto it = m_partial.constFind(k);
    return it == m_partial.cend() ? nullptr : &*it;
}

QString SyncState::partialOwner(const QString& local) const
{
    for (auto it = m_partial.cbegin(); it != m_partial.cend(); ++it)
        if (it->local == local)
            return it.key();
    return {};
}

void SyncState::markPartial(const Entry& e)
{
    Entry p = e;
    p.synced = QDateTime();
    m_partial.insert(key(p), p);
}

void SyncState::markSynced(const Entry& e)
{
    const QString k = key(e);
    m_partial.remove(k);
    Entry s = e;
    if (!s.synced.isValid())
        s.synced = QDateTime::currentDateTimeUtc();
    m_synced.insert(k, s);
}

void SyncState::dropPartial(const QString& k) { m_partial.remove(k); }
