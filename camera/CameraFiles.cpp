// Listing the card's files, their thumbnails, and copying files to disk.
#include "CameraFiles.h"
#include "CameraController.h"
#include "FileDownloadSink.h"
#include "KorvexCameraAccess.h"

#include <Log.h>

#include <QIODevice>
#include <QSet>
#include <QStorageInfo>

namespace {
// Keeps a thumbnail's bytes: only of a 2xx reply and only up to a limit
// (announced or arriving); anything else is refused, which ends the transfer.
class LimitedBuffer final : public QIODevice {
public:
    // The device has to be open before the transfer, since QIODevice refuses writes to a closed
    // one. The transport is kept by pointer because its reply arrives later, so it must outlive
    // the buffer.
    LimitedBuffer(qint64 limit, const HttpAccess* transport) : m_limit(limit), m_transport(transport)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray data() const { return m_data; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        // Checked while nothing is stored, so no byte of an unwanted reply is kept. An announced
        // length over the limit is refused at once; a length that was not announced is caught by
        // the running total below.
        if (m_data.isEmpty()) {
            const std::optional<HttpResponse>& reply = m_transport->ReqResponse;
            if (!reply || reply->statusCode < 200 || reply->statusCode > 299 || reply->expectedContentLength > m_limit)
                return -1;
        }
        if (m_data.size() + len > m_limit)
            return -1;
        m_data.append(data, len);
        return len;
    }

private:
    qint64 m_limit;
    const HttpAccess* m_transport;
    QByteArray m_data;
};
}

// A variable and not a plain function, so that another measure of the free space can be put in its
// place.
CameraFiles::FreeSpace CameraFiles::freeSpace = [](const QString& folder) {
    return QStorageInfo(folder).bytesAvailable();
};

// Pages through the card and hands new records to onPage. Each page brings a fresh count; when it
// differs from the first count of the pass, the positions have shifted and the listing starts
// over, for at most kListPasses passes. A failed request ends the listing without another pass.
// complete is set only when the distinct records listed equal the count.
CameraFileListing CameraFiles::list(KorvexCameraAccess& access, bool videos,
                                    const std::function<bool(const QList<CameraFileRecord>& page)>& onPage,
                                    const std::function<void()>& onRestart)
{
    CameraFileListing out;
    auto key = [](const CameraFileRecord& r) { return r.name + QLatin1Char('\n') + r.uri; };
    // Lives across the passes. Without onRestart, a second pass hands over only records not given
    // before; with it the set is emptied and everything is handed over again.
    QSet<QString> given;   // name and URI of every record handed to onPage
    // The problem, error code and listed number start afresh in each pass, while pages and any run
    // on over all of them.
    for (int pass = 1; pass <= kListPasses; ++pass) {
        out.passes = pass;
        out.problem.clear();
        out.errorCode = 0;
        out.listed = 0;
        QSet<QString> seen;   // of this pass
        long start = 1;
        long firstCount = -1;
        bool changed = false;
        bool failed = false;
        for (;;) {
            QStringList names, uris, thumbs, dates, sizes, resolutions;
            long count = -1;   // stays so when the count request fails
            long pageResult = 1;
            const bool ok =
                videos
                    ? access.GetVideoList(names, uris, thumbs, dates, sizes, resolutions, start, &count, &pageResult)
                    : access.GetPhotoList(names, uris, thumbs, dates, sizes, resolutions, start, &count, &pageResult);
            if (count < 0) {
                // Only a failure of the very first count leaves the listing without one; after a
                // later failure the count already obtained stands.
                if (pass == 1 && start == 1)
                    out.counted = false;
                out.problem = QStringLiteral("the camera did not give its count");
                failed = true;
                break;
            }
            if (start == 1) {
                out.counted = true;
                firstCount = count;
                out.count = count;
            } else if (count != firstCount) {
                changed = true;   // made or deleted meanwhile: the pages have moved
                break;
            }
            // False with a count: there are no files of the kind.
            if (!ok)
                break;
            ++out.pages;
            out.any = true;
            if (pageResult != 1) {
                // Negative results are the camera's own error codes and are passed on; for other
                // failures the code is 0 and the text alone tells what happened.
                out.errorCode = pageResult < 0 ? pageResult : 0;
                out.problem =
                    pageResult < 0
                        ? QStringLiteral("the camera answered error %1 for the page from %2").arg(pageResult).arg(start)
                        : QStringLiteral("the page from %1 did not come").arg(start);
                failed = true;
                break;
            }
            QList<CameraFileRecord> page;
            QList<CameraFileRecord> fresh;
            page.reserve(names.size());
            for (qsizetype i = 0; i < names.size(); ++i) {
                CameraFileRecord r{names[i],       uris.value(i),  thumbs.value(i),
                                   dates.value(i), sizes.value(i), resolutions.value(i)};
                const QString k = key(r);
                // A repeat within the pass is neither handed over nor counted, so a camera that
                // lists one file twice comes out short of its count and the listing is not
                // complete.
                if (seen.contains(k))
                    continue;
                seen.insert(k);
                if (!given.contains(k)) {
                    given.insert(k);
                    fresh.append(r);
                }
                page.append(std::move(r));
            }
            // A page that adds nothing (empty, or only records given before)
            // ends the listing: its successor would be no different.
            if (page.isEmpty()) {
                out.problem = QStringLiteral("the page from %1 listed nothing new").arg(start);
                failed = true;
                break;
            }
            out.listed += long(page.size());
            // A page with nothing fresh is counted but not handed over. When onPage returns false
            // the whole listing ends here, with no further pass.
            if (onPage && !fresh.isEmpty() && !onPage(fresh)) {
                out.stopped = true;
                out.problem = QStringLiteral("stopped");
                return out;
            }
            // Advances by every name received, repeats included, because the positions are the
            // camera's. With 8 files the first page brings 1 to 6, start 7 asks for 7 to 8, and
            // start 9 lies past the count.
            start += static_cast<long>(names.size());
            if (start > count)
                break;
        }
        if (changed && pass < kListPasses) {
            Log::f("List: the card changed while it was listed (pass %d); listing again", pass);
            if (onRestart) {
                onRestart();
                given.clear();
            }
            continue;
        }
        if (changed) {
            out.problem = QStringLiteral("the card kept changing while it was listed");
            return out;
        }
        if (failed)
            return out;
        // A card without files of the kind is complete too: 0 listed of 0.
        out.complete = out.listed == out.count;
        if (!out.complete)
            out.problem = QStringLiteral("the camera listed %1 of %2").arg(out.listed).arg(out.count);
        return out;
    }
    return out;
}

