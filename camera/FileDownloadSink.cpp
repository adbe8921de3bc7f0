#include "FileDownloadSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
// The process's umask, read without changing it (umask(2) alone would, for a
// moment, for every thread).
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    }
    return 022;
}
}   // namespace

FileDownloadSink::FileDownloadSink(const QString& target, const HttpAccess* transport, CameraFiles::Progress progress,
                                   const std::atomic<bool>* cancel, qint64 expectedSize)
    : m_target(target), m_transport(transport), m_progress(std::move(progress)), m_cancel(cancel),
      m_expected(expectedSize)
{
    open(QIODevice::WriteOnly);
}

// The temporary file (when there is one) is removed with it.
FileDownloadSink::~FileDownloadSink() = default;

bool FileDownloadSink::refuse(Refusal why, const QString& words)
{
    m_refusal = why;
    m_error = words;
    m_file.reset();
    return false;
}

bool FileDownloadSink::begin(const std::optional<HttpResponse>& reply)
{
    const int status = reply ? reply->statusCode : 0;
    if (status < 200 || status > 299)
        return refuse(Refusal::Status, QStringLiteral("the camera answered %1").arg(status));
    const QFileInfo info(m_target);
    const QString folder = info.absolutePath();
    m_total = reply->expectedContentLength;
    if (m_expected >= 0 && m_total >= 0 && m_total != m_expected)
        return refuse(Refusal::Size,
                      QStringLiteral("the camera sends %1 bytes, its list said %2").arg(m_total).arg(m_expected));
    if (m_total < 0)
        m_total = m_expected;
    if (m_total > 0) {
        const qint64 free = CameraFiles::freeSpace(folder);
        if (free >= 0 && m_total > free)
            return refuse(Refusal::NoSpace, QStringLiteral("%1 bytes do not fit into the %2 bytes free in %3")
                                                .arg(m_total)
                                                .arg(free)
                                                .arg(QDir::toNativeSeparators(folder)));
    }
    // Beside the target, so that the rename that replaces it stays on one
    // file system; a leading dot hides it while it grows.
    m_file = std::make_unique<QTemporaryFile>(
        QDir(folder).filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName().left(200))));
    if (!m_file->open())
        return refuse(
            Refusal::Write,
            QStringLiteral("cannot write in %1: %2").arg(QDir::toNativeSeparators(folder), m_file->errorString()));
    return true;
}

qint64 FileDownloadSink::writeData(const char* data, qint64 len)
{
    if (m_refusal != Refusal::None)
        return -1;
    if (m_cancel && m_cancel->load()) {
        refuse(Refusal::Cancelled, QStringLiteral("cancelled"));
        return -1;
    }
    if (m_arrived == 0) {
        // The reply's status and length decide before anything is held.
        const std::optional<HttpResponse> reply = m_transport ? m_transport->ReqResponse : std::nullopt;
        const int status = reply ? reply->statusCode : 0;
        if (status < 200 || status > 299) {
            refuse(Refusal::Status, QStringLiteral("the camera answered %1").arg(status));
            return -1;
        }
        if (m_expected >= 0 && reply->expectedContentLength >= 0 && reply->expectedContentLength != m_expected) {
            refuse(Refusal::Size, QStringLiteral("the camera sends %1 bytes, its list said %2")
                                      .arg(reply->expectedContentLength)
                                      .arg(m_expected));
            return -1;
        }
    }
    m_arrived += len;
    if (m_expected >= 0 && m_arrived > m_expected) {
        refuse(Refusal::Size, QStringLiteral("the camera sends more than the %1 bytes its list said").arg(m_expected));
        return -1;
    }
    const QByteArray out = m_start.feed(data, len);
    if (m_start.isErrorDocument()) {
        refuse(Refusal::ErrorDocument, m_start.errorText());
        return -1;
    }
    if (!writeOut(out))
        return -1;
    return len;
}

bool FileDownloadSink::writeOut(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    if (!m_file && !begin(m_transport ? m_transport->ReqResponse : std::nullopt))
        return false;
    if (m_file->write(bytes) != bytes.size())
        return refuse(
            Refusal::Write,
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(m_target), m_file->errorString()));
    m_written += bytes.size();
    if (m_progress)
        m_progress(m_written, m_total > 0 ? m_total : -1);
    return true;
}

bool FileDownloadSink::commit(const std::optional<HttpResponse>& reply, bool endedAtClose)
{
    if (m_refusal != Refusal::None)
        return false;
    // What was held back to tell a file from an error document.
    const QByteArray rest = m_start.finish();
    if (m_start.isErrorDocument())
        return refuse(Refusal::ErrorDocument, m_start.errorText());
    if (!writeOut(rest))
        return false;
    // A camera file is never empty: an empty reply keeps what is there.
    if (!m_file)
        return refuse(Refusal::Status,
                      QStringLiteral("the camera sent no bytes for %1").arg(QDir::toNativeSeparators(m_target)));
    // Whole means every byte the list (or else the reply) announced; a body
    // that only ended with its connection may have been cut anywhere.
    const qint64 announced = reply ? reply->expectedContentLength : -1;
    const qint64 whole = m_expected >= 0 ? m_expected : announced;
    if (whole >= 0 && m_written != whole)
        return refuse(Refusal::Size, QStringLiteral("%1 bytes arrived, the file has %2").arg(m_written).arg(whole));
    m_unconfirmed = whole < 0 && endedAtClose;
    if (!m_file->flush())
        return refuse(
            Refusal::Write,
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(m_target), m_file->errorString()));
    // fileName() gives a file that the system made without a name its name.
    const QString temp = m_file->fileName();
    // A new file as the user's umask makes it (the temporary file starts
    // private): a private umask keeps the photo private.
    ::fchmod(m_file->handle(), 0666 & ~processUmask());
    // rename(2) replaces the target itself, also when it is a symbolic link.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int error = errno;
        return refuse(Refusal::Write,
                      QStringLiteral("cannot replace %1: %2")
                          .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(error))));
    }
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}
