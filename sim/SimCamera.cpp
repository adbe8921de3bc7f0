/*
 * Simulates a Wi-Fi camera's HTTP side: respond runs a matching hook and then dispatch, which
 * answers pictures and files first, applies injected error codes, handles login, checks session
 * and battery, and hands the rest to one handler per command. All of the camera's data sits in
 * State behind m_mutex; methods ending in Locked, and takeCode, expect the caller to hold it.
 * Calls into the host and into hooks are made with the mutex released. File contents are not
 * stored but made again from each file's seed, so listing, serving and contentOf agree.
 */
#include "SimCamera.h"
#include "SimCameraHost.h"
#include "SimCloudDocument.h"
#include "SimImages.h"
#include "SimTags.h"
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>

namespace {
// The modes that settingsWrite accepts; any other value has the whole setup request refused.
// ENDLESS_REC also sets Loop in the status, and HIGH_SPEED blocks the digital zoom.
const QStringList kVideoModes = {"VIDEO",         "ENDLESS_REC", "VIDEO_TIME_LAPSE",
                                 "VIDEO_EFFECTS", "VIDEO_PHOTO", "HIGH_SPEED"};
const QStringList kPhotoModes = {"PHOTO", "BURST", "PHOTO_TIME_LAPSE"};
// Reported by videoResolutions and handed out in turn by addSampleFiles.
const QStringList kResolutions = {"FHD60", "FHD30", "HD120", "HD60", "WVGA240"};
// 16 GiB, which status reports as 16384 MiB when the card is empty.
constexpr qint64 kCardBytes = 16LL * 1024 * 1024 * 1024;
// Ties time to space: it sets the size of a finished recording, the space a running one takes up
// and the RemainingTime of the status. An empty card gives 16384 / 2 = 8192 seconds.
constexpr qint64 kVideoBytesPerSecond = 2 * 1024 * 1024;

QByteArray num(qint64 n) { return QByteArray::number(n); }

// The value goes in as it stands, which lets quadScan pass a ready list of elements as the content
// of ScanAP.
QByteArray tag(const char* name, const QByteArray& value)
{
    return QByteArray("<") + name + '>' + value + "</" + name + '>';
}

QByteArray tag(const char* name, const QString& value) { return tag(name, value.toUtf8()); }

QByteArray okCode() { return tag("ErrorCode", QByteArray("0")); }

// A video's content: a block of bytes made from the seed, repeated, each
// repetition XORed with its number, so that any offset can be made again and
// a large file is served at the speed of copying.
constexpr qint64 kPatternBlock = 64 * 1024;

// The block depends on the seed alone, so contentReply and contentOf build the same bytes for a
// file without keeping them.
QByteArray patternBlock(quint32 seed)
{
    QByteArray block(kPatternBlock, Qt::Uninitialized);
    for (qint64 i = 0; i < kPatternBlock; ++i) {
        const quint64 x = (static_cast<quint64>(i) * 2654435761ULL) ^ (static_cast<quint64>(seed) << 7);
        block[i] = static_cast<char>((x >> 13) & 0xFF);
    }
    return block;
}

// Works through the range block by block, because the mask changes at each block border. Offset
// 65530 with n = 10 takes 6 bytes from the end of block 0 with mask 0, then 4 bytes from the start
// of block 1 with mask 1. The mask is the low byte of the block number, so the content repeats
// after 256 blocks, which is 16 MiB.
QByteArray patternBytes(const QByteArray& block, qint64 offset, qint64 n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 done = 0; done < n;) {
        const qint64 at = offset + done;
        const qint64 in = at % kPatternBlock;
        const qint64 len = qMin(n - done, kPatternBlock - in);
        const auto mask = static_cast<char>((at / kPatternBlock) & 0xFF);
        const char* from = block.constData() + in;
        char* to = out.data() + done;
        for (qint64 i = 0; i < len; ++i)
            to[i] = static_cast<char>(from[i] ^ mask);
        done += len;
    }
    return out;
}
}

// Everything that requests and test code can change, read and written under m_mutex.
struct SimCamera::State {
    QString ssid;
    QString password;
    QString mac;
    // The SSID given at construction. setSsid and settingsWrite leave it alone, so a factory reset
    // can go back to it.
    QString cameraId;

    QString session;
    int loginCount = 0;
    QString streamType = QStringLiteral("RTP_H264_WQVGA");

    int battery = 85;
    bool adaptor = false;
    // Makes dispatch answer the commands behind the session check with kBatteryLow, unless the
    // adaptor is on.
    bool lowBattery = false;
    bool dzoomEnable = true;
    int zoomStep = 0;   // digital zoom 1.0 + 0.5 * step, up to 4.0
    bool recording = false;
    // Read only while recording is true; VIDEO_START restarts it.
    QElapsedTimer recordTimer;
    bool timeLapse = false;
    QElapsedTimer timeLapseTimer;
    int rssi = 4;
    bool cardPresent = true;
    int formatCount = 0;
    QElapsedTimer formatTimer;   // FormatStatus reads 1 for a moment after a format

    QString sound = QStringLiteral("ON");
    QString videoMode = QStringLiteral("VIDEO");
    QString photoMode = QStringLiteral("PHOTO");
    QString videoResolution = QStringLiteral("FHD30");
    // Camera local time minus host local time, in milliseconds: a clock set to
    // hh:mm reads hh:mm:00 at that moment and runs on from there.
    qint64 clockOffsetMs = 0;
    // When set, a new time from settingsWrite keeps the seconds of the old clock instead of
    // starting at :00.
    bool clockKeepsSeconds = false;
    // Makes settingsRead send month, day, hour and minute without a leading zero, 7 instead of 07.
    bool unpaddedClock = false;

    QByteArray cloudDocument = SimCloudDocument::defaultDocument();
    quint8 cloudMask = SimCloudDocument::kDefaultMask;

    // List order is the order of the pages in fileList, and new files go to the end.
    QList<SimFile> videos;
    QList<SimFile> photos;
    // Set when files are added, deleted or wiped, and cleared by the next TotalFileNumber request.
    bool filesChanged = false;
    // Counters for the default names. They are not set back when the files are cleared or the card
    // is formatted, so a default name is not given out twice.
    int nextVideo = 1;
    int nextPhoto = 1;
    // Upper limit for the entries of one list page; 0 means no limit.
    int maxListEntries = 0;
    bool honourRange = true;
    // Content bytes handed to the servers (shared with replies in flight).
    std::shared_ptr<std::atomic<qint64>> contentBytesSent = std::make_shared<std::atomic<qint64>>(0);

    QList<SimAccessPoint> scanOverride;
    // A flag of its own, so that an empty scanOverride can stand for a scan that finds nothing.
    bool useScanOverride = false;
    int quadScanDelayMs = 1500;
    QElapsedTimer quadScanTimer;   // valid once a rescan was asked for
    int handOverDelayMs = 3000;
    int handOverFailCode = 0;
    // 0 before a hand-over and after a restart, 1 while one runs; a negative value is sent to the
    // client as an error code.
    int handOverStatus = 0;
    int stationHost = 0;
    QColor previewColour;
    SimPreviewBody previewBody = SimPreviewBody::Normal;
    // When set, the preview picture is served only in the HTTP_JPEG_WQVGA stream mode and
    // servesRtsp is true only in RTP_H264_WQVGA. Otherwise both work in either mode.
    bool strictStreamModes = false;
    int previewCount = 0;

    QList<CodeFault> pathFaults;
    QList<CodeFault> actionFaults;
    QList<SimFault> transportFaults;
    // An action that respond runs once, before it answers a request to this path; skip counts the
    // matching requests to let pass first.
    struct Hook {
        QString path;
        int skip = 0;
        std::function<void(SimCamera&)> action;
    };
    QList<Hook> hooks;
    bool refuse = false;

    QList<SimHttpRequest> log;
    bool logToStderr = false;
    // Number of the next preview picture, passed to the drawing code so that it can tell one frame
    // from the next.
    int previewFrame = 0;
};

