#pragma once
#include "SimFault.h"
#include "SimFile.h"
#include "SimHttpRequest.h"
#include "SimHttpResponse.h"
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SimCameraHost;

// What "/mjpeg/amba.jpg" serves (quad-view tests).
enum class SimPreviewBody {
    Normal,        // a real picture
    Short,         // 1999 bytes with both JPEG markers
    WrongEnd,      // the picture with its last two bytes FF D8
    Undecodable,   // 4000 bytes framed by FF D8 ... FF D9, no picture inside
};

// One simulated camera: its state, its fault knobs and its request log. It is
// independent of the addresses that serve it (SimWorld::attach decides which
// camera answers where). Every public method is thread-safe: servers call
// respond() on the simulator's thread while tests turn knobs from theirs.
class SimCamera final {
public:
    // The camera's error codes ("ErrorCode" in replies).
    enum ErrorCode : int {
        kOk = 0,
        kWrongPassword = -1,
        kNotLoggedIn = -2,       // missing or stale session cookie
        kHandOverRefused = -3,   // hand-over: the other camera refused the password
        kBusy = -4,              // action not possible now (e.g. photo while recording)
        kNoCard = -5,            // memory card missing or full
        kBadRequest = -6,        // unknown action, malformed document, value out of range
        kBatteryLow = -7,
        kHandOverNotFound = -9,   // hand-over: no camera network of that name in range
    };

    // mac: 8 hexadecimal digits (made from the SSID when empty); password:
    // the factory password derived from the MAC when empty.
    explicit SimCamera(const QString& ssid, const QString& password = {}, const QString& mac = {});
    ~SimCamera();
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    void setHost(SimCameraHost* host);

    // ---- identity ----
    QString ssid() const;       // the camera name is its network name
    QString password() const;   // Wi-Fi and login password
    QString mac() const;
    QString cameraId() const;   // the factory network name
    void setSsid(const QString& ssid);
    void setPassword(const QString& password);
    static QString factoryPassword(const QString& mac);   // one decimal digit per MAC digit

    // ---- session ----
    QString sessionKey() const;   // empty when nobody is logged in
    QString streamType() const;   // "RTP_H264_WQVGA" or "HTTP_JPEG_WQVGA"
    int loginCount() const;

    // ---- state ----
    void setBattery(int level);
    int battery() const;
    void setAdaptor(bool connected);
    bool adaptor() const;
    void setLowBattery(bool low);   // every session command then answers -7
    void setDZoomEnable(bool enabled);
    QString digitalZoom() const;   // "1.0" .. "4.0"
    bool isRecording() const;
    int recordingSeconds() const;
    bool isTimeLapse() const;
    QString sound() const;
    QString videoMode() const;
    QString photoMode() const;
    QString videoResolution() const;
    void setVideoResolution(const QString& name);
    QDateTime clock() const;   // the camera's local time
    void setClock(const QDateTime& localTime);
    // How far the camera's clock is ahead of the computer's (negative:
    // behind), in milliseconds; a set clock gives it anew.
    qint64 clockOffsetMs() const;
    void setClockOffsetMs(qint64 ms);
    // A faulty clock: a setting changes hours and minutes, the seconds run on.
    void setClockKeepsSeconds(bool keeps);
    // The settings reply's Month, Day, Hour and Minute without leading zeros
    // ("2014/2/3 9:5"), as some cameras send them.
    void setUnpaddedClock(bool unpadded);
    int formatCount() const;
    void setCardPresent(bool present);   // no card: capture and format answer -5

    // The cloud settings document in clear text.
    QByteArray cloudDocument() const;
    void setCloudDocument(const QByteArray& text);
    void setCloudMask(quint8 mask);

    // ---- files ----
    void addVideo(const QString& name, qint64 size, const QString& resolution = QStringLiteral("FHD30"));
    void addPhoto(const QString& name, const QString& resolution = QStringLiteral("12M"));
    void addSampleFiles(int videos, int photos, qint64 videoSize = 2 * 1024 * 1024);
    QList<SimFile> videos() const;
    QList<SimFile> photos() const;
    void clearFiles();
    bool filesChangedFlag() const;
    // At most this many entries per list page (0: the whole requested range).
    void setMaxListEntries(int n);
    // Changes what the list pages say about one file (index into videos() or
    // photos()) and what its thumbnail serves; false when there is no such
    // file. The override stays with the file until it is deleted.
    bool overrideFile(bool video, int index, const SimFileOverride& how);
    // The time the list gives for one file (index into videos() or photos());
    // false when there is no such file.
    bool setFileTime(bool video, int index, const QDateTime& localTime);
    // A file's whole content as it is served (empty when there is no such name).
    QByteArray contentOf(const QString& name) const;
    // Contents honour a single "Range" (206 with Content-Range, 416 past the
    // end) unless turned off: then the whole file comes with 200.
    void setHonourRange(bool on);
    // Content bytes of card files handed to the connections (what a cut
    // reply did not send is not counted), since the start or the last reset.
    qint64 contentBytesSent() const;
    void resetContentBytesSent();
    // "bytes=A-B", "bytes=A-", "bytes=-N" against a file of size bytes:
    // first and last byte; none for anything the server ignores.
    static std::optional<std::pair<qint64, qint64>> parseRange(const QByteArray& value, qint64 size);

