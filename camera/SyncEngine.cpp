// Deciding per file and downloading into ".part" files that resume.
#include "SyncEngine.h"
#include "BodyStartCheck.h"
#include "CameraController.h"
#include "HttpAccess.h"
#include "KorvexCameraAccess.h"
#include "NuvolanCamera.h"

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace syncfiles {
const QString kPart = QStringLiteral(".part");

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// The size of a regular file at path (a link is followed), or -1 when there
// is none. exists: whether anything at all is there, a dangling link too.
qint64 fileSize(const QString& path, bool* exists = nullptr)
{
    struct stat st {};
    const QByteArray p = encoded(path);
    const bool any = ::lstat(p.constData(), &st) == 0;
    if (exists)
        *exists = any;
    if (!any || ::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// "bytes FIRST-LAST/TOTAL"; false for anything else ("*" as total included).
bool parseContentRange(const QByteArray& value, qint64* first, qint64* total)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    const QByteArray spec = v.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    const qsizetype slash = spec.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    *first = spec.left(dash).toLongLong(&ok1);
    const qint64 last = spec.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
    *total = spec.mid(slash + 1).toLongLong(&ok3);
    return ok1 && ok2 && ok3 && *first >= 0 && last >= *first && last < *total;
}

// The reply's body on its way into a ".part" file: appended after the bytes
// that are there when the camera continues them (206 from that offset), or,
// when it sends the whole file (200), laid over them from the start: bytes
// equal to those already there are only compared, so that a cut reply never
// leaves fewer of the file than there were (a differing byte ends what was
// there). Any other reply is refused, which leaves the file as it was; so is
// a body that is the camera's error document, and bytes beyond the listed
// size (the .part then goes back to what earlier runs left).
class PartSink final : public QIODevice {
public:
    enum class Refusal { None, Status, Range, Size, NoSpace, Cancelled, Write, ErrorDocument };

    PartSink(int fd, qint64 offset, qint64 listed, const HttpAccess* transport, QString folder,
             const std::function<qint64(const QString&)>& freeSpace, const std::atomic<bool>* cancel,
             std::function<void(qint64 fileBytes, qint64 total, qint64 received)> onBytes)
        : m_fd(fd), m_offset(offset), m_keep(offset), m_listed(listed), m_transport(transport),
          m_folder(std::move(folder)), m_freeSpace(freeSpace), m_cancel(cancel), m_onBytes(std::move(onBytes))
    {
        open(QIODevice::WriteOnly);
    }

    Refusal refusal() const { return m_refusal; }
    QString errorText() const { return m_error; }
    bool begun() const { return m_begun; }
    qint64 total() const { return m_total; }   // the whole file's size by the reply, -1 unknown
    qint64 received() const { return m_received; }

    // At the end of the body: writes what was held back to tell a file from
    // an error document. False when refused.
    bool finish()
    {
        if (m_refusal != Refusal::None)
            return false;
        const QByteArray rest = m_start.finish();
        if (m_start.isErrorDocument())
            return refused(Refusal::ErrorDocument, m_start.errorText());
        return rest.isEmpty() || put(rest.constData(), rest.size());
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_refusal != Refusal::None)
            return -1;
        if (m_cancel && m_cancel->load())
            return refuse(Refusal::Cancelled, QStringLiteral("cancelled"));
        if (!m_begun && !begin())
            return -1;
        m_received += len;
        const QByteArray out = m_start.feed(data, len);
        if (m_start.isErrorDocument())
            return refuse(Refusal::ErrorDocument, m_start.errorText());
        if (!out.isEmpty() && !put(out.constData(), out.size()))
            return -1;
        return len;
    }

private:
    qint64 refuse(Refusal why, const QString& words)
    {
        m_refusal = why;
        m_error = words;
        return -1;
    }
    bool refused(Refusal why, const QString& words)
    {
        refuse(why, words);
        return false;
    }

    bool put(const char* data, qint64 len)
    {
        if (m_listed >= 0 && m_pos + len > m_listed) {
            // Not the listed file: what this reply wrote goes, what earlier
            // runs left stays.
            if (::ftruncate(m_fd, m_keep) != 0)
                return refused(Refusal::Write, QString::fromLocal8Bit(std::strerror(errno)));
            return refused(Refusal::Size,
                           QStringLiteral("the camera sends more than the %1 bytes its list said").arg(m_listed));
        }
        qint64 done = 0;
        // Over bytes that are there already: compare, and write only from
        // the first that differs.
        while (done < len && m_pos < m_compareUpTo) {
            char there[64 * 1024];
            const qint64 n = std::min({len - done, m_compareUpTo - m_pos, qint64(sizeof there)});
            const ssize_t got = ::pread(m_fd, there, size_t(n), m_pos);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_compareUpTo = m_pos;
                break;
            }
            qint64 same = 0;
            while (same < got && there[same] == data[done + same])
                ++same;
            m_pos += same;
            done += same;
            if (same < got) {
                // Another file's bytes were there: they end here.
                if (::ftruncate(m_fd, m_pos) != 0)
                    return refused(Refusal::Write, QString::fromLocal8Bit(std::strerror(errno)));
                m_compareUpTo = m_pos;
                m_keep = qMin(m_keep, m_pos);
            }
        }
        while (done < len) {
            const ssize_t n = ::pwrite(m_fd, data + done, size_t(len - done), m_pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                return refused(Refusal::Write, QString::fromLocal8Bit(std::strerror(error)));
            }
            done += n;
            m_pos += n;
            // Start writing out what has come, in the background, so that
            // the flush before the rename finds little left to do.
            m_unflushed += n;
            if (m_unflushed >= kFlushBytes) {
                ::sync_file_range(m_fd, m_pos - m_unflushed, m_unflushed, SYNC_FILE_RANGE_WRITE);
                m_unflushed = 0;
            }
        }
        if (m_onBytes)
            m_onBytes(qMax(m_pos, m_keep), m_total, m_received);
        return true;
    }

    bool begin()
    {
        m_begun = true;
        const std::optional<HttpResponse>& reply = m_transport->ReqResponse;
        const int status = reply ? reply->statusCode : 0;
        if (status == 206 && m_offset > 0) {
            qint64 first = -1;
            if (!parseContentRange(reply->header("Content-Range"), &first, &m_total) || first != m_offset ||
                (reply->expectedContentLength >= 0 && reply->expectedContentLength != m_total - first))
                return refused(Refusal::Range, QStringLiteral("the camera sent another part of the file (%1)")
                                                   .arg(QString::fromLatin1(reply->header("Content-Range"))));
            m_pos = m_offset;
        } else if (status == 200) {
            // A camera that ignores Range sends the whole file: it is laid
            // over what is there, which is compared rather than thrown away.
            m_total = reply->expectedContentLength;
            m_compareUpTo = m_offset;
            m_pos = 0;
        } else {
            return refused(Refusal::Status, QStringLiteral("the camera answered %1").arg(status));
        }
        if (m_listed >= 0 && m_total >= 0 && m_total != m_listed)
            return refused(Refusal::Size,
                           QStringLiteral("the camera sends %1 bytes, its list said %2").arg(m_total).arg(m_listed));
        if (m_total < 0)
            m_total = m_listed;
        if (m_total > 0 && m_freeSpace) {
            const qint64 free = m_freeSpace(m_folder);
            const qint64 needed = m_total - qMax(m_pos, m_compareUpTo);
            if (free >= 0 && needed > free)
                return refused(Refusal::NoSpace,
                               QStringLiteral("%1 bytes do not fit into the %2 bytes free").arg(needed).arg(free));
        }
        return true;
    }

    static constexpr qint64 kFlushBytes = 8 * 1024 * 1024;
    int m_fd;
    qint64 m_unflushed = 0;
    qint64 m_offset;            // the .part's bytes when the request went out
    qint64 m_keep;              // of those, the ones known to stay
    qint64 m_pos = 0;           // where the next byte of the body goes
    qint64 m_compareUpTo = 0;   // bytes before this are compared, not written
    qint64 m_listed;
    const HttpAccess* m_transport;
    QString m_folder;
    const std::function<qint64(const QString&)>& m_freeSpace;
    const std::atomic<bool>* m_cancel;
    std::function<void(qint64, qint64, qint64)> m_onBytes;
    BodyStartCheck m_start;
    bool m_begun = false;
    Refusal m_refusal = Refusal::None;
    QString m_error;
    qint64 m_total = -1;
    qint64 m_received = 0;
};

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Makes the day folder of a local path ("2014-02-03/V0001.MP4") inside
// folder, or finds it there: a real folder, never a link to elsewhere. Empty
// when it is there; otherwise why not.
QString ensureDayFolder(const QDir& folder, const QString& local)
{
    const qsizetype slash = local.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    const QByteArray path = encoded(folder.filePath(local.left(slash)));
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(QString::fromLocal8Bit(path)));
    return {};
}

