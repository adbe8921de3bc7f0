// File counts, lists, transfers and deletion.
#include "FileDownloadSink.h"
#include "KorvexCameraAccessPrivate.h"

#include <Log.h>

namespace {
const QString kAcceptAll = QStringLiteral("Accept: */*\r\n");
}

// Asks once and takes up to three numbers out of the same reply. A null pointer skips its number.
// On failure none of them is written, so a caller can preset a value and see afterwards whether an
// answer came.
bool KorvexCameraAccess::GetFileNumbers(long* videos, long* photos, bool* changed)
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/TotalFileNumber"), QStringLiteral(""), QStringLiteral("GET"),
                                    kAcceptAll, true);
    if (reply.result != 1)
        return false;
    const QString text = reply.text();
    Log::write(QStringLiteral("GetFileNumbers retstr:%1").arg(text));
    if (videos)
        *videos = GetLongWithTag(text, QStringLiteral("TotalVideo"));
    if (photos)
        *photos = GetLongWithTag(text, QStringLiteral("TotalPhoto"));
    if (changed)
        *changed = GetLongWithTag(text, QStringLiteral("FileChanged")) != 0;
    return true;
}

bool KorvexCameraAccess::GetFileNumbers(long* videos, long* photos) { return GetFileNumbers(videos, photos, nullptr); }

// The callback form: the numbers go to finish, and a failure goes to failed. A null camera means
// the current endpoint; otherwise the record's own address and session are used.
HttpRequest KorvexCameraAccess::GetFileNumbers(const std::shared_ptr<NuvolanCamera>& camera,
                                               std::function<void(long, long, bool)> finish,
                                               std::function<void()> failed)
{
    const std::optional<NuvolanCamera::Endpoint> ep =
        camera ? recordEndpoint(camera, "GetFileNumbers") : std::optional(currentEndpoint());
    // A record without a usable endpoint is reported through failed as well, so the caller has one
    // failure path to handle.
    if (!ep)
        return HttpClient::failed(QStringLiteral("no camera address"), [failed](const QString&) {
            if (failed)
                failed();
        });
    HttpClient::Headers headers;
    if (ep->session)
        headers.append({QByteArrayLiteral("Cookie"), QStringLiteral("Session=%1").arg(*ep->session).toUtf8()});
    return HttpClient::get(
        cameraUrl(ep->ipAddress, QStringLiteral("/CGI/TotalFileNumber")), headers, 3.0,
        [finish](const QByteArray& body, int, const HttpClient::Headers&) {
            const QString text = QString::fromUtf8(body);
            Log::write(QStringLiteral("GetFileNumbers retstr:%1").arg(text));
            if (finish)
                finish(GetLongWithTag(text, QStringLiteral("TotalVideo")),
                       GetLongWithTag(text, QStringLiteral("TotalPhoto")),
                       GetLongWithTag(text, QStringLiteral("FileChanged")) != 0);
        },
        [failed](const QString&) {
            if (failed)
                failed();
        });
}

// Fetches one page of at most six entries. The return value and the outputs have to be read
// together: false with *countOut untouched means the count failed, false with 0 means there are no
// files of the kind, and true with *pageResult other than 1 means the count came but the page did
// not, leaving the lists empty.
bool KorvexCameraAccess::GetList(const QString& path, bool videos, QStringList& names, QStringList& FileUri,
                                 QStringList& Thumbnail, QStringList& Dates, QStringList& Sizes,
                                 QStringList& Resolutions, long start, long* countOut, long* pageResult)
{
    names.clear();
    FileUri.clear();
    Thumbnail.clear();
    Dates.clear();
    Sizes.clear();
    Resolutions.clear();

    long count = 0;
    // The count is asked again for each page, which is how CameraFiles::list notices that the card
    // changed between two pages.
    if (!GetFileNumbers(videos ? &count : nullptr, videos ? nullptr : &count))
        return false;
    if (countOut)
        *countOut = count;
    if (count == 0)
        return false;
    totalCount = count;
    // Positions start at 1 and the end is capped at the count: with 20 files, start 1 asks for 1
    // to 6 and start 19 for 19 to 20.
    const long end = start + 5 < count ? start + 5 : count;
    const Reply reply = sendCommand(path, QStringLiteral("start=%1&end=%2").arg(start).arg(end), QStringLiteral("GET"),
                                    QString(), true);
    if (pageResult)
        *pageResult = reply.result;
    if (reply.result != 1)
        return true;

    parseFileList(reply.text(), names, FileUri, Thumbnail, Dates, Sizes, Resolutions);
    return true;
}