// The MAC has to be settled first, since the factory password and the preview colour are derived
// from it. Without a given MAC it is the first 8 hex digits of the SSID's SHA-1, so the same SSID
// yields the same MAC, password and colour in every run.
SimCamera::SimCamera(const QString& ssid, const QString& password, const QString& mac) : d(std::make_unique<State>())
{
    d->ssid = ssid;
    d->cameraId = ssid;
    QString m = mac.toUpper();
    if (m.isEmpty()) {
        const QByteArray hash = QCryptographicHash::hash(ssid.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
        m = QString::fromLatin1(hash.left(8));
    }
    // Only the first 8 characters count, here as in the Finder reply.
    d->mac = m.left(8);
    d->password = password.isEmpty() ? factoryPassword(d->mac) : password;
    // A colour of its own per camera, dark enough for the white text.
    d->previewColour = QColor::fromHsv(int(d->mac.toUInt(nullptr, 16) % 360), 200, 150);
}

SimCamera::~SimCamera() = default;

void SimCamera::setHost(SimCameraHost* host)
{
    QMutexLocker lock(&m_mutex);
    m_host = host;
}

// Turns each hex digit into its value modulo 10, and a character that is not a hex digit into 0.
// For example 1A2F9C0B gives 10259201: A is 10 and becomes 0, F is 15 and becomes 5, C is 12 and
// becomes 2, B is 11 and becomes 1.
QString SimCamera::factoryPassword(const QString& mac)
{
    QString out;
    for (QChar c : mac) {
        bool ok = false;
        const int v = QString(c).toInt(&ok, 16);
        out += QChar('0' + (ok ? v % 10 : 0));
    }
    return out;
}

// ---- identity, session, state accessors ----

#define SIM_GET(type, name, expr)                                                                                      \
    type SimCamera::name() const                                                                                       \
    {                                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                                   \
        return expr;                                                                                                   \
    }

// Each getter returns a copy taken under the lock, so the caller can go on using it while requests
// change the camera. Two getters called in a row may still see different states.
SIM_GET(QString, ssid, d->ssid)
SIM_GET(QString, password, d->password)
SIM_GET(QString, mac, d->mac)
SIM_GET(QString, cameraId, d->cameraId)
SIM_GET(QString, sessionKey, d->session)
SIM_GET(QString, streamType, d->streamType)
SIM_GET(int, stationHost, d->stationHost)
SIM_GET(QColor, previewColour, d->previewColour)
SIM_GET(int, previewCount, d->previewCount)
SIM_GET(bool, servesRtsp, !d->strictStreamModes || d->streamType == QLatin1String("RTP_H264_WQVGA"))
SIM_GET(int, loginCount, d->loginCount)
SIM_GET(int, battery, d->battery)
SIM_GET(bool, adaptor, d->adaptor)
SIM_GET(bool, isRecording, d->recording)
SIM_GET(bool, isTimeLapse, d->timeLapse)
SIM_GET(QString, sound, d->sound)
SIM_GET(QString, videoMode, d->videoMode)
SIM_GET(QString, photoMode, d->photoMode)
SIM_GET(QString, videoResolution, d->videoResolution)
SIM_GET(int, formatCount, d->formatCount)
SIM_GET(QByteArray, cloudDocument, d->cloudDocument)
SIM_GET(QList<SimFile>, videos, d->videos)
SIM_GET(QList<SimFile>, photos, d->photos)
SIM_GET(bool, filesChangedFlag, d->filesChanged)
SIM_GET(int, handOverDelayMs, d->handOverDelayMs)
SIM_GET(int, handOverFailCode, d->handOverFailCode)
SIM_GET(int, handOverStatus, d->handOverStatus)
SIM_GET(bool, refusesConnections, d->refuse)
SIM_GET(QList<SimHttpRequest>, requests, d->log)
#undef SIM_GET

#define SIM_SET(name, type, field)                                                                                     \
    void SimCamera::name(type value)                                                                                   \
    {                                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                                   \
        d->field = value;                                                                                              \
    }

SIM_SET(setSsid, const QString&, ssid)
SIM_SET(setPassword, const QString&, password)
SIM_SET(setBattery, int, battery)
SIM_SET(setAdaptor, bool, adaptor)
SIM_SET(setLowBattery, bool, lowBattery)
SIM_SET(setDZoomEnable, bool, dzoomEnable)
SIM_SET(setVideoResolution, const QString&, videoResolution)
SIM_SET(setCardPresent, bool, cardPresent)
SIM_SET(setCloudDocument, const QByteArray&, cloudDocument)
SIM_SET(setCloudMask, quint8, cloudMask)
SIM_SET(setMaxListEntries, int, maxListEntries)
SIM_SET(setQuadScanDelayMs, int, quadScanDelayMs)
SIM_SET(setHandOverDelayMs, int, handOverDelayMs)
SIM_SET(setHandOverFailCode, int, handOverFailCode)
SIM_SET(setHandOverStatus, int, handOverStatus)
SIM_SET(setLogToStderr, bool, logToStderr)
SIM_SET(setUnpaddedClock, bool, unpaddedClock)
SIM_SET(setClockKeepsSeconds, bool, clockKeepsSeconds)
SIM_SET(setStationHost, int, stationHost)
SIM_SET(setPreviewColour, const QColor&, previewColour)
SIM_SET(setPreviewBody, SimPreviewBody, previewBody)
SIM_SET(setStrictStreamModes, bool, strictStreamModes)
#undef SIM_SET

QString SimCamera::digitalZoom() const
{
    QMutexLocker lock(&m_mutex);
    // Step 0 reads 1.0, step 3 reads 2.5 and step 6, the last one, 4.0.
    return QString::number(1.0 + 0.5 * d->zoomStep, 'f', 1);
}

int SimCamera::recordingSeconds() const
{
    // Whole seconds, rounded down; 0 when nothing is being recorded.
    QMutexLocker lock(&m_mutex);
    return d->recording ? static_cast<int>(d->recordTimer.elapsed() / 1000) : 0;
}

QDateTime SimCamera::clock() const
{
    // The camera's clock is not stored but computed from the host's clock, so it runs on by
    // itself.
    QMutexLocker lock(&m_mutex);
    return QDateTime::currentDateTime().addMSecs(d->clockOffsetMs);
}

qint64 SimCamera::clockOffsetMs() const
{
    QMutexLocker lock(&m_mutex);
    return d->clockOffsetMs;
}

void SimCamera::setClockOffsetMs(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    d->clockOffsetMs = ms;
}

void SimCamera::setClock(const QDateTime& localTime)
{
    QMutexLocker lock(&m_mutex);
    // Positive when the camera is to run ahead of the host: at 12:00:00 host time, setting
    // 12:05:00 stores 300000.
    d->clockOffsetMs = QDateTime::currentDateTime().msecsTo(localTime);
}

// ---- files ----

void SimCamera::addVideoLocked(qint64 size, const QString& resolution)
{
    // The caller holds m_mutex. The number is padded to four digits, so the first file is
    // VID_0001.MP4.
    SimFile f;
    f.name = QStringLiteral("VID_%1.MP4").arg(d->nextVideo++, 4, 10, QLatin1Char('0'));
    f.isVideo = true;
    f.size = size;
    // Files are stamped with the camera's clock, not the host's, so a clock set by the client
    // shows in later files.
    f.time = QDateTime::currentDateTime().addMSecs(d->clockOffsetMs);
    f.resolution = resolution;
    // Drawn once for each file; its content is derived from it on every request, so ranges fetched
    // separately fit together.
    f.seed = QRandomGenerator::global()->generate();
    d->videos.append(f);
    d->filesChanged = true;
}

void SimCamera::addPhotoLocked(const QString& resolution)
{
    SimFile f;
    f.name = QStringLiteral("IMG_%1.JPG").arg(d->nextPhoto++, 4, 10, QLatin1Char('0'));
    f.isVideo = false;
    f.time = QDateTime::currentDateTime().addMSecs(d->clockOffsetMs);
    f.resolution = resolution;
    f.seed = QRandomGenerator::global()->generate();
    // Also a marker: fileList makes the picture when it finds a photo of size 0, and contentReply
    // fills in the size as well.
    f.size = 0;   // known once the picture is made
    d->photos.append(f);
    d->filesChanged = true;
}

void SimCamera::addVideo(const QString& name, qint64 size, const QString& resolution)
{
    // The file is added and renamed under one lock, so no request sees the default name. An empty
    // name keeps that default; a given one still uses up a number.
    QMutexLocker lock(&m_mutex);
    addVideoLocked(size, resolution);
    if (!name.isEmpty())
        d->videos.last().name = name;
}

void SimCamera::addPhoto(const QString& name, const QString& resolution)
{
    QMutexLocker lock(&m_mutex);
    addPhotoLocked(resolution);
    if (!name.isEmpty())
        d->photos.last().name = name;
}

void SimCamera::addSampleFiles(int videos, int photos, qint64 videoSize)
{
    // The resolutions go round the list: with 7 videos the sixth has FHD60 again and the seventh
    // FHD30.
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < videos; ++i)
        addVideoLocked(videoSize, kResolutions.value(i % kResolutions.size()));
    for (int i = 0; i < photos; ++i)
        addPhotoLocked(QStringLiteral("12M"));
}