// Moves from to to unless something is at to already (EEXIST then).
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without that flag: a hard link fails when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}
}
using namespace syncfiles;

SyncEngine::SyncEngine(QString folder, QString cameraMac, Options options)
    : m_folder(std::move(folder)), m_mac(std::move(cameraMac)), m_options(std::move(options))
{
    if (!m_options.freeSpace)
        m_options.freeSpace = [](const QString& f) { return CameraFiles::freeSpace(f); };
}

SyncEngine::Listing SyncEngine::list(KorvexCameraAccess& access, const std::atomic<bool>* cancel)
{
    m_videos.clear();
    m_photos.clear();
    m_listProblems.clear();
    m_shortListings.clear();
    // A cancel also ends the command under way, and a modal progress window
    // stays usable while the pages come.
    const KorvexCameraAccess::CommandScope scope(access, cancel);
    for (const bool videos : {true, false}) {
        if (videos ? !m_options.videos : !m_options.photos)
            continue;
        QList<CameraFileRecord>& into = videos ? m_videos : m_photos;
        const CameraFileListing listing = CameraFiles::list(
            access, videos,
            [&](const QList<CameraFileRecord>& page) {
                into.append(page);
                return !(cancel && cancel->load());
            },
            [&into] { into.clear(); });
        if (cancel && cancel->load())
            return Listing::Cancelled;
        if (!listing.counted)
            return Listing::NoAnswer;
        if (!listing.complete) {
            m_listProblems << CameraFiles::incompleteText(listing, videos);
            m_shortListings.append({videos, listing});
            Log::write(QStringLiteral("sync: ") + m_listProblems.last());
        }
    }
    return m_listProblems.isEmpty() ? Listing::Ok : Listing::Incomplete;
}