// Walks the reply entry by entry, a Name opening each one. Every entry appends one value to each
// of the six lists, even for a tag it lacks, so that one index means the same file in all of them.
// The lists are not cleared here; GetList does that first.
void KorvexCameraAccess::parseFileList(const QString& text, QStringList& names, QStringList& FileUri,
                                       QStringList& Thumbnail, QStringList& Dates, QStringList& Sizes,
                                       QStringList& Resolutions)
{
    // The tags after Name are searched in this order, each from the end of the one found before,
    // so the table has to follow the order in the reply: a Time standing before Size would be
    // missed. The indices also match the appends at the end of the loop.
    static const QString kTags[] = {QStringLiteral("Name"),      QStringLiteral("Size"), QStringLiteral("Resolution"),
                                    QStringLiteral("Thumbnail"), QStringLiteral("URI"),  QStringLiteral("Time")};
    qsizetype pos = 0;
    for (;;) {
        QString values[6];
        qsizetype last = 0;
        values[0] = GetStringWithTag(text, QStringLiteral("Name"), pos, &last);
        if (values[0].isEmpty())
            break;
        pos = last;
        // The other tags are read only up to the next entry's name, so that a
        // tag missing in one entry is not taken from the next one.
        // Read in place: copying the entry (or the rest of the reply) for
        // every entry made a long list take quadratic time.
        const qsizetype next = text.indexOf(QLatin1String("<Name>"), pos);
        // The view is cut only at its end, so pos and last remain offsets into the whole reply.
        const QStringView entry = QStringView(text).left(next < 0 ? text.size() : next);
        for (int i = 1; i < 6; ++i) {
            last = 0;
            values[i] = stringWithTag(entry, kTags[i], pos, &last);
            // A missing tag reports 0: keep the position so the reading
            // never falls back to the start of the reply.
            if (last > 0)
                pos = last;
        }
        names.append(values[0]);
        Sizes.append(values[1]);
        Resolutions.append(values[2]);
        Thumbnail.append(values[3]);
        FileUri.append(values[4]);
        Dates.append(values[5]);
    }
}

bool KorvexCameraAccess::GetVideoList(QStringList& names, QStringList& FileUri, QStringList& Thumbnail,
                                      QStringList& Dates, QStringList& Sizes, QStringList& Resolutions, long start,
                                      long* count, long* pageResult)
{
    return GetList(QStringLiteral("/CGI/VideoList"), true, names, FileUri, Thumbnail, Dates, Sizes, Resolutions, start,
                   count, pageResult);
}

bool KorvexCameraAccess::GetPhotoList(QStringList& names, QStringList& FileUri, QStringList& Thumbnail,
                                      QStringList& Dates, QStringList& Sizes, QStringList& Resolutions, long start,
                                      long* count, long* pageResult)
{
    return GetList(QStringLiteral("/CGI/PhotoList"), false, names, FileUri, Thumbnail, Dates, Sizes, Resolutions, start,
                   count, pageResult);
}

// The reply is held in memory, hence the kMaxContentBytes limit passed along; SaveContentTo writes
// to a file instead.
std::optional<QByteArray> KorvexCameraAccess::GetContentFromPath(const QString& path)
{
    Log::write(QStringLiteral("Get file: %1").arg(path));
    const Reply reply =
        sendCommand(path, QStringLiteral(""), QStringLiteral("GET"), kAcceptAll, true, nullptr, kMaxContentBytes);
    if (reply.result != 1)
        return std::nullopt;
    return reply.body;
}