void SimCamera::clearFiles()
{
    QMutexLocker lock(&m_mutex);
    d->videos.clear();
    d->photos.clear();
    d->filesChanged = true;
}

bool SimCamera::overrideFile(bool video, int index, const SimFileOverride& how)
{
    // The index counts from 0, unlike the pages of fileList, which count from 1. The new override
    // replaces the former one as a whole; an index outside the list changes nothing and returns
    // false.
    QMutexLocker lock(&m_mutex);
    QList<SimFile>& files = video ? d->videos : d->photos;
    if (index < 0 || index >= files.size())
        return false;
    files[index].listed = how;
    return true;
}

bool SimCamera::setFileTime(bool video, int index, const QDateTime& localTime)
{
    QMutexLocker lock(&m_mutex);
    QList<SimFile>& files = video ? d->videos : d->photos;
    if (index < 0 || index >= files.size())
        return false;
    // Taken as the camera's local time and listed as given; the clock offset is not added.
    files[index].time = localTime;
    return true;
}

// ---- scans, faults, log ----

void SimCamera::setScanResults(const QList<SimAccessPoint>& aps, bool useOverride)
{
    // With useOverride false the list is stored but the scans ask the host instead.
    QMutexLocker lock(&m_mutex);
    d->scanOverride = aps;
    d->useScanOverride = useOverride;
}

void SimCamera::failPath(const QString& path, int code, int times, int skip)
{
    // Entries are tried in the order they were added. With skip 2 and times 1, the third request
    // to the path gets the code and the entry is gone; times 0 keeps it until clearFaults. The
    // picture, file and Finder paths are answered before these entries are looked at.
    QMutexLocker lock(&m_mutex);
    d->pathFaults.append({path, code, times, skip});
}

void SimCamera::beforeRequest(const QString& path, int skip, std::function<void(SimCamera&)> action)
{
    // The action runs once, in respond, before the request is dispatched, so a test can change the
    // camera between two requests of a client.
    QMutexLocker lock(&m_mutex);
    d->hooks.append({path, skip, std::move(action)});
}

void SimCamera::failAction(const QString& action, int code, int times)
{
    // The key is the text of the Action element, such as PHOTO, because all these commands share
    // the path /CGI/RemoteControl.
    QMutexLocker lock(&m_mutex);
    d->actionFaults.append({action, code, times});
}

void SimCamera::addFault(const SimFault& fault)
{
    QMutexLocker lock(&m_mutex);
    d->transportFaults.append(fault);
}

void SimCamera::clearFaults()
{
    // Drops the waiting hooks as well as the three kinds of fault.
    QMutexLocker lock(&m_mutex);
    d->pathFaults.clear();
    d->actionFaults.clear();
    d->transportFaults.clear();
    d->hooks.clear();
}

void SimCamera::setRefuseConnections(bool refuse)
{
    // The host is called after the lock is released, so that it can ask this camera for its state.
    // It is told only of a real change; setting the same value again returns early.
    SimCameraHost* host = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (d->refuse == refuse)
            return;
        d->refuse = refuse;
        host = m_host;
    }
    if (host)
        host->refuseChanged(this);
}

QList<SimHttpRequest> SimCamera::requestsTo(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    QList<SimHttpRequest> out;
    for (const auto& r : d->log)
        if (r.path == path)
            out.append(r);
    return out;
}

int SimCamera::requestCount(const QString& path) const
{
    // An empty path counts all entries. Only requests still in the log are counted, and takeFault
    // drops the oldest ones beyond kMaxLoggedRequests.
    QMutexLocker lock(&m_mutex);
    if (path.isEmpty())
        return static_cast<int>(d->log.size());
    int n = 0;
    for (const auto& r : d->log)
        n += r.path == path ? 1 : 0;
    return n;
}

void SimCamera::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    d->log.clear();
}

// Finds the first entry with this key and uses it up by one step; the caller holds m_mutex. While
// that entry still skips requests, later entries with the same key are not looked at, so several
// faults for one key act one after the other.
std::optional<int> SimCamera::takeCode(QList<CodeFault>& list, const QString& key)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].key != key)
            continue;
        if (list[i].skip > 0) {
            --list[i].skip;
            return std::nullopt;
        }
        const int code = list[i].code;
        // A count of 0 fails the test and is never lowered, which makes the entry permanent; a
        // count of 1 drops to 0 and removes it.
        if (list[i].times > 0 && --list[i].times == 0)
            list.removeAt(i);
        return code;
    }
    return std::nullopt;
}