QString SyncEngine::numberedName(const QString& local, int n)
{
    if (n <= 1)
        return local;
    const qsizetype dot = local.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return local + suffix;
    return local.left(dot) + suffix + local.mid(dot);
}

QString SyncEngine::dayFolder(const QString& cameraTime)
{
    // "2014/02/03 09:05:00"; some cameras leave out leading zeros or write dashes.
    static const QRegularExpression date(QStringLiteral("^\\s*(\\d{4})[/-](\\d{1,2})[/-](\\d{1,2})(\\D|$)"));
    const QRegularExpressionMatch m = date.match(cameraTime);
    if (!m.hasMatch())
        return {};
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

QList<SyncItem> SyncEngine::decide(const QList<std::pair<CameraFileRecord, bool>>& files, const QString& folder,
                                   const SyncState& state, const QString& mac, bool again, bool byDay)
{
    const QDir dir(folder);
    QList<SyncItem> items;
    items.reserve(files.size());
    // Names given to a file of this run; the state file's own is never one.
    QSet<QString> claimed{QLatin1String(SyncState::kFileName)};
    for (const auto& [file, video] : files) {
        SyncItem item;
        item.file = file;
        item.video = video;
        bool ok = false;
        item.size = file.size.trimmed().toLongLong(&ok);
        if (!ok || item.size < 0)
            item.size = -1;
        const QString local = KorvexCameraAccess::localFileName(file.name);
        if (local.isNull()) {
            item.action = SyncItem::Action::Unnamable;
            items.append(item);
            continue;
        }
        const QString key = item.key(mac);
        if (const SyncState::Entry* s = state.synced(key)) {
            // A file listed without a size is known by what it came to.
            item.learnedSize = s->learnedSize;
            item.unconfirmed = s->unconfirmed;
            const qint64 want = item.expectedSize();
            if (!claimed.contains(s->local) && want >= 0 && fileSize(dir.filePath(s->local)) == want) {
                item.action = SyncItem::Action::Present;
                item.local = s->local;
                claimed.insert(item.local);
                items.append(item);
                continue;
            }
            if (!again) {
                item.action = SyncItem::Action::SyncedBefore;
                item.local = s->local;
                items.append(item);
                continue;
            }
        }
        // A download under way continues where it began, whether or not
        // files go by day now.
        if (const SyncState::Entry* p = state.partial(key); p && !claimed.contains(p->local)) {
            bool exists = false;
            fileSize(dir.filePath(p->local), &exists);
            const qint64 part = fileSize(dir.filePath(p->local + kPart));
            if (!exists && part > 0 && (item.size < 0 || part <= item.size)) {
                item.local = p->local;
                item.action = SyncItem::Action::Resume;
                item.partBytes = part;
                claimed.insert(item.local);
                items.append(item);
                continue;
            }
        }
        // A file without a valid day stays at the top of the folder.
        const QString day = byDay ? dayFolder(file.time) : QString();
        const QString placed = day.isEmpty() ? local : day + QLatin1Char('/') + local;
        // The first name that holds this very file, or is free.
        for (int n = 1;; ++n) {
            const QString name = numberedName(placed, n);
            if (claimed.contains(name))
                continue;
            bool exists = false;
            const qint64 there = fileSize(dir.filePath(name), &exists);
            if (exists) {
                if (item.size >= 0 && there == item.size) {
                    item.action = SyncItem::Action::Present;
                    item.local = name;
                    break;
                }
                continue;   // another file: keep it, look further
            }
            // A .part that our record gives to this very file holds its start;
            // any other one (another file's, or one we know nothing of) stays.
            const QString owner = state.partialOwner(name);
            bool partThere = false;
            const qint64 part = fileSize(dir.filePath(name + kPart), &partThere);
            if ((partThere || !owner.isEmpty()) && owner != key)
                continue;
            item.local = name;
            item.action = n == 1 ? SyncItem::Action::Fetch : SyncItem::Action::KeepBeside;
            if (part > 0 && (item.size < 0 || part <= item.size)) {
                item.action = SyncItem::Action::Resume;
                item.partBytes = part;
            }
            break;
        }
        claimed.insert(item.local);
        items.append(item);
    }
    return items;
}

bool SyncEngine::plan()
{
    m_items.clear();
    m_stateError.clear();
    m_stateNotice.clear();
    QString error;
    bool ok = true;
    if (!m_state.load(m_folder, &error)) {
        m_stateError = QStringLiteral("%1 cannot be used (%2); it is taken as empty").arg(m_state.path(), error);
        Log::write(QStringLiteral("sync: ") + m_stateError);
        ok = false;
    }
    QList<std::pair<CameraFileRecord, bool>> files;
    for (const CameraFileRecord& r : std::as_const(m_videos))
        files.append({r, true});
    for (const CameraFileRecord& r : std::as_const(m_photos))
        files.append({r, false});
    m_items = decide(files, m_folder, m_state, m_mac, m_options.again, m_options.byDay);
    return ok;
}

void SyncEngine::saveState(bool force)
{
    m_stateDirty = true;
    if (!force && m_lastSave.isValid() && m_lastSave.elapsed() < 1000)
        return;
    m_lastSave.start();
    m_stateDirty = false;
    QString error;
    if (!m_state.save(&error)) {
        m_stateError = QStringLiteral("cannot write %1: %2").arg(m_state.path(), error);
        Log::write(QStringLiteral("sync: ") + m_stateError);
    }
}

int SyncEngine::count(SyncItem::Outcome outcome) const
{
    return int(
        std::count_if(m_items.cbegin(), m_items.cend(), [&](const SyncItem& i) { return i.outcome == outcome; }));
}

int SyncEngine::count(SyncItem::Action action) const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [&](const SyncItem& i) { return i.action == action; }));
}

