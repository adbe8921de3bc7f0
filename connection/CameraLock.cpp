/*
 * Lets one process at a time hold the camera connection through an exclusive flock on a small
 * file. tryLock() takes the lock and writes process id and purpose into the file, unlock() empties
 * and releases it, and holder() probes the lock and reads that text.
 */
#include "CameraLock.h"
#include "Log.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kAutoSyncPrefix = QStringLiteral("autosync ");

// Opened without following a link; only a plain file of ours is used.
int openLockFile(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Checked on the open descriptor, not on the path, so the file examined is the file used.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}

QString CameraLock::Holder::autoSyncSsid() const
{
    // "autosync QLT-Beach" gives "QLT-Beach"; "window" gives an empty string.
    return what.startsWith(kAutoSyncPrefix) ? what.mid(kAutoSyncPrefix.size()) : QString();
}

QString CameraLock::defaultPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(dir).filePath(QStringLiteral("telmaron-camera.lock"));
}

CameraLock::CameraLock(QString path) : m_path(std::move(path)) {}

CameraLock::~CameraLock() { unlock(); }

bool CameraLock::tryLock(const QString& what)
{
    // Already held by this object: the text written by the first call stays, whatever is passed
    // now.
    if (m_fd >= 0)
        return true;
    const int fd = openLockFile(m_path, O_RDWR | O_CREAT);
    m_unavailable = fd < 0;
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Written only once the lock is held, so a refused attempt leaves the real holder's text
    // alone.
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + what.toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
        // Held all the same; the holder is just not named.
    }
    m_fd = fd;
    return true;
}

void CameraLock::unlock()
{
    if (m_fd < 0)
        return;
    // Emptied first: a reader never names a holder that has gone (a failure
    // leaves a name that holder() checks against a live process anyway).
    if (::ftruncate(m_fd, 0) != 0)
        Log::f("CameraLock: cannot empty the lock file: %s", std::strerror(errno));
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::optional<CameraLock::Holder> CameraLock::holder(const QString& path)
{
    const int fd = openLockFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    // A shared lock is granted only while nobody holds the exclusive one, so success means there
    // is no holder.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return std::nullopt;
    }
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    Holder h;
    // "4321\nwindow\n" gives pid 4321 and "window"; an empty or unreadable file gives pid 0 and no
    // text.
    const QList<QByteArray> lines = QByteArray(buffer, int(qMax<ssize_t>(0, n))).split('\n');
    h.pid = lines.value(0).toLongLong();
    h.what = QString::fromUtf8(lines.value(1));
    return h;
}