QString CameraFiles::incompleteText(const CameraFileListing& listing, bool videos)
{
    // The last two texts go in with one arg call, so a percent sign in the problem text is not
    // taken for a place marker.
    return QStringLiteral("the camera's list stopped at %1 of %2 %3: %4; nothing was decided about the rest")
        .arg(listing.listed)
        .arg(listing.count)
        .arg(videos ? QStringLiteral("videos") : QStringLiteral("photos"),
             listing.problem.isEmpty() ? QStringLiteral("it is not complete") : listing.problem);
}

// Fetches one thumbnail and waits for it. The bytes are returned only when the transfer ended
// whole with a 2xx status; a cancel, a time-out or a refusal by the buffer gives nullopt.
std::optional<QByteArray> CameraFiles::fetchThumbnail(const QString& address, const QString& path,
                                                      const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load())
        return std::nullopt;
    const QUrl url = KorvexCameraAccess::cameraUrl(address, path);
    if (!url.isValid())
        return std::nullopt;
    HttpAccess transport;
    // No header fields of ours: no session cookie.
    transport.SetRequestInfo(QString(QLatin1String("")), QStringLiteral("GET"), url, QString(QLatin1String("")));
    // Neither a silent camera nor one that trickles for ever holds it longer.
    transport.SetTimeOut(kThumbnailTimeOut);
    transport.SetTotalTimeOut(kThumbnailTimeOut);
    transport.SetCancelFlag(cancel);
    LimitedBuffer buffer(kThumbnailMaxBytes, &transport);
    transport.SetResponseSink(&buffer);
    // The caller's cancel flag is already with the transport; this one only fills the call's own
    // parameter and stays down.
    const bool neverCancel = false;
    transport.loHttpSendRequest(QByteArray(), &neverCancel, &transport);
    const int status = transport.ReqResponse ? transport.ReqResponse->statusCode : 0;
    if (!transport.lastTransferComplete() || status < 200 || status > 299)
        return std::nullopt;
    // A 2xx reply without a body can give an empty array here, so a result is not yet a picture;
    // isDataValid tests for that.
    return buffer.data();
}