bool SyncEngine::allInFolder() const
{
    return std::all_of(m_items.cbegin(), m_items.cend(), [](const SyncItem& i) {
        return i.outcome == SyncItem::Outcome::Done || i.outcome == SyncItem::Outcome::Skipped;
    });
}

SyncVerification SyncEngine::verify() const
{
    SyncVerification v;
    v.listComplete = m_listProblems.isEmpty();
    v.files = int(m_items.size());
    const QDir dir(m_folder);
    for (const SyncItem& item : m_items) {
        auto missing = [&](const QString& reason) {
            v.missing.append({item.file.name, reason, item.size});
            if (item.size > 0)
                v.bytesMissing += item.size;
        };
        if (item.action == SyncItem::Action::Unnamable) {
            missing(QStringLiteral("its camera name cannot be a file name"));
            continue;
        }
        if (item.action == SyncItem::Action::SyncedBefore) {
            missing(QStringLiteral("synced before, since removed or renamed in the folder"));
            continue;
        }
        if (item.needsTransfer() && item.outcome != SyncItem::Outcome::Done) {
            missing(!item.error.isEmpty()                        ? item.error
                    : item.outcome == SyncItem::Outcome::Pending ? QStringLiteral("not in the folder")
                                                                 : QStringLiteral("not tried"));
            continue;
        }
        // Present, or fetched in this run: the folder as it is now.
        struct stat st {};
        const QByteArray path = encoded(dir.filePath(item.local));
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            missing(QStringLiteral("no longer in the folder"));
            continue;
        }
        const qint64 want = item.expectedSize();
        if (want >= 0 && st.st_size != want) {
            missing(QStringLiteral("%1 in the folder has %2 bytes, the camera's file %3")
                        .arg(item.local)
                        .arg(qint64(st.st_size))
                        .arg(want));
            continue;
        }
        if (want < 0 || (item.size < 0 && item.unconfirmed)) {
            v.unconfirmed << item.file.name;
            continue;
        }
        ++v.onDisk;
    }
    return v;
}