// Logs the request, then says whether a transport fault applies to it. Logging comes first, so a
// request that is then made to fail still shows up in requests and requestCount.
std::optional<SimFault> SimCamera::takeFault(const SimHttpRequest& request)
{
    QMutexLocker lock(&m_mutex);
    // The log keeps what tests read, compactly, and only the newest entries:
    // a camera that serves a window for hours must not grow with its log.
    SimHttpRequest kept = request;
    kept.method.squeeze();
    kept.body.squeeze();
    kept.path.squeeze();
    kept.query.squeeze();
    for (auto& [name, value] : kept.headers) {
        name.squeeze();
        value.squeeze();
    }
    kept.headers.squeeze();
    // Appending before trimming keeps the newest entry and removes from the front, where the
    // oldest ones are.
    d->log.append(std::move(kept));
    if (d->log.size() > kMaxLoggedRequests)
        d->log.remove(0, d->log.size() - kMaxLoggedRequests);
    if (d->logToStderr) {
        // The login body carries the password: log its length only.
        const QByteArray shown = request.path == QLatin1String("/CGI/CameraLogin") ||
                                         request.path == QLatin1String("/CGI/CloudmodeSetup") ||
                                         request.path == QLatin1String("/CGI/CameraSetup") ||
                                         request.path == QLatin1String("/CGI/Quadview/APtoStation")
                                     ? "(" + QByteArray::number(request.body.size()) + " bytes)"
                                     : request.body.left(200);
        std::fprintf(stderr, "[%s %s] %s %s%s%s %s\n", qPrintable(request.localAddress), qPrintable(d->ssid),
                     request.method.constData(), qPrintable(request.path), request.hasQuery ? "?" : "",
                     qPrintable(request.query), shown.constData());
    }
    for (qsizetype i = 0; i < d->transportFaults.size(); ++i) {
        SimFault& f = d->transportFaults[i];
        // An empty prefix matches every path. The first matching fault decides alone: while it
        // skips, the request goes through even if a later fault matches too.
        if (!f.pathPrefix.isEmpty() && !request.path.startsWith(f.pathPrefix))
            continue;
        if (f.skip > 0) {
            --f.skip;
            return std::nullopt;
        }
        // Copied before the entry can be removed, since f refers into the list.
        const SimFault taken = f;
        if (f.times > 0 && --f.times == 0)
            d->transportFaults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// ---- answering ----

SimHttpResponse SimCamera::errorReply(const QString& root, int code)
{
    // Builds, for root VideoList, a VideoList element holding just the ErrorCode. It takes no
    // lock, so handlers can call it while holding theirs.
    const QByteArray r = root.toUtf8();
    return SimHttpResponse::xml("<" + r + ">" + tag("ErrorCode", num(code)) + "</" + r + ">");
}

// Entry point for a request. The hook is picked under the lock but run without it, so its action
// can call the public methods, which take the lock themselves.
SimHttpResponse SimCamera::respond(const SimHttpRequest& rq)
{
    std::function<void(SimCamera&)> hook;
    {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = 0; i < d->hooks.size(); ++i) {
            State::Hook& h = d->hooks[i];
            if (h.path != rq.path)
                continue;
            // With skip 1 the first match finds 1, lowers it to 0 and stops; the second finds 0
            // and runs the action. Stopping at the first match means that hooks for one path are
            // used in the order they were added.
            if (h.skip-- > 0)
                break;
            // Moved out and removed before it runs, so it fires once and can itself add hooks
            // without disturbing this loop.
            hook = std::move(h.action);
            d->hooks.removeAt(i);
            break;
        }
    }
    if (hook)
        hook(*this);
    SimHttpResponse r = dispatch(rq);
    return r;
}

// The order of the checks matters: open paths, injected codes, login, known path, session, battery
// and then the command. An injected code therefore reaches a client that is not logged in, and can
// make the login itself fail.
SimHttpResponse SimCamera::dispatch(const SimHttpRequest& rq)
{
    const QString& p = rq.path;
    // Pictures and file contents need no session (thumbnails come without a cookie).
    if (p == QLatin1String("/mjpeg/amba.jpg"))
        return preview();
    if (p.startsWith(QLatin1String("/DCIM/")))
        return fileContent(rq, false);
    // Only files with an overridden path are compared here, and 404 means that none matched, so
    // ordinary commands go on below. Like the other file paths, these need no session.
    if (SimHttpResponse r = fileContent(rq, true); r.status != 404)
        return r;   // a path that an override lists elsewhere
    if (p == QLatin1String("/CGI/Finder"))
        return finder();

    // Error replies are wrapped in the command's name; quad-view replies in
    // "Quadview", so that no data element (ScanAP, APtoStationStatus) seems present.
    QString root =
        p.startsWith(QLatin1String("/CGI/Quadview/")) ? QStringLiteral("Quadview") : p.section(QLatin1Char('/'), -1);
    // The name is the part after the last slash, VideoList for /CGI/VideoList; it is empty when
    // the path ends in a slash.
    if (root.isEmpty())
        root = QStringLiteral("Reply");
    {
        QMutexLocker lock(&m_mutex);
        if (const auto code = takeCode(d->pathFaults, p))
            return errorReply(root, *code);
    }
    if (p == QLatin1String("/CGI/CameraLogin"))
        return login(rq);

    // Sorted out before the session check, so an unknown path gets 404 and not an error code that
    // would suggest logging in.
    const bool known = p.startsWith(QLatin1String("/CGI/")) || p == QLatin1String("/CameraVideoRList");
    if (!known)
        return SimHttpResponse::notFound();
    {
        QMutexLocker lock(&m_mutex);
        const QString cookie = rq.sessionCookie();
        // The test for an empty session is needed: after a logout the stored key is empty, and a
        // request without a cookie would otherwise match it.
        if (d->session.isEmpty() || cookie != d->session)
            return errorReply(root, kNotLoggedIn);
        // Comes after the session check, so a client can still log in and then learns of the
        // battery from its first command.
        if (d->lowBattery && !d->adaptor)
            return errorReply(root, kBatteryLow);
    }
    if (p == QLatin1String("/CGI/CameraStatus"))
        return status(rq);
    if (p == QLatin1String("/CGI/RemoteControl"))
        return remoteControl(rq);
    if (p == QLatin1String("/CGI/TotalFileNumber"))
        return fileNumbers();
    if (p == QLatin1String("/CGI/VideoList"))
        return fileList(rq, true);
    if (p == QLatin1String("/CGI/PhotoList"))
        return fileList(rq, false);
    if (p == QLatin1String("/CGI/CameraSetting"))
        return settingsRead(rq);
    if (p == QLatin1String("/CGI/CameraSetup"))
        return settingsWrite(rq);
    if (p == QLatin1String("/CGI/CloudmodeInfo"))
        return cloudRead();
    if (p == QLatin1String("/CGI/CloudmodeSetup"))
        return cloudWrite(rq);
    if (p == QLatin1String("/CGI/ScanAP"))
        return scanAp();
    if (p == QLatin1String("/CGI/Quadview/ScanAP"))
        return quadScan(rq);
    if (p == QLatin1String("/CGI/Quadview/APtoStation"))
        return handOver(rq);
    if (p == QLatin1String("/CGI/Quadview/APtoStationStatus"))
        return handOverStatusReply();
    if (p == QLatin1String("/CameraVideoRList"))
        return videoResolutions();
    return SimHttpResponse::notFound();
}

SimHttpResponse SimCamera::finder()
{
    QMutexLocker lock(&m_mutex);
    // Positional: four characters the client skips, the MAC text, the SSID.
    return SimHttpResponse::xml(("0001" + d->mac + d->ssid).toUtf8(), "text/plain");
}

SimHttpResponse SimCamera::login(const SimHttpRequest& rq)
{
    // A successful login replaces the one session key, so the previous client gets kNotLoggedIn
    // from then on. A failed login leaves the running session and the stream type as they are.
    QMutexLocker lock(&m_mutex);
    QString given;
    const QString body = QString::fromUtf8(rq.body);
    if (body.startsWith(QLatin1String("password=")))
        given = body.mid(9);
    // Clients send the password as typed; accept a form-encoded one too.
    const QString decoded =
        QUrl::fromPercentEncoding(QString(given).replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
    // Either reading of the password will do: one typed as a+b matches as given, while a
    // form-encoded a%2Bb matches once decoded.
    if (rq.method != "POST" || (given != d->password && decoded != d->password)) {
        return SimHttpResponse::xml("<CameraLogin>" + tag("Login", QByteArray("Login Fail")) +
                                    tag("ErrorCode", num(kWrongPassword)) + "</CameraLogin>");
    }
    const QUrlQuery q(rq.query);
    const QString stream = q.queryItemValue(QStringLiteral("Stream"));
    // Without a Stream item in the query the stream type stays as it was.
    if (!stream.isEmpty())
        d->streamType = stream;
    // 64 random bits as hex digits, padded with zeros on the left so that the key has 16
    // characters even for a small number.
    d->session =
        QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0'));
    ++d->loginCount;
    SimHttpResponse r = SimHttpResponse::xml("<CameraLogin>" + tag("Login", QByteArray("Login OK")) +
                                             tag("CameraID", d->cameraId) + okCode() + "</CameraLogin>");
    // The camera's server hands the cookie inside its "Server" header.
    r.headers.append(SimHttpResponse::header("Server", "QLT-HTTPD/1.0 Set-Cookie: Session=" + d->session.toLatin1()));
    return r;
}

SimHttpResponse SimCamera::status(const SimHttpRequest& rq)
{
    // One lock covers the whole reply, so the fields belong to the same moment.
    QMutexLocker lock(&m_mutex);
    const qint64 used = [&] {
        qint64 s = 0;
        for (const auto& f : d->videos)
            s += f.size;
        // Each photo counts as 3 MiB whatever its real size, which may not be known yet.
        return s + d->photos.size() * 3 * 1024 * 1024;
    }();
    // Ten seconds into a recording on an empty card, free space is 16384 - 20 = 16364 MiB and the
    // remaining time 8182 seconds.
    const int recordingTime = d->recording ? static_cast<int>(d->recordTimer.elapsed() / 1000) : 0;
    // A running recording fills the card as it goes.
    const qint64 free = qMax<qint64>(0, kCardBytes - used - recordingTime * kVideoBytesPerSecond);
    // The client sees 1 for two seconds after FORMATSD, though the files are gone at once; before
    // the first format the timer is not valid and the status is 0.
    const int formatStatus = d->formatTimer.isValid() && d->formatTimer.elapsed() < 2000 ? 1 : 0;
    struct Field {
        const char* name;
        QByteArray value;
    };
    const QList<Field> fields = {
        {"RSSI", num(d->rssi)},
        {"Battery", num(d->battery)},
        {"OpticalZoom", "1.0"},
        {"OpticalZoomMax", "1.0"},
        {"DigitalZoom", QByteArray::number(1.0 + 0.5 * d->zoomStep, 'f', 1)},
        {"DigitalZoomMax", "4.0"},
        {"LED", "1"},
        {"Space", num(free / (1024 * 1024))},
        {"Recording", d->recording ? "1" : "0"},
        {"RemainingTime", num(free / kVideoBytesPerSecond)},
        {"RecordingTime", num(recordingTime)},
        {"SD", d->cardPresent ? "1" : "0"},
        {"VideoResolution", d->videoResolution.toUtf8()},
        {"PhotoResolution", "12"},
        {"Loop", d->videoMode == QLatin1String("ENDLESS_REC") ? "1" : "0"},
        {"Adaptor", d->adaptor ? "1" : "0"},
        {"Inverter", "0"},
        {"Audio", d->sound == QLatin1String("ON") ? "1" : "0"},
        {"FormatStatus", num(formatStatus)},
        {"StreamType", d->streamType.toUtf8()},
        {"EnMotionDetection", "0"},
        {"VoiceRecording", "0"},
        {"PhotoTimeLapse", d->timeLapse ? "1" : "0"},
        {"DZoomEnable", d->dzoomEnable && d->videoMode != QLatin1String("HIGH_SPEED") ? "1" : "0"},
    };
    // "?Battery", "?FormatStatus", ...: only the fields asked for.
    QStringList wanted;
    // Only the part before an equals sign counts, and case does not matter. Without a query all
    // fields are sent; an unknown name adds nothing, and ErrorCode is there in either case.
    for (const QString& item : rq.query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        wanted.append(item.section(QLatin1Char('='), 0, 0));
    QByteArray body = "<CameraStatus>" + okCode();
    for (const Field& f : fields)
        if (wanted.isEmpty() || wanted.contains(QLatin1String(f.name), Qt::CaseInsensitive))
            body += tag(f.name, f.value);
    body += "</CameraStatus>";
    return SimHttpResponse::xml(body);
}

// Answers one Action, echoing its name in the reply. The lock is held to the end, so that checking
// the state and changing it are one step even when two clients send commands at once.
SimHttpResponse SimCamera::remoteControl(const SimHttpRequest& rq)
{
    const QString text = QString::fromUtf8(rq.body);
    const QString action = SimTags::value(text, QStringLiteral("Action"));
    auto reply = [&](const QByteArray& extra = {}) {
        return SimHttpResponse::xml("<RemoteControl>" + tag("Action", action) + extra + okCode() + "</RemoteControl>");
    };
    auto fail = [&](int code) {
        return SimHttpResponse::xml("<RemoteControl>" + tag("Action", action) + tag("ErrorCode", num(code)) +
                                    "</RemoteControl>");
    };

    SimCameraHost* host = nullptr;
    QMutexLocker lock(&m_mutex);
    // Tested before the action is looked at, so an injected code leaves the camera unchanged and
    // works for unknown actions too.
    if (const auto code = takeCode(d->actionFaults, action))
        return fail(*code);
    host = m_host;

    if (action == QLatin1String("PHOTO")) {
        if (!d->cardPresent)
            return fail(kNoCard);
        // A recording and a photo series exclude each other, and both block single photos and
        // formatting.
        if (d->recording || d->timeLapse)
            return fail(kBusy);
        addPhotoLocked(QStringLiteral("12M"));
        return reply();
    }
    if (action == QLatin1String("PHOTO_TIMELAPSE_START")) {
        if (!d->cardPresent)
            return fail(kNoCard);
        if (d->recording || d->timeLapse)
            return fail(kBusy);
        d->timeLapse = true;
        d->timeLapseTimer.start();
        return reply();
    }
    if (action == QLatin1String("PHOTO_TIMELAPSE_STOP")) {
        // Stopping when no series runs succeeds and adds nothing. A series of 7 seconds gives 3
        // pictures; the loop stops at 50, which is reached after 100 seconds.
        if (d->timeLapse) {
            // One picture every two seconds of the series, at least one.
            const qint64 n = qMax<qint64>(1, d->timeLapseTimer.elapsed() / 2000);
            for (qint64 i = 0; i < qMin<qint64>(n, 50); ++i)
                addPhotoLocked(QStringLiteral("12M"));
        }
        d->timeLapse = false;
        return reply();
    }
    if (action == QLatin1String("VIDEO_START")) {
        if (!d->cardPresent)
            return fail(kNoCard);
        if (d->recording || d->timeLapse)
            return fail(kBusy);
        d->recording = true;
        d->recordTimer.start();
        return reply();
    }
    if (action == QLatin1String("VIDEO_STOP")) {
        // Stopping when nothing is recorded succeeds and adds no file. 10 seconds give a file of
        // 20 MiB, and from 32 seconds on the size stays at 64 MiB.
        if (d->recording) {
            const qint64 secs = qMax<qint64>(1, d->recordTimer.elapsed() / 1000);
            addVideoLocked(qMin<qint64>(secs * kVideoBytesPerSecond, 64LL * 1024 * 1024), d->videoResolution);
        }
        d->recording = false;
        return reply();
    }
    if (action == QLatin1String("ZOOM_IN") || action == QLatin1String("ZOOM_OUT")) {
        // The same condition makes DZoomEnable 0 in the status, so the field tells a client
        // beforehand whether zooming will work.
        if (!d->dzoomEnable || d->videoMode == QLatin1String("HIGH_SPEED"))
            return fail(kBusy);
        // At either end the step stays put and the reply is still a success, repeating the zoom in
        // force.
        d->zoomStep = qBound(0, d->zoomStep + (action == QLatin1String("ZOOM_IN") ? 1 : -1), 6);
        return reply(tag("DigitalZoom", QByteArray::number(1.0 + 0.5 * d->zoomStep, 'f', 1)));
    }
    if (action == QLatin1String("STREAM_CHANGE")) {
        const QString stream = SimTags::value(text, QStringLiteral("STREAM"));
        if (stream != QLatin1String("RTP_H264_WQVGA") && stream != QLatin1String("HTTP_JPEG_WQVGA"))
            return fail(kBadRequest);
        // Takes effect at once: in strict mode it decides whether the preview picture or RTSP is
        // served.
        d->streamType = stream;
        return reply();
    }
    if (action == QLatin1String("LOGOUT")) {
        d->session.clear();
        return reply();
    }
    // Drops the session and stops a recording or series without adding files for it. The host is
    // told through the reply's afterSent, so the client can still receive the answer and the host
    // is not called from here, where the lock is held.
    if (action == QLatin1String("DIRECT_RESTART")) {
        d->session.clear();
        d->recording = false;
        d->timeLapse = false;
        d->handOverStatus = 0;
        SimHttpResponse r = reply();
        if (host)
            r.afterSent = [host, this] { host->cameraRestarted(this); };
        return r;
    }
    if (action == QLatin1String("DELETE")) {
        // pos carries the place reached in the text from one call to the next, so the loop
        // collects each File element until a null string says there are no more.
        qsizetype pos = 0;
        QStringList uris;
        for (;;) {
            const QString uri = SimTags::value(text, QStringLiteral("File"), &pos);
            if (uri.isNull())
                break;
            uris.append(uri);
        }
        // A file is matched by its own URI or by the one it is listed under, since a client knows
        // only the listed one. URIs that match nothing are ignored, and the reply is still a
        // success.
        const auto gone = [&](const SimFile& f) { return uris.contains(f.uri()) || uris.contains(f.listedUri()); };
        const qsizetype before = d->videos.size() + d->photos.size();
        d->videos.removeIf(gone);
        d->photos.removeIf(gone);
        // Flagged only if a file really went, so a delete without a match causes no reload in a
        // client that watches FileChanged.
        if (d->videos.size() + d->photos.size() != before)
            d->filesChanged = true;
        return reply();
    }
    if (action == QLatin1String("FORMATSD")) {
        if (!d->cardPresent)
            return fail(kNoCard);
        if (d->recording || d->timeLapse)
            return fail(kBusy);
        d->videos.clear();
        d->photos.clear();
        d->filesChanged = true;
        ++d->formatCount;
        d->formatTimer.start();
        return reply();
    }
    if (action == QLatin1String("DEFAULT")) {
        factoryResetLocked();
        return reply();
    }
    return fail(kBadRequest);
}

// Goes back to the first SSID and to the password derived from the MAC, even if the camera was
// built with another one. Files, clock, stream type and the running session stay. The caller holds
// m_mutex.
void SimCamera::factoryResetLocked()
{
    d->ssid = d->cameraId;
    d->password = factoryPassword(d->mac);
    d->sound = QStringLiteral("ON");
    d->videoMode = QStringLiteral("VIDEO");
    d->photoMode = QStringLiteral("PHOTO");
    d->videoResolution = QStringLiteral("FHD30");
    d->zoomStep = 0;
    d->cloudDocument = SimCloudDocument::defaultDocument();
}

SimHttpResponse SimCamera::fileNumbers()
{
    // Reading has a side effect: the changed flag goes out with one reply and is cleared, so of
    // two clients asking in turn only the first sees it.
    QMutexLocker lock(&m_mutex);
    const bool changed = d->filesChanged;
    d->filesChanged = false;   // reported once
    return SimHttpResponse::xml("<TotalFileNumber>" + okCode() + tag("TotalVideo", num(d->videos.size())) +
                                tag("TotalPhoto", num(d->photos.size())) + tag("FileChanged", num(changed ? 1 : 0)) +
                                "</TotalFileNumber>");
}

// Answers one page of the video or photo list. A start past the last file is no error and gives an
// empty list, while a start below 1, an end before the start or a missing number gives
// kBadRequest.
SimHttpResponse SimCamera::fileList(const SimHttpRequest& rq, bool videos)
{
    QMutexLocker lock(&m_mutex);
    const QUrlQuery q(rq.query);
    bool okStart = false;
    bool okEnd = false;
    const qint64 start = q.queryItemValue(QStringLiteral("start")).toLongLong(&okStart);
    const qint64 end = q.queryItemValue(QStringLiteral("end")).toLongLong(&okEnd);
    const char* root = videos ? "VideoList" : "PhotoList";
    if (!okStart || !okEnd || start < 1 || end < start)
        return errorReply(QString::fromLatin1(root), kBadRequest);
    QList<SimFile>& files = videos ? d->videos : d->photos;
    // Files are numbered from 1; a page holds start..end inclusive.
    qint64 last = qMin<qint64>(end, files.size());
    // With 5 files, start 3 and end 10 give files 3 to 5; a limit of 2 entries cuts that to 3 + 2
    // - 1 = 4.
    if (d->maxListEntries > 0)
        last = qMin<qint64>(last, start + d->maxListEntries - 1);
    QByteArray body = QByteArray("<") + root + '>' + okCode();
    for (qint64 i = start; i <= last; ++i) {
        // A reference, not a copy, so that the photo size worked out below is kept and the picture
        // is not made again for the next listing.
        SimFile& f = files[i - 1];
        // A camera lists a photo's real size: make the picture to know it.
        if (!f.isVideo && f.size <= 0)
            f.size = SimImages::photo(f.name, f.seed).size();
        const qint64 size = f.size;
        // Name, thumbnail and URI go through the file's override, and omitSize leaves out the Size
        // element altogether, so tests can present odd lists while the file itself stays intact.
        body += QByteArray(videos ? "<Video>" : "<Photo>") + tag("Name", f.listedName()) +
                (f.listed.omitSize ? QByteArray() : tag("Size", num(size))) + tag("Resolution", f.resolution) +
                tag("Thumbnail", f.listedThumbnail()) + tag("URI", f.listedUri()) +
                tag("Time", f.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))) +
                QByteArray(videos ? "</Video>" : "</Photo>");
    }
    body += QByteArray("</") + root + '>';
    return SimHttpResponse::xml(body);
}

namespace {
// Where a listed path is asked for: a full URL by its path part.
QString servedPath(const QString& listed)
{
    // Turns what the list shows into the path a request will carry: a full URL loses its scheme
    // and host, and DCIM/A.JPG gets its leading slash.
    if (listed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        listed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QUrl(listed).path();
    return listed.startsWith(QLatin1Char('/')) ? listed : QLatin1Char('/') + listed;
}

SimHttpResponse thumbnailReply(const SimFile& f)
{
    SimHttpResponse r;
    r.headers.append(SimHttpResponse::header("Content-Type", "image/jpeg"));
    // The ordinary picture is the base of the damaged variants too, so these differ from it only
    // in the chosen defect.
    const QByteArray normal = SimImages::thumbnail(f.name, f.seed);
    switch (f.listed.thumbnailBody) {
    case SimFileOverride::Thumbnail::Normal:
        r.body = normal;
        break;
    case SimFileOverride::Thumbnail::Short:
        r.body = SimImages::tinyThumbnail(f.seed);
        break;
    case SimFileOverride::Thumbnail::WrongMarkers:
        r.body = normal;
        // Overwrites the JPEG end marker FF D9 and leaves the length as it was.
        r.body[r.body.size() - 2] = 0;
        r.body[r.body.size() - 1] = 0;
        break;
    case SimFileOverride::Thumbnail::HugeDimensions:
        r.body = SimImages::withDimensions(normal, 60000, 60000);
        break;
    case SimFileOverride::Thumbnail::Endless: {
        // The picture without its end marker, then zeros, 512 bytes every 50 ms.
        const QByteArray start = normal.left(normal.size() - 2);
        r.unframed = true;
        r.paceBytes = 512;
        r.paceIntervalMs = 50;
        // Always returns as many bytes as asked for, so the body has no end of its own. The
        // picture's start is captured by value and does not depend on the file list.
        r.bodySource = [start](qint64 offset, qint64 n) {
            QByteArray out(n, '\0');
            if (offset < start.size()) {
                const QByteArray head = start.mid(offset, n);
                out.replace(0, head.size(), head);
            }
            return out;
        };
        break;
    }
    }
    return r;
}
}

// Serves a file or its thumbnail by path; dispatch calls it for all /DCIM/ paths and again for
// paths that only an override makes valid. 404 doubles as the sign that no file matched.
SimHttpResponse SimCamera::fileContent(const SimHttpRequest& rq, bool listedPathsOnly)
{
    QMutexLocker lock(&m_mutex);
    const QString& p = rq.path;
    for (QList<SimFile>* list : {&d->videos, &d->photos}) {
        for (SimFile& f : *list) {
            if (listedPathsOnly && !f.listed.uri && !f.listed.thumbnail)
                continue;
            // A file stays reachable under its own paths even when it is listed elsewhere.
            // Thumbnail paths are tested first and win if both match.
            const bool thumb = p == f.thumbnailUri() || (f.listed.thumbnail && p == servedPath(*f.listed.thumbnail));
            if (!thumb && p != f.uri() && !(f.listed.uri && p == servedPath(*f.listed.uri)))
                continue;
            if (thumb)
                return thumbnailReply(f);
            // Replacement content goes out whole: the Range header is not looked at and the bytes
            // are not added to contentBytesSent.
            if (f.listed.content) {
                SimHttpResponse r;
                r.body = *f.listed.content;
                return r;
            }
            // With honourRange off a null range is passed, so the reply is the whole file, as from
            // a server that does not know ranges.
            return contentReply(f, d->honourRange ? rq.header("Range") : QByteArray(), d->contentBytesSent);
        }
    }
    return SimHttpResponse::notFound();
}

// Returns the first and last byte, both inclusive, or nothing if the header is to be ignored. For
// 1000 bytes, bytes=0-99 gives 0 and 99, bytes=900- gives 900 and 999, and bytes=-500 gives 500
// and 999. A first byte beyond the end is passed on, for contentReply to answer with 416.
std::optional<std::pair<qint64, qint64>> SimCamera::parseRange(const QByteArray& value, qint64 size)
{
    // One range of "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX";
    // anything else is ignored as a server may.
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes=") || v.contains(','))
        return std::nullopt;
    const QByteArray spec = v.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray a = spec.left(dash).trimmed();
    const QByteArray b = spec.mid(dash + 1).trimmed();
    bool okA = true, okB = true;
    // -1 stands for a side left empty. An empty side is not parsed, so its ok flag stays true;
    // both sides empty is refused below.
    const qint64 first = a.isEmpty() ? -1 : a.toLongLong(&okA);
    const qint64 last = b.isEmpty() ? -1 : b.toLongLong(&okB);
    if (!okA || !okB || (a.isEmpty() && b.isEmpty()) || first < -1 || last < -1)
        return std::nullopt;
    if (a.isEmpty())   // the last `last` bytes
        return std::make_pair(qMax<qint64>(0, size - last), size - 1);
    if (last >= 0 && last < first)
        return std::nullopt;
    // A last byte beyond the end is cut to the file's size, as HTTP asks, while the first byte is
    // left alone.
    return std::make_pair(first, last < 0 ? size - 1 : qMin(last, size - 1));
}

// Builds a reply whose body is produced piece by piece through bodySource. The functions capture
// their own copies of picture, pattern block and counter, so a transfer can go on after the lock
// is released and even if the file is deleted meanwhile.
SimHttpResponse SimCamera::contentReply(SimFile& f, const QByteArray& range,
                                        const std::shared_ptr<std::atomic<qint64>>& counter)
{
    SimHttpResponse r;
    std::function<QByteArray(qint64, qint64)> source;
    qint64 size = f.size;
    if (!f.isVideo) {
        const QByteArray body = SimImages::photo(f.name, f.seed);
        // Keeps the size in the file as well, so a later list or status has it without making the
        // picture again.
        f.size = size = body.size();
        r.headers.append(SimHttpResponse::header("Content-Type", "image/jpeg"));
        source = [body](qint64 offset, qint64 n) { return body.mid(offset, n); };
    } else {
        r.headers.append(SimHttpResponse::header("Content-Type", "video/mp4"));
        source = [block = patternBlock(f.seed)](qint64 offset, qint64 n) { return patternBytes(block, offset, n); };
    }
    r.headers.append(SimHttpResponse::header("Accept-Ranges", "bytes"));
    qint64 first = 0;
    qint64 length = size;
    if (!range.isNull()) {
        if (const auto want = parseRange(range, size)) {
            // Also catches the suffix form for an empty file, where first is 0 and last is -1.
            if (want->first >= size || want->second < want->first) {
                r.status = 416;
                r.reason = "Range Not Satisfiable";
                r.headers.append(SimHttpResponse::header("Content-Range", "bytes */" + QByteArray::number(size)));
                return r;
            }
            first = want->first;
            // Both ends are inclusive, hence the 1: bytes 0 to 99 are 100 bytes.
            length = want->second - want->first + 1;
            r.status = 206;
            r.reason = "Partial Content";
            r.headers.append(SimHttpResponse::header("Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                                          QByteArray::number(want->second) + '/' +
                                                                          QByteArray::number(size)));
        }
    }
    r.contentLength = length;
    r.bodySource = [source, first, counter](qint64 offset, qint64 n) {
        // The offset counts from the start of the reply, so first moves it to the place in the
        // file. The counter grows as bytes are fetched, which means that an aborted transfer
        // counts only what was asked for until then.
        QByteArray bytes = source(first + offset, n);
        counter->fetch_add(bytes.size());
        return bytes;
    };
    return r;
}

QByteArray SimCamera::contentOf(const QString& name) const
{
    // Gives the bytes that a full download should yield, for comparison. Videos are searched
    // before photos, the first file of that name wins, and an unknown name gives an empty array.
    // Overrides play no part.
    QMutexLocker lock(&m_mutex);
    for (const QList<SimFile>* list : {&d->videos, &d->photos})
        for (const SimFile& f : *list)
            if (f.name == name)
                return f.isVideo ? patternBytes(patternBlock(f.seed), 0, f.size) : SimImages::photo(f.name, f.seed);
    return {};
}

void SimCamera::setHonourRange(bool on)
{
    QMutexLocker lock(&m_mutex);
    d->honourRange = on;
}

qint64 SimCamera::contentBytesSent() const
{
    QMutexLocker lock(&m_mutex);
    // The counter is shared with replies still in flight, so it can go on rising after a reset.
    return d->contentBytesSent->load();
}

void SimCamera::resetContentBytesSent()
{
    QMutexLocker lock(&m_mutex);
    d->contentBytesSent->store(0);
}

SimHttpResponse SimCamera::settingsRead(const SimHttpRequest& rq)
{
    // The query names the groups wanted, in any case: TIME, SOUND, VIDEO_MODE or PHOTO_MODE. No
    // query means all of them, and an unknown name adds nothing.
    QMutexLocker lock(&m_mutex);
    QStringList keys;
    for (const QString& item : rq.query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        keys.append(item.section(QLatin1Char('='), 0, 0).toUpper());
    const bool all = keys.isEmpty();
    QByteArray body = "<CameraSetting>" + okCode();
    if (all || keys.contains(QStringLiteral("TIME"))) {
        // Seconds are not among the elements, so a client sees the clock only to the minute.
        const QDateTime t = QDateTime::currentDateTime().addMSecs(d->clockOffsetMs);
        const bool padded = !d->unpaddedClock;
        body += tag("Year", t.toString(QStringLiteral("yyyy"))) +
                tag("Month", t.toString(padded ? QStringLiteral("MM") : QStringLiteral("M"))) +
                tag("Day", t.toString(padded ? QStringLiteral("dd") : QStringLiteral("d"))) +
                tag("Hour", t.toString(padded ? QStringLiteral("HH") : QStringLiteral("H"))) +
                tag("Minute", t.toString(padded ? QStringLiteral("mm") : QStringLiteral("m")));
    }
    if (all || keys.contains(QStringLiteral("SOUND")))
        body += tag("Sound", d->sound);
    if (all || keys.contains(QStringLiteral("VIDEO_MODE")))
        body += tag("VIDEO_MODE", d->videoMode);
    if (all || keys.contains(QStringLiteral("PHOTO_MODE")))
        body += tag("PHOTO_MODE", d->photoMode);
    body += "</CameraSetting>";
    return SimHttpResponse::xml(body);
}

SimHttpResponse SimCamera::settingsWrite(const SimHttpRequest& rq)
{
    // Reading and checking need only the request, so the lock is taken later, when the values are
    // applied together.
    const QString text = QString::fromUtf8(rq.body);
    const QString setup = SimTags::value(text, QStringLiteral("CameraSetup"));
    if (setup.isNull())
        return errorReply(QStringLiteral("CameraSetup"), kBadRequest);

    // Check everything first so that a bad item changes nothing.
    std::optional<QString> ssid, password, sound, videoMode, photoMode;
    std::optional<QDateTime> time;
    qsizetype pos = 0;
    for (;;) {
        // Each Item is taken for the first kind that it contains, in the order tested here. If a
        // kind comes twice, the later item wins.
        const QString item = SimTags::value(setup, QStringLiteral("Item"), &pos);
        if (item.isNull())
            break;
        if (const QString idp = SimTags::value(item, QStringLiteral("IDPassword")); !idp.isNull()) {
            const QString id = SimTags::value(idp, QStringLiteral("ID"));
            const QString pw = SimTags::value(idp, QStringLiteral("Password"));
            // An ID of 1 to 32 characters and a password of 8 to 32; anything else refuses the
            // whole request.
            if (id.isEmpty() || id.size() > 32 || pw.size() < 8 || pw.size() > 32)
                return errorReply(QStringLiteral("CameraSetup"), kBadRequest);
            ssid = id;
            password = pw;
        } else if (const QString t = SimTags::value(item, QStringLiteral("Time")); !t.isNull()) {
            const QString joined = SimTags::value(t, QStringLiteral("Year")) + QLatin1Char('/') +
                                   SimTags::value(t, QStringLiteral("Month")) + QLatin1Char('/') +
                                   SimTags::value(t, QStringLiteral("Day")) + QLatin1Char(' ') +
                                   SimTags::value(t, QStringLiteral("Hour")) + QLatin1Char(':') +
                                   SimTags::value(t, QStringLiteral("Minute"));
            // A missing part leaves a gap in the joined text, so it does not parse and the request
            // is refused.
            const QDateTime dt = QDateTime::fromString(joined, QStringLiteral("yyyy/MM/dd HH:mm"));
            if (!dt.isValid())
                return errorReply(QStringLiteral("CameraSetup"), kBadRequest);
            time = dt;
        } else if (const QString s = SimTags::value(item, QStringLiteral("Sound")); !s.isNull()) {
            if (s != QLatin1String("ON") && s != QLatin1String("OFF"))
                return errorReply(QStringLiteral("CameraSetup"), kBadRequest);
            sound = s;
        } else if (const QString v = SimTags::value(item, QStringLiteral("VIDEO_MODE")); !v.isNull()) {
            if (!kVideoModes.contains(v))
                return errorReply(QStringLiteral("CameraSetup"), kBadRequest);
            videoMode = v;
        } else if (const QString ph = SimTags::value(item, QStringLiteral("PHOTO_MODE")); !ph.isNull()) {
            if (!kPhotoModes.contains(ph))
                return errorReply(QStringLiteral("CameraSetup"), kBadRequest);
            photoMode = ph;
        } else {
            return errorReply(QStringLiteral("CameraSetup"), kBadRequest);
        }
    }
    QMutexLocker lock(&m_mutex);
    if (ssid) {
        // ssid and password are set in the same branch above, so testing one covers both. The
        // running session is kept.
        d->ssid = *ssid;
        d->password = *password;
    }
    if (time) {
        const QDateTime now = QDateTime::currentDateTime();
        // A faulty camera takes the hours and minutes but its seconds run on.
        const qint64 seconds =
            d->clockKeepsSeconds ? now.addMSecs(d->clockOffsetMs).time().msecsSinceStartOfDay() % 60000 : 0;
        // At 12:00:30 host time, setting 14:05 stores 2 h 4 min 30 s, so the camera reads
        // 14:05:00. If the seconds run on and the old clock also stood at :30, another 30 seconds
        // are added and it reads 14:05:30.
        d->clockOffsetMs = now.msecsTo(*time) + seconds;
    }
    if (sound)
        d->sound = *sound;
    if (videoMode)
        d->videoMode = *videoMode;
    if (photoMode)
        d->photoMode = *photoMode;
    return SimHttpResponse::xml("<CameraSetup>" + okCode() + "</CameraSetup>");
}

SimHttpResponse SimCamera::cloudRead()
{
    QMutexLocker lock(&m_mutex);
    SimHttpResponse r;
    // The document is kept in plain form and scrambled on each read, so a new mask applies at
    // once.
    r.body = SimCloudDocument::scramble(d->cloudDocument, d->cloudMask);
    r.headers.append(SimHttpResponse::header("Content-Type", "application/octet-stream"));
    return r;
}

SimHttpResponse SimCamera::cloudWrite(const SimHttpRequest& rq)
{
    QMutexLocker lock(&m_mutex);
    bool sumOk = false;
    // Undone with the same mask that cloudRead uses. A wrong checksum or a text not enclosed in
    // CloudSetting leaves the stored document as it was.
    const QByteArray text = SimCloudDocument::unscramble(rq.body, d->cloudMask, &sumOk);
    if (!sumOk || !text.startsWith("<CloudSetting>") || !text.endsWith("</CloudSetting>"))
        return errorReply(QStringLiteral("CloudmodeSetup"), kBadRequest);
    d->cloudDocument = text;
    // Accepted uploads are answered without a body.
    SimHttpResponse r;
    return r;
}

SimHttpResponse SimCamera::scanAp()
{
    // Under the lock only the source is chosen; the host is asked afterwards, so that it can query
    // the cameras around, this one included. Without override or host the list is empty.
    QList<SimAccessPoint> aps;
    SimCameraHost* host = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (d->useScanOverride)
            aps = d->scanOverride;
        else
            host = m_host;
    }
    if (host)
        aps = host->accessPointsAround(this);
    QByteArray body = "<ScanAP>" + okCode();
    for (const auto& ap : aps)
        body += "<AP>" + tag("SSID", ap.ssid) + tag("RSSI", num(ap.rssi)) + tag("CIPHER", ap.cipher) + "</AP>";
    body += "</ScanAP>";
    return SimHttpResponse::xml(body);
}

SimHttpResponse SimCamera::quadScan(const SimHttpRequest& rq)
{
    // A scan in two steps: the query Rescan starts the timer and returns at once, and later
    // requests fetch the result when quadScanDelayMs has passed. There are three kinds of answer:
    // an empty ScanAP while waiting or before any rescan, a Total of 0 when nothing was found, and
    // otherwise the list.
    bool ready = false;
    QList<SimAccessPoint> aps;
    SimCameraHost* host = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (rq.query == QLatin1String("Rescan")) {
            d->quadScanTimer.start();
            return SimHttpResponse::xml("<Quadview>" + okCode() + "</Quadview>");
        }
        // The timer goes on after the delay, so the result can be read repeatedly until the next
        // Rescan starts the wait anew.
        ready = d->quadScanTimer.isValid() && d->quadScanTimer.elapsed() >= d->quadScanDelayMs;
        if (ready) {
            if (d->useScanOverride)
                aps = d->scanOverride;
            else
                host = m_host;
        }
    }
    if (host)
        aps = host->accessPointsAround(this);
    // Until the rescan has finished the scan element is empty.
    QByteArray list;
    for (const auto& ap : aps)
        list += "<AP>" + tag("SSID", ap.ssid) + tag("RSSI", num(ap.rssi)) + "</AP>";
    if (ready && list.isEmpty())
        list = "<Total>0</Total>";   // a finished scan that found nothing is not empty
    return SimHttpResponse::xml("<Quadview>" + okCode() + tag("ScanAP", list) + "</Quadview>");
}

SimHttpResponse SimCamera::handOver(const SimHttpRequest& rq)
{
    const QString text = QString::fromUtf8(rq.body);
    const QString ssid = SimTags::value(text, QStringLiteral("SSID"));
    const QString password = SimTags::value(text, QStringLiteral("Password"));
    if (ssid.isEmpty())
        return errorReply(QStringLiteral("Quadview"), kBadRequest);
    SimCameraHost* host = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        // Testing and setting the status under one lock lets only one of two simultaneous requests
        // through. The other gets kBusy until the status is changed from 1.
        if (d->handOverStatus == 1)
            return errorReply(QStringLiteral("Quadview"), kBusy);
        d->handOverStatus = 1;
        host = m_host;
    }
    // Called without the lock, so the host can read the delay and the fail code and report the
    // outcome through setHandOverStatus. The reply only confirms the start; the client polls for
    // the result.
    if (host)
        host->startHandOver(this, rq.localAddress, ssid, password);
    return SimHttpResponse::xml("<APtoStation>" + okCode() + "</APtoStation>");
}

