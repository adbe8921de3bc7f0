// Listing the card's files, their thumbnails, and copying files to disk.
#include "CameraFiles.h"
#include "KorvexCameraAccess.h"

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QWidget>

#include <cstdio>

namespace {
// Counts what arrives and refuses more than a limit: the transfer then fails.
class LimitedBuffer final : public QIODevice {
public:
    explicit LimitedBuffer(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    QByteArray data() const { return m_data; }
    bool overflowed() const { return m_overflow; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_data.size() + len > m_limit) {
            m_overflow = true;
            return -1;
        }
        m_data.append(data, len);
        return len;
    }

private:
    qint64 m_limit;
    QByteArray m_data;
    bool m_overflow = false;
};

// Passes the body to a file and reports progress.
class ProgressSink final : public QIODevice {
public:
    ProgressSink(QIODevice* target, const CameraFiles::Progress& progress, const HttpAccess* transport)
        : m_target(target), m_progress(progress), m_transport(transport)
    {
        open(QIODevice::WriteOnly);
    }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 n = m_target->write(data, len);
        if (n > 0)
            m_written += n;
        if (m_progress)
            m_progress(m_written, m_transport->TotalReceiveSize > 0 ? m_transport->TotalReceiveSize : -1);
        return n;
    }

private:
    QIODevice* m_target;
    const CameraFiles::Progress& m_progress;
    const HttpAccess* m_transport;
    qint64 m_written = 0;
};
}

CameraFileListing CameraFiles::list(KorvexCameraAccess& access, bool videos,
                                    const std::function<bool(const QList<CameraFileRecord>& page)>& onPage)
{
    CameraFileListing out;
    long start = 1;
    for (;;) {
        QStringList names, uris, thumbs, dates, sizes, resolutions;
        long count = 0;
        ++out.pages;
        const bool ok = videos ? access.GetVideoList(names, uris, thumbs, dates, sizes, resolutions, start, &count)
                               : access.GetPhotoList(names, uris, thumbs, dates, sizes, resolutions, start, &count);
        if (!ok) {
            if (start == 1)
                return out;   // no count, or no files of the kind
            break;
        }
        out.any = true;
        out.count = count;
        if (names.isEmpty())
            break;   // a page that adds nothing ends the listing
        QList<CameraFileRecord> page;
        page.reserve(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            page.append(
                {names[i], uris.value(i), thumbs.value(i), dates.value(i), sizes.value(i), resolutions.value(i)});
        if (onPage && !onPage(page)) {
            out.stopped = true;
            break;
        }
        start += static_cast<long>(names.size());
        if (start > count)
            break;
    }
    return out;
}

std::optional<QByteArray> CameraFiles::fetchThumbnail(const QString& address, const QString& path,
                                                      const std::atomic<bool>* cancel)
{
    const QUrl url = KorvexCameraAccess::cameraUrl(address, path);
    if (!url.isValid() || address.isEmpty())
        return std::nullopt;
    HttpAccess transport;
    transport.SetRequestInfo(QString(QLatin1String("")), QStringLiteral("GET"), url, QString(QLatin1String("")));
    transport.SetTimeOut(kThumbnailTimeOut);
    transport.SetCancelFlag(cancel);
    LimitedBuffer buffer(kThumbnailMaxBytes);
    transport.SetResponseSink(&buffer);
    const bool neverCancel = false;
    const int result = transport.loHttpSendRequest(QByteArray(), &neverCancel, &transport);
    const int status = transport.ReqResponse ? transport.ReqResponse->statusCode : 0;
    if (result != WWW_SUCCESS || buffer.overflowed() || !transport.lastTransferComplete() || status < 200 ||
        status > 299)
        return std::nullopt;
    return buffer.data();
}

bool CameraFiles::isDataValid(const QByteArray& data)
{
    return data.size() >= 2000 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[data.size() - 2]) == 0xFF &&
           static_cast<unsigned char>(data[data.size() - 1]) == 0xD9;
}

CameraFiles::SaveResult CameraFiles::save(const QString& uri, const QString& target, const Progress& progress,
                                          const std::atomic<bool>* cancel, QWidget* window, QString* error)
{
    auto fail = [error](SaveResult r, const QString& words) {
        if (error)
            *error = words;
        Log::write(QStringLiteral("save: %1").arg(words));
        return r;
    };
    const NuvolanCamera::Endpoint ep = KorvexCameraAccess::currentEndpoint();
    const QUrl url = KorvexCameraAccess::cameraUrl(ep.ipAddress, uri);
    if (!url.isValid())
        return fail(SaveResult::Failed, QStringLiteral("no address for %1").arg(uri));

    const QFileInfo info(target);
    // Beside the target, so that the rename that replaces it stays on one file system.
    QTemporaryFile temp(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
    if (!temp.open())
        return fail(SaveResult::Failed, QStringLiteral("cannot write in %1").arg(info.absolutePath()));

    HttpAccess transport;
    QString header = QStringLiteral("Accept: */*");
    if (ep.session)
        header += QStringLiteral("\r\nCookie: Session=") + *ep.session;
    transport.SetRequestInfo(QString(QLatin1String("")), QStringLiteral("GET"), url, header);
    transport.SetTimeOut(10.0);
    transport.SetCancelFlag(cancel);
    transport.SetHttpReqUploadCallback(nullptr, nullptr, window, nullptr);
    ProgressSink sink(&temp, progress, &transport);
    transport.SetResponseSink(&sink);
    Log::write(QStringLiteral("Get file: %1").arg(uri));
    const bool neverCancel = false;
    const int result = transport.loHttpSendRequest(QByteArray(), &neverCancel, &transport);
    const int status = transport.ReqResponse ? transport.ReqResponse->statusCode : 0;
    if (transport.lastOutcome() == HttpAccess::Outcome::Cancelled && cancel && cancel->load())
        return fail(SaveResult::Cancelled, QStringLiteral("%1 cancelled").arg(uri));
    if (result != WWW_SUCCESS || !transport.lastTransferComplete() || status < 200 || status > 299)
        return fail(SaveResult::Failed, status && (status < 200 || status > 299)
                                            ? QStringLiteral("the camera answered %1 for %2").arg(status).arg(uri)
                                            : QStringLiteral("the transfer of %1 did not complete").arg(uri));
    if (!temp.flush())
        return fail(SaveResult::Failed, QStringLiteral("cannot write %1").arg(target));
    // rename(2) replaces the target itself, also when it is a symbolic link.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(SaveResult::Failed, QStringLiteral("cannot replace %1").arg(target));
    temp.setAutoRemove(false);
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
    return SaveResult::Saved;
}