    // ---- scans and the quad hand-over ----
    // Replaces what the host reports around this camera (empty list + false: the host's view).
    void setScanResults(const QList<SimAccessPoint>& aps, bool useOverride = true);
    void setQuadScanDelayMs(int ms);   // rescan to result; default 1500
    void setHandOverDelayMs(int ms);   // hand-over to appearance; default 3000
    int handOverDelayMs() const;
    void setHandOverFailCode(int code);   // 0: off; otherwise the hand-over ends with this code
    int handOverFailCode() const;
    void setHandOverStatus(int status);   // called by the host: 2 done, negative: failure
    int handOverStatus() const;           // 0 idle, 1 under way, 2 done, negative: code
    // The host (101..130, 0: the first free one) at which this camera appears
    // when another camera hands it over.
    void setStationHost(int host);
    int stationHost() const;

    // ---- previews ----
    // The preview's background colour; each camera has its own from its MAC.
    QColor previewColour() const;
    void setPreviewColour(const QColor& colour);
    void setPreviewBody(SimPreviewBody body);
    // Strict stream modes: previews only while the stream type is
    // HTTP_JPEG_WQVGA (404 otherwise), RTSP only while it is RTP_H264_WQVGA.
    void setStrictStreamModes(bool strict);
    bool servesRtsp() const;
    int previewCount() const;   // previews served

    // ---- faults ----
    // The next `times` requests to `path` (-1: all until cleared) answer with
    // code, after `skip` of them went through untouched.
    void failPath(const QString& path, int code, int times = -1, int skip = 0);
    // The next `times` RemoteControl requests with this action answer with code.
    void failAction(const QString& action, int code, int times = -1);
    void addFault(const SimFault& fault);
    void clearFaults();   // error codes and transport faults
    void setRefuseConnections(bool refuse);
    bool refusesConnections() const;
    // Runs action once, just before the request to `path` after `skip` others
    // to it is answered (on the simulator's thread, no lock held): a card
    // that changes in the middle of a listing.
    void beforeRequest(const QString& path, int skip, std::function<void(SimCamera&)> action);

    // ---- request log ----
    // The newest requests at most are kept.
    static constexpr qsizetype kMaxLoggedRequests = 4096;
    QList<SimHttpRequest> requests() const;
    QList<SimHttpRequest> requestsTo(const QString& path) const;
    int requestCount(const QString& path = {}) const;
    void clearRequests();
    void setLogToStderr(bool on);

    // ---- serving (the server calls these on the simulator's thread) ----
    // Records the request, picks its transport fault (consumed) and answers.
    std::optional<SimFault> takeFault(const SimHttpRequest& request);
    SimHttpResponse respond(const SimHttpRequest& request);

private:
    struct State;
    struct CodeFault {
        QString key;
        int code = 0;
        int times = -1;
        int skip = 0;
    };

    SimHttpResponse dispatch(const SimHttpRequest& rq);
    SimHttpResponse login(const SimHttpRequest& rq);
    SimHttpResponse finder();
    SimHttpResponse status(const SimHttpRequest& rq);
    SimHttpResponse remoteControl(const SimHttpRequest& rq);
    SimHttpResponse fileNumbers();
    SimHttpResponse fileList(const SimHttpRequest& rq, bool videos);
    // listedPathsOnly: only files whose listed URI or thumbnail is overridden.
    SimHttpResponse fileContent(const SimHttpRequest& rq, bool listedPathsOnly);
    static SimHttpResponse contentReply(SimFile& f, const QByteArray& range,
                                        const std::shared_ptr<std::atomic<qint64>>& counter);
    SimHttpResponse settingsRead(const SimHttpRequest& rq);
    SimHttpResponse settingsWrite(const SimHttpRequest& rq);
    SimHttpResponse cloudRead();
    SimHttpResponse cloudWrite(const SimHttpRequest& rq);
    SimHttpResponse scanAp();
    SimHttpResponse quadScan(const SimHttpRequest& rq);
    SimHttpResponse handOver(const SimHttpRequest& rq);
    SimHttpResponse handOverStatusReply();
    SimHttpResponse preview();
    SimHttpResponse videoResolutions();

    static SimHttpResponse errorReply(const QString& root, int code);
    std::optional<int> takeCode(QList<CodeFault>& list, const QString& key);
    void addPhotoLocked(const QString& resolution);
    void addVideoLocked(qint64 size, const QString& resolution);
    void factoryResetLocked();

    mutable QMutex m_mutex;
    std::unique_ptr<State> d;
    SimCameraHost* m_host = nullptr;
};
