/*
 * Keeps a folder's record of camera files in two keyed tables, finished and partly downloaded, and
 * stores both as one JSON file inside that folder. Loading comes first, since it sets the folder
 * that every later path is built from. The mark and drop calls change memory only, and nothing
 * reaches the disk until a save writes both tables whole. A file that cannot be used leaves the
 * tables empty and the unusable flag set, until moving it aside or another load clears the flag.
 */
#include "SyncState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sizes go out as JSON doubles, which hold whole numbers exactly up to 2^53 bytes. The optional
// fields are written only when set, and reading fills in the same defaults for them.
QJsonObject toJson(const SyncState::Entry& e)
{
    QJsonObject o{{QStringLiteral("mac"), e.mac},
                  {QStringLiteral("uri"), e.uri},
                  {QStringLiteral("size"), double(e.size)},
                  {QStringLiteral("time"), e.time},
                  {QStringLiteral("local"), e.local}};
    if (e.synced.isValid())
        o.insert(QStringLiteral("synced"), e.synced.toUTC().toString(Qt::ISODate));
    if (e.learnedSize >= 0)
        o.insert(QStringLiteral("learnedSize"), double(e.learnedSize));
    if (e.unconfirmed)
        o.insert(QStringLiteral("unconfirmed"), true);
    return o;
}

// A missing or mistyped field falls back to its default: -1 for sizes, empty text, an invalid
// date. Only an empty uri or an unacceptable local name rejects the entry, and load() then skips
// that entry and keeps the rest.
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
    e->learnedSize = qint64(o.value(QStringLiteral("learnedSize")).toDouble(-1));
    e->unconfirmed = o.value(QStringLiteral("unconfirmed")).toBool(false);
    // A plain name in the folder or in one of its day folders, never a path.
    return !e->uri.isEmpty() && SyncState::isLocalPath(e->local);
}

bool plainName(QStringView name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}
}

// The shape is checked before the date, so only ten characters with digits around two dashes get
// through. "2014-02-30" passes the loop but is refused at the end, because no such day exists.
bool SyncState::isDayFolder(QStringView name)
{
    if (name.size() != 10 || name[4] != QLatin1Char('-') || name[7] != QLatin1Char('-'))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (i != 4 && i != 7 && (name[i].unicode() < u'0' || name[i].unicode() > u'9'))
            return false;
    return QDate::fromString(name.toString(), Qt::ISODate).isValid();
}

// At most one slash is accepted, and only after a day folder: "2014-02-03/V0001.MP4" passes, while
// "clips/V0001.MP4", "/V0001.MP4" and "2014-02-03/../x" do not.
bool SyncState::isLocalPath(const QString& local)
{
    const qsizetype slash = local.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return plainName(local);
    return isDayFolder(QStringView(local).left(slash)) && plainName(QStringView(local).mid(slash + 1));
}

// The line breaks keep neighbouring fields apart: without them uri "a1" with size 2 and uri "a"
// with size 12 would give the same text. An unknown size takes part as -1.
QString SyncState::key(const QString& mac, const QString& uri, qint64 size, const QString& time)
{
    return mac + QLatin1Char('\n') + uri + QLatin1Char('\n') + QString::number(size) + QLatin1Char('\n') + time;
}

QString SyncState::path() const { return QDir(m_folder).filePath(QLatin1String(kFileName)); }

bool SyncState::load(const QString& folder, QString* error)
{
    m_folder = folder;
    m_unusable = false;
    // Cleared before any check, so a refused file never leaves entries of an earlier folder
    // behind.
    m_synced.clear();
    m_partial.clear();
    auto refuse = [&](const QString& why) {
        m_unusable = true;
        if (error)
            *error = why;
        return false;
    };
    const QByteArray name = QFile::encodeName(path());
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return true;   // none yet
    if (S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("it is not a plain file"));
    // Opened without following a link that may have appeared since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Once the QFile has opened the descriptor it closes it itself; only a failed open leaves
        // that to be done here.
        if (fd >= 0)
            ::close(fd);
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject())
        return refuse(parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("not an object"));
    const QJsonObject root = doc.object();
    for (const auto& [key_, into] :
         {std::pair{QStringLiteral("files"), &m_synced}, std::pair{QStringLiteral("partial"), &m_partial}}) {
        for (const QJsonValue& v : root.value(key_).toArray()) {
            Entry e;
            if (fromJson(v, &e))
                into->insert(key(e), e);
        }
    }
    return true;
}

QString SyncState::moveAside(QString* error)
{
    const QString aside = path() + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmss"));
    QString target = aside;
    // A second move within the same second gets "-2", then "-3". The link test is needed because
    // exists() follows links and reports a dangling one as absent.
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
        target = aside + QStringLiteral("-%1").arg(n);
    // rename(2) moves the name itself: a link goes aside, its target stays as it is.
    if (std::rename(QFile::encodeName(path()).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    m_unusable = false;
    return target;
}

bool SyncState::save(QString* error) const
{
    QJsonArray files, partial;
    for (const Entry& e : m_synced)
        files.append(toJson(e));
    for (const Entry& e : m_partial)
        partial.append(toJson(e));
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                                       {QStringLiteral("files"), files},
                                                       {QStringLiteral("partial"), partial}})
                                 .toJson(QJsonDocument::Compact);
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // A new file of our own (O_EXCL) inside the folder, renamed over the
    // name: whatever was there, a link included, is replaced, never written
    // through.
    QTemporaryFile temp(QDir(m_folder).filePath(QStringLiteral(".telmaron-sync.XXXXXX.tmp")));
    if (!temp.open())
        return failed(temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fdatasync(temp.handle()) != 0)
        return failed(temp.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : temp.errorString());
    struct stat st {};
    const QByteArray name = QFile::encodeName(path());
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return failed(QStringLiteral("a folder has its name"));
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), name.constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    temp.setAutoRemove(false);
    return true;
}

// The pointer leads into the table, so use it before the next load or change of the entries.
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

// Entries are keyed by camera file, not by local name, so this walks the whole table. A null text
// means no partial download holds the name.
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
    // An entry that brings its own date keeps it; otherwise the present time in UTC is set. The
    // partial entry under this key is already gone by now.
    m_synced.insert(k, s);
}

void SyncState::dropPartial(const QString& k) { m_partial.remove(k); }

bool SyncState::knowsCamera(const QString& mac) const
{
    // Entries read without a mac hold an empty one, so an empty argument would otherwise match
    // them.
    if (mac.isEmpty())
        return false;
    auto ofCamera = [&mac](const Entry& e) { return e.mac == mac; };
    return std::any_of(m_synced.cbegin(), m_synced.cend(), ofCamera) ||
           std::any_of(m_partial.cbegin(), m_partial.cend(), ofCamera);
}