// Returns true only after the commit: the command's result, the completeness of the transfer and
// the file sink each have a say, and the early return leaves the file uncommitted.
bool KorvexCameraAccess::SaveContentTo(const QString& path, const QString& target)
{
    Log::write(QStringLiteral("Get file: %1").arg(path));
    // The same safe write as CameraFiles::save: a temporary file beside the
    // target that replaces it only when a 2xx reply arrived whole.
    FileDownloadSink file(target, this);
    PrefixSink sink(&file);
    const Reply reply = sendCommand(path, QStringLiteral(""), QStringLiteral("GET"), kAcceptAll, true, &sink);
    // Logged here because the return just below gives no reason of its own.
    if (file.refusal() != FileDownloadSink::Refusal::None)
        Log::write(QStringLiteral("save %1: %2").arg(path, file.errorText()));
    if (reply.result != 1 || !reply.complete)
        return false;
    if (!file.commit(reply.response, lastEndedAtClose())) {
        Log::write(QStringLiteral("save %1: %2").arg(path, file.errorText()));
        return false;
    }
    return true;
}

// All the URIs go into one request, a File element for each, so there is a single answer for the
// whole batch and no word on which file failed.
bool KorvexCameraAccess::DeleteFiles(const QList<QVariantMap>& items)
{
    QString body = QStringLiteral("<RemoteControl><Action>DELETE</Action>");
    for (const QVariantMap& item : items)
        body += QStringLiteral("<File>%1</File>").arg(item.value(QStringLiteral("URI")).toString());
    body += QStringLiteral("</RemoteControl>");
    return confirmAction(body, QStringLiteral("DELETE"));
}

bool KorvexCameraAccess::DeleteFile(const QString& path)
{
    return confirmAction(
        QStringLiteral("<RemoteControl><Action>DELETE</Action><File>%1</File></RemoteControl>").arg(path),
        QStringLiteral("DELETE"));
}

// Posts a remote-control document. An accepted request is not enough: the reply's Action must
// contain word, and a missing or different Action counts as failure.
bool KorvexCameraAccess::confirmAction(const QString& body, const QString& word)
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/RemoteControl"), body, QStringLiteral("POST"),
                                    QString(QLatin1String("")), true);
    if (reply.result != 1)
        return false;
    const QString actionText = GetStringWithTag(reply.text(), QStringLiteral("Action"), 0);
    return !actionText.isEmpty() && actionText.contains(word);
}

// False means either that nothing changed or that the request failed; GetFileNumbers tells the two
// apart.
bool KorvexCameraAccess::GetFileChanged()
{
    bool changed = false;
    if (!GetFileNumbers(nullptr, nullptr, &changed))
        return false;
    return changed;
}

bool KorvexCameraAccess::GetVideoResolutions(QStringList& list)
{
    list.clear();
    const Reply reply =
        sendCommand(QStringLiteral("/CameraVideoRList"), QStringLiteral(""), QStringLiteral("GET"), QString(), true);
    if (reply.result != 1)
        return false;
    const QString text = reply.text();
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype last = 0;
        const QString value = GetStringWithTag(text, QStringLiteral("String"), pos, &last);
        // When no further String is found, last does not get past pos and the loop ends; without
        // this test pos would stand still for ever. Testing the position and not the value lets an
        // empty element through without cutting the list short.
        if (last <= pos)
            break;
        list.append(value);
        pos = last;
    }
    return true;
}

// Turns a name given by the camera into a bare local file name, or returns an empty string when it
// is refused, which callers have to check. Folders are cut off at either kind of separator:
// "DCIM/100/IMG_0001.JPG" and "..\IMG_0001.JPG" both give "IMG_0001.JPG".
QString KorvexCameraAccess::localFileName(const QString& cameraName)
{
    // A NUL would end the name early in system calls that take C strings, so the file made would
    // not bear the name checked here.
    if (cameraName.contains(QChar(0)))
        return QString();
    QString name = cameraName;
    const qsizetype slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // A name ending in a separator leaves nothing after the cut, and the dot names stand for
    // folders.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // Refused rather than mapped: a leading dot would hide the file or plant
    // one the shell reads (".bash_aliases" in the home folder) and would
    // clash with the sync's own ".telmaron-sync.json"; control characters
    // act on a terminal that lists the folder. A camera names its files
    // "IMG_0001.JPG"; anything else is not a camera file worth a name.
    if (name.startsWith(QLatin1Char('.')))
        return QString();
    for (QChar c : name) {
        // Covers the controls below 0x20, DEL and the range 0x80 to 0x9f; characters from 0xa0 up,
        // such as accented letters, pass.
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return QString();
    }
    return name;
}