QString SyncVerification::summary(const QString& folder) const
{
    QString shown = QDir::toNativeSeparators(folder);
    const QString home = QDir::homePath();
    if (folder == home || folder.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + QDir::toNativeSeparators(folder.mid(home.size()));
    if (allOnDisk())
        return files == 1 ? QStringLiteral("The 1 file of the card is in %1 (same size)").arg(shown)
                          : QStringLiteral("All %1 files of the card are in %2 (same size)").arg(files).arg(shown);
    QString text =
        QStringLiteral("%1 of %2 listed files of the card are in %3 (same size)").arg(onDisk).arg(files).arg(shown);
    if (!missing.isEmpty())
        text += QStringLiteral("; %1 not").arg(missing.size());
    if (!unconfirmed.isEmpty())
        text += QStringLiteral("; %1 there, size not confirmed by the camera").arg(unconfirmed.size());
    if (!listComplete)
        text += QStringLiteral("; the card's list is not complete");
    return text;
}

bool SyncEngine::run(const std::function<void(const Progress&)>& progress, const std::atomic<bool>* cancel,
                     ModalPanel* window)
{
    m_cancelled = false;
    m_cameraGone = false;
    m_bytesDone = 0;
    m_progress = Progress();
    auto failAll = [this](const QString& why) {
        m_stateError = why;
        Log::write(QStringLiteral("sync: ") + why);
        for (SyncItem& item : m_items) {
            if (item.needsTransfer()) {
                item.outcome = SyncItem::Outcome::Failed;
                item.error = why;
            }
        }
        return false;
    };
    if (!QDir().mkpath(m_folder))
        return failAll(QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(m_folder)));
    if (m_state.unusable()) {
        // Never written over nor through: what is there goes aside, named.
        QString error;
        const QString aside = m_state.moveAside(&error);
        if (aside.isNull())
            return failAll(QStringLiteral("cannot move %1 aside: %2").arg(m_state.path(), error));
        m_stateNotice = QStringLiteral("%1 could not be used and was moved aside to %2")
                            .arg(QDir::toNativeSeparators(m_state.path()), QDir::toNativeSeparators(aside));
        Log::write(QStringLiteral("sync: ") + m_stateNotice);
    }
    bool stateChanged = false;
    for (SyncItem& item : m_items) {
        switch (item.action) {
        case SyncItem::Action::Present:
            // Known from now on, so that a later rename or deletion is remembered.
            if (!m_state.synced(item.key(m_mac))) {
                m_state.markSynced({m_mac,
                                    item.file.uri,
                                    item.size,
                                    item.file.time,
                                    item.local,
                                    {},
                                    item.learnedSize,
                                    item.unconfirmed});
                stateChanged = true;
            }
            item.outcome = SyncItem::Outcome::Skipped;
            break;
        case SyncItem::Action::SyncedBefore:
            item.outcome = SyncItem::Outcome::Skipped;
            break;
        case SyncItem::Action::Unnamable:
            item.outcome = SyncItem::Outcome::Failed;
            item.error = QStringLiteral("the camera's name cannot be a file name");
            break;
        default:
            ++m_progress.files;
            if (item.size > 0)
                m_progress.bytesTotal += qMax<qint64>(0, item.size - item.partBytes);
            break;
        }
    }
    if (stateChanged)
        saveState(true);
    m_clock.start();
    for (qsizetype index = 0; index < m_items.size(); ++index) {
        SyncItem& item = m_items[index];
        if (!item.needsTransfer())
            continue;
        if (m_cancelled || (cancel && cancel->load())) {
            m_cancelled = true;
            item.outcome = SyncItem::Outcome::Cancelled;
            continue;
        }
        if (m_cameraGone) {
            item.outcome = SyncItem::Outcome::NotTried;
            continue;
        }
        m_progress.name = item.local;
        m_progress.fileBytes = item.partBytes;
        m_progress.fileSize = item.size;
        if (progress)
            progress(m_progress);
        fetch(index, progress, cancel, window);
        ++m_progress.fileIndex;
    }
    finishFlushing();
    if (m_stateDirty)
        saveState(true);
    return true;
}