SimHttpResponse SimCamera::handOverStatusReply()
{
    QMutexLocker lock(&m_mutex);
    // A failed hand-over is told as the ErrorCode itself and without a status element; other
    // values, such as 1 while it runs, come with ErrorCode 0.
    if (d->handOverStatus < 0)
        return errorReply(QStringLiteral("Quadview"), d->handOverStatus);
    return SimHttpResponse::xml("<Quadview>" + okCode() + tag("APtoStationStatus", num(d->handOverStatus)) +
                                "</Quadview>");
}

SimHttpResponse SimCamera::preview()
{
    // The values are copied under the lock and the picture is drawn after it is released, so
    // drawing does not hold up other requests.
    QString name;
    QDateTime now;
    int frame = 0;
    QColor colour;
    SimPreviewBody kind = SimPreviewBody::Normal;
    {
        QMutexLocker lock(&m_mutex);
        if (d->strictStreamModes && d->streamType != QLatin1String("HTTP_JPEG_WQVGA")) {
            SimHttpResponse r;
            r.status = 404;
            r.reason = "Not Found";
            return r;
        }
        name = d->ssid;
        now = QDateTime::currentDateTime().addMSecs(d->clockOffsetMs);
        // Counts only pictures really served, as previewCount does; the 404 above has returned
        // before either is raised.
        frame = d->previewFrame++;
        colour = d->previewColour;
        kind = d->previewBody;
        ++d->previewCount;
    }
    // Filler between a picture's start and end markers: framed, not a picture.
    auto framedFiller = [](qsizetype size) {
        QByteArray body(size, '\x55');
        body[0] = char(0xFF);
        body[1] = char(0xD8);
        body[size - 2] = char(0xFF);
        body[size - 1] = char(0xD9);
        return body;
    };
    SimHttpResponse r;
    switch (kind) {
    case SimPreviewBody::Normal:
        r.body = SimImages::preview(name, now, frame, colour);
        break;
    case SimPreviewBody::Short:
        r.body = framedFiller(1999);
        break;
    case SimPreviewBody::WrongEnd:
        r.body = SimImages::preview(name, now, frame, colour);
        // Turns the closing FF D9 into FF D8, so the picture is complete but ends in a start
        // marker.
        r.body[r.body.size() - 1] = char(0xD8);
        break;
    case SimPreviewBody::Undecodable:
        r.body = framedFiller(4000);
        break;
    }
    r.headers.append(SimHttpResponse::header("Content-Type", "image/jpeg"));
    return r;
}

SimHttpResponse SimCamera::videoResolutions()
{
    // One String element for each resolution, in the fixed order of the list and whatever the
    // current setting is.
    QByteArray body = "<CameraVideoRList>" + okCode();
    for (const QString& r : kResolutions)
        body += tag("String", r);
    body += "</CameraVideoRList>";
    return SimHttpResponse::xml(body);
}