// Tests for a whole JPEG by its start marker FF D8 and its end marker FF D9, which a picture cut
// short lacks. The size test comes first and also keeps the four indices within the data.
bool CameraFiles::isDataValid(const QByteArray& data)
{
    return data.size() >= 2000 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[data.size() - 2]) == 0xFF &&
           static_cast<unsigned char>(data[data.size() - 1]) == 0xD9;
}

// Copies one file from the current camera to target and waits for it. The address and session are
// taken once at the start. The outcome is then sorted in a fixed order: the sink's refusal, a
// cancel, a broken transfer, and last the commit.
CameraFiles::SaveResult CameraFiles::save(const QString& uri, const QString& target, const Progress& progress,
                                          const std::atomic<bool>* cancel, ModalPanel* window, QString* error,
                                          qint64 expectedSize)
{
    // The failing exits go through here, so that the caller's message and the log say the same.
    auto fail = [error, &uri](SaveResult r, const QString& words) {
        if (error)
            *error = words;
        Log::write(QStringLiteral("save %1: %2").arg(uri, words));
        return r;
    };
    if (cancel && cancel->load())
        return fail(SaveResult::Cancelled, QStringLiteral("cancelled"));
    const NuvolanCamera::Endpoint ep = KorvexCameraAccess::currentEndpoint();
    const QUrl url = KorvexCameraAccess::cameraUrl(ep.ipAddress, uri);
    if (!url.isValid())
        return fail(SaveResult::Failed, QStringLiteral("no camera address"));

    HttpAccess transport;
    QString header = QStringLiteral("Accept: */*");
    if (ep.session)
        header += QStringLiteral("\r\nCookie: Session=") + *ep.session;
    transport.SetRequestInfo(QString(QLatin1String("")), QStringLiteral("GET"), url, header);
    // Unlike a thumbnail, a save gets no total limit: a long video may take its time as long as
    // the camera keeps sending.
    transport.SetTimeOut(kSaveTimeOut);
    transport.SetCancelFlag(cancel);
    transport.SetHttpReqUploadCallback(nullptr, nullptr, window, nullptr);
    FileDownloadSink sink(target, &transport, progress, cancel, expectedSize);
    transport.SetResponseSink(&sink);
    Log::write(QStringLiteral("Get file: %1").arg(uri));
    const bool neverCancel = false;
    transport.loHttpSendRequest(QByteArray(), &neverCancel, &transport);

    // Asked first because a refusal also ends the transfer early; further down it would pass for a
    // camera that stopped answering. No default branch, so a compiler can warn when a new kind of
    // refusal is not handled.
    switch (sink.refusal()) {
    case FileDownloadSink::Refusal::None:
        break;
    case FileDownloadSink::Refusal::NoSpace:
        return fail(SaveResult::NoSpace, sink.errorText());
    case FileDownloadSink::Refusal::Cancelled:
        return fail(SaveResult::Cancelled, sink.errorText());
    case FileDownloadSink::Refusal::Status:
    case FileDownloadSink::Refusal::Write:
    case FileDownloadSink::Refusal::Size:
    case FileDownloadSink::Refusal::ErrorDocument:
        return fail(SaveResult::Failed, sink.errorText());
    }
    // Raised flag, or the window closed: both are the user's cancel.
    if (transport.lastOutcome() == HttpAccess::Outcome::Cancelled)
        return fail(SaveResult::Cancelled, QStringLiteral("cancelled"));
    // Cancels have been sorted out by now, so the controller hears of an unreachable camera only
    // when the transfer itself broke off.
    if (!transport.lastTransferComplete()) {
        if (auto* controller = CameraController::instance())
            controller->cameraUnreachable();
        return fail(SaveResult::Failed, transport.lastOutcome() == HttpAccess::Outcome::TimedOut
                                            ? QStringLiteral("the camera stopped sending")
                                            : QStringLiteral("the transfer did not complete"));
    }
    if (!sink.commit(transport.ReqResponse, transport.lastEndedAtClose()))
        return fail(SaveResult::Failed, sink.errorText());
    if (sink.unconfirmed()) {
        // The file is in place, yet *error is filled: callers have to go by the result and not by
        // whether there is a text.
        if (error)
            *error = QStringLiteral("size not confirmed by the camera");
        Log::write(QStringLiteral("save %1: size not confirmed by the camera").arg(uri));
        return SaveResult::SavedUnconfirmed;
    }
    return SaveResult::Saved;
}