void SyncEngine::fetch(qsizetype index, const std::function<void(const Progress&)>& progress,
                       const std::atomic<bool>* cancel, ModalPanel* window)
{
    SyncItem& item = m_items[index];
    auto fail = [&item](SyncItem::Outcome how, const QString& words) {
        item.outcome = how;
        item.error = words;
        Log::write(QStringLiteral("sync %1: %2").arg(item.file.uri, words));
    };
    const QDir dir(m_folder);
    const QString part = dir.filePath(item.local + kPart);
    const QString key = item.key(m_mac);
    if (const QString why = ensureDayFolder(dir, item.local); !why.isEmpty())
        return fail(SyncItem::Outcome::Failed, QStringLiteral("cannot make its day folder: %1").arg(why));

    // Room for what is still to come, before anything is asked or made.
    const qint64 free = m_options.freeSpace(m_folder);
    if (item.size > 0 && free >= 0 && item.size - item.partBytes > free)
        return fail(
            SyncItem::Outcome::Failed,
            QStringLiteral("%1 bytes do not fit into the %2 bytes free").arg(item.size - item.partBytes).arg(free));

    // Never through a link: the .part is ours and a plain file.
    Fd fd(::open(encoded(part).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(SyncItem::Outcome::Failed,
                    QStringLiteral("cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(part), QString::fromLocal8Bit(std::strerror(errno))));
    // What is there now counts (the plan may be older than the file).
    qint64 offset = item.action == SyncItem::Action::Resume ? st.st_size : 0;
    if (item.size >= 0 && offset > item.size)
        offset = 0;
    if (::ftruncate(fd.get(), offset) != 0 || ::lseek(fd.get(), offset, SEEK_SET) != offset)
        return fail(SyncItem::Outcome::Failed, QString::fromLocal8Bit(std::strerror(errno)));
    // Recorded before a byte lands in the .part, so that a quit leaves it
    // resumable (within a second at most when writes come thick and fast).
    m_state.markPartial({m_mac, item.file.uri, item.size, item.file.time, item.local, {}});
    saveState();

    if (item.size >= 0 && offset == item.size) {
        // Whole already (stopped between the last byte and the rename).
        if (::fdatasync(fd.get()) != 0)
            return fail(SyncItem::Outcome::Failed, QString::fromLocal8Bit(std::strerror(errno)));
        placeFile(item, part);
        return;
    }

    const NuvolanCamera::Endpoint ep =
        m_options.camera ? m_options.camera->endpoint() : KorvexCameraAccess::currentEndpoint();
    const QUrl url = KorvexCameraAccess::cameraUrl(ep.ipAddress, item.file.uri);
    if (!url.isValid())
        return fail(SyncItem::Outcome::Failed, QStringLiteral("no camera address"));
    HttpAccess transport;
    QString header = QStringLiteral("Accept: */*");
    if (offset > 0)
        header += QStringLiteral("\r\nRange: bytes=%1-").arg(offset);
    if (ep.session)
        header += QStringLiteral("\r\nCookie: Session=") + *ep.session;
    transport.SetRequestInfo(QString(QLatin1String("")), QStringLiteral("GET"), url, header);
    transport.SetTimeOut(m_options.stallTimeOut);
    transport.SetCancelFlag(cancel);
    transport.SetHttpReqUploadCallback(nullptr, nullptr, window, nullptr);
    const qint64 doneBefore = m_bytesDone;
    PartSink sink(fd.get(), offset, item.size, &transport, m_folder, m_options.freeSpace, cancel,
                  [&](qint64 fileBytes, qint64 total, qint64 received) {
                      m_bytesDone = doneBefore + received;
                      item.transferred = received;
                      if (m_stateDirty)
                          saveState();
                      if (!progress)
                          return;
                      m_progress.fileBytes = fileBytes;
                      m_progress.fileSize = total;
                      m_progress.bytesDone = m_bytesDone;
                      const double seconds = m_clock.nsecsElapsed() / 1e9;
                      m_progress.rate = seconds > 0 ? m_bytesDone / seconds : 0;
                      m_progress.secondsLeft = m_progress.rate > 0 && m_progress.bytesTotal >= m_bytesDone
                                                   ? (m_progress.bytesTotal - m_bytesDone) / m_progress.rate
                                                   : -1;
                      progress(m_progress);
                  });
    transport.SetResponseSink(&sink);
    Log::write(QStringLiteral("sync: get %1 from byte %2").arg(item.file.uri).arg(offset));
    const bool neverCancel = false;
    transport.loHttpSendRequest(QByteArray(), &neverCancel, &transport);

    auto dropEmptyPart = [&] {
        // An empty .part holds nothing of the file; any byte in it is kept
        // for the next run.
        struct stat now {};
        if (::fstat(fd.get(), &now) == 0 && now.st_size == 0) {
            ::unlink(encoded(part).constData());
            m_state.dropPartial(key);
        }
        saveState();
    };
    if (sink.refusal() == PartSink::Refusal::Cancelled || transport.lastOutcome() == HttpAccess::Outcome::Cancelled) {
        m_cancelled = true;
        fail(SyncItem::Outcome::Cancelled, QStringLiteral("cancelled"));
        return dropEmptyPart();
    }
    if (sink.refusal() != PartSink::Refusal::None) {
        fail(SyncItem::Outcome::Failed, sink.errorText());
        return dropEmptyPart();
    }
    if (!transport.lastTransferComplete()) {
        // Nothing at all came back: the camera is gone, and so is the rest of the run.
        if (!transport.ReqResponse) {
            m_cameraGone = true;
            if (auto* controller = CameraController::instance(); controller && !m_options.camera)
                controller->cameraUnreachable();
            fail(SyncItem::Outcome::Failed, QStringLiteral("the camera did not answer"));
        } else {
            fail(SyncItem::Outcome::Failed, transport.lastOutcome() == HttpAccess::Outcome::TimedOut
                                                ? QStringLiteral("the camera stopped sending")
                                                : QStringLiteral("the transfer did not complete"));
        }
        return dropEmptyPart();
    }
    if (!sink.finish()) {
        fail(SyncItem::Outcome::Failed, sink.errorText());
        return dropEmptyPart();
    }
    if (!sink.begun()) {
        // No body: a refusal without bytes (416 and the like), or an empty file.
        const int status = transport.ReqResponse ? transport.ReqResponse->statusCode : 0;
        if (status != 200 || item.size > 0) {
            fail(SyncItem::Outcome::Failed, QStringLiteral("the camera answered %1 without content").arg(status));
            return dropEmptyPart();
        }
    }
    struct stat now {};
    ::fstat(fd.get(), &now);
    // Whole means the listed size (or the size the reply gave); a body that
    // only ended with its connection proves nothing else.
    const qint64 expected = item.size >= 0 ? item.size : sink.total();
    if (expected >= 0 && now.st_size != expected) {
        // Cut short: what came stays in the .part for the next run.
        fail(SyncItem::Outcome::Failed, QStringLiteral("%1 of %2 bytes arrived; the next sync continues it")
                                            .arg(qint64(now.st_size))
                                            .arg(expected));
        return dropEmptyPart();
    }
    if (expected < 0 && transport.lastEndedAtClose())
        item.unconfirmed = true;
    if (item.size < 0)
        item.learnedSize = now.st_size;
    // On disk before it gets its name, so that a crash never leaves a short
    // file there. The flush runs beside the next file's download; the name
    // is given when it is over.
    finishFlushing();
    const int raw = fd.release();
    m_flushing.emplace(Flushing{index, raw, part,
                                std::async(std::launch::async, [raw] { return ::fdatasync(raw) == 0 ? 0 : errno; })});
}

void SyncEngine::finishFlushing()
{
    if (!m_flushing)
        return;
    Flushing f = std::move(*m_flushing);
    m_flushing.reset();
    const int error = f.done.get();
    ::close(f.fd);
    SyncItem& item = m_items[f.index];
    if (error != 0) {
        item.outcome = SyncItem::Outcome::Failed;
        item.error = QString::fromLocal8Bit(std::strerror(error));
        saveState();
        return;
    }
    placeFile(item, f.part);
}

SyncEngine::~SyncEngine() { finishFlushing(); }

bool SyncEngine::placeFile(SyncItem& item, const QString& part)
{
    const QDir dir(m_folder);
    const QString key = item.key(m_mac);
    const QString base = item.local;
    // Numbered names stay in the same day folder.
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    const QString within = slash < 0 ? QString() : base.left(slash + 1);
    QSet<QString> claimed;
    for (const SyncItem& other : std::as_const(m_items))
        if (&other != &item)
            claimed.insert(other.local);
    for (int n = 1; n < 1000; ++n) {
        const QString name =
            n == 1 ? base : numberedName(within + KorvexCameraAccess::localFileName(item.file.name), n);
        if (n > 1 && claimed.contains(name))
            continue;
        const int error = renameNoReplace(encoded(part), encoded(dir.filePath(name)));
        if (error == EEXIST) {
            // Taken since the plan (another sync of this folder): never over
            // it; when it is this file by name and size, ours is not needed.
            if (n == 1 && item.size >= 0 && fileSize(dir.filePath(name)) == item.size) {
                ::unlink(encoded(part).constData());
                m_state.markSynced(
                    {m_mac, item.file.uri, item.size, item.file.time, name, {}, item.learnedSize, false});
                item.outcome = SyncItem::Outcome::Done;
                saveState();
                return true;
            }
            continue;
        }
        if (error != 0) {
            item.outcome = SyncItem::Outcome::Failed;
            item.error =
                QStringLiteral("cannot put %1 in place: %2")
                    .arg(QDir::toNativeSeparators(dir.filePath(name)), QString::fromLocal8Bit(std::strerror(error)));
            saveState();
            return false;
        }
        // Its partial entry named the .part it came from.
        m_state.dropPartial(key);
        item.local = name;
        item.outcome = SyncItem::Outcome::Done;
        m_state.markSynced(
            {m_mac, item.file.uri, item.size, item.file.time, item.local, {}, item.learnedSize, item.unconfirmed});
        saveState();
        return true;
    }
    item.outcome = SyncItem::Outcome::Failed;
    item.error = QStringLiteral("no free name for %1").arg(base);
    saveState();
    return false;
}
