#pragma once
#include "CameraStatus.h"
#include "HttpAccess.h"
#include "NuvolanCamera.h"
#include "QuadView.h"

#include <HttpClient.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The camera command client. Every synchronous command addresses the
// controller's current camera (CameraController::instance()->videoCamera()),
// taking one snapshot of its address and session when it starts.
//
// "None" in the arguments: a null QString (QString()) is none, an empty
// non-null one (QStringLiteral("") / QLatin1String("")) is the empty text. So
// SendCommandRaw(path, {}, {}, {}, true) is a GET with the default header and
// SendCommandRaw(path, {}, "GET", "", true) a GET with the cookie line only.
// Sessions and keys that may be none are std::optional<QString>.
//
// Results of the command form: 1 success, 0 refused (low battery), 3
// transport failure (also: the gate was busy for too long, or the calling
// thread already holds it), a negative number is the camera's "ErrorCode".
class KorvexCameraAccess : public HttpAccess {
public:
    KorvexCameraAccess();
    ~KorvexCameraAccess() override;

    // ---- core ------------------------------------------------------------
    long SendCommandRaw(const QString& path, const QString& command, const QString& method, const QString& header,
                        bool checkErr);
    // Data form: a POST of raw bytes with this client's own SessionKey;
    // returns the transport result, the reply's error code is not read.
    long SendCommandRaw(const QString& path, const QByteArray& data, const QString& header);
    long SendCommand(const QString& path, const QString& command);

    long Login(const QString& password);
    void Logout();
    bool CheckCameraExist();
    HttpRequest checkCameraExist(const QString& address,
                                 std::function<void(const QString& ssid, const QString& mac)> finish,
                                 std::function<void()> failed);
    // On a transport of its own (as RemoteActionChangeStreamType), with the
    // record's session. A record of another camera without an address is
    // sent nothing (a log line says so).
    void CameraRestart(const std::shared_ptr<NuvolanCamera>& camera);

    // Positional tag readers: the text between the first "<tag>" and the
    // first "</tag>" at or after start. last (if given) becomes the position
    // just past the closing tag, 0 when not found, untouched when start is at
    // or past the end. GetLongWithTag always searches from 0.
    static QString GetStringWithTag(const QString& text, const QString& tag, qsizetype start = 0,
                                    qsizetype* last = nullptr);
    // The same on a view (a part of a reply read in place).
    static QString stringWithTag(QStringView text, QStringView tag, qsizetype start, qsizetype* last);
    static long GetLongWithTag(const QString& text, const QString& tag, qsizetype start = 0, qsizetype* last = nullptr);
    // Decimal reading as the camera's numbers are read: blanks, a sign,
    // digits up to the first non-digit, saturated to 32 bits; no digits: 0.
    static long parseLong(const QString& text);
    // Session key in a login reply's "Server" header value, or none.
    static std::optional<QString> sessionKeyFromServerHeader(const QByteArray& serverValue);
    // The positional finder reply: characters 4 to 11 are the MAC text, 12
    // on the network name. False (both untouched) when shorter than minimum.
    static bool parseFinderReply(const QString& text, qsizetype minimum, QString* mac, QString* ssid);

    bool CheckAsyncError(const QString& reply);
    void CloneFrom(const KorvexCameraAccess* other);

    std::optional<QString> getWiFiCamURL() const;
    void setWiFiCamURL(const std::optional<QString>& url);
    std::optional<QString> getSessionKey() const;
    void setSessionKey(const std::optional<QString>& key);
    long getTotalCount() const { return totalCount; }
    void setTotalCount(long count) { totalCount = count; }
    bool isLowBattery() const { return bLowBattery; }
    void setLowBattery(bool on) { bLowBattery = on; }

    // A client of one camera of several (the quad view's moved cameras, a
    // sync of every camera): its commands, login and finder check go to this
    // record's address with its session instead of the controller's current
    // camera. Such a client never speaks for the session: a failure is not
    // reported as the current camera's (cameraUnreachable) and an error code
    // raises no alert (the caller names it). Set before its first command.
    void setAddressedCamera(std::shared_ptr<NuvolanCamera> camera) { m_addressed = std::move(camera); }
    const std::shared_ptr<NuvolanCamera>& addressedCamera() const { return m_addressed; }

    // Builds a camera URL from parts: http, host = address, the port of
    // CameraConfig::httpPort() unless it is 80, then the path (a leading "/"
    // is added; a full URL given as path contributes only its path and query)
    // and query. Text from the camera can never change the host. Invalid when
    // address is empty or no host.
    static QUrl cameraUrl(const QString& address, const QString& path, const QString& query = QString());
    // The same for the current camera's own commands and the finder check
    // only: there an empty address stands for CameraConfig::defaultAddress().
    static QUrl currentCameraUrl(const QString& address, const QString& path, const QString& query = QString());

    // ---- status and remote actions ---------------------------------------
    // shortTimeout: 3 s, else 10 s. A reply with a non-zero "ErrorCode" calls
    // neither callback (CheckAsyncError handles it).
    HttpRequest getCameraStatus(bool shortTimeout, std::function<void(const CameraStatus&)> finish,
                                std::function<void()> failed);
    static CameraStatus fillCameraStatus(const QString& reply);
    // The date and time of a settings reply (local time), or none.
    static std::optional<QDateTime> readDateTime(const QString& reply);

    bool RemoteActionPhoto();
    bool RemoteActionPhotoTimeLapse(int action);   // 0 start, 1 stop
    bool RemoteActionRecord(int action);           // 0 start, 1 stop
    void ZoomIn();
    void ZoomOut();
    bool AdaptorConnected();
    long GetBatteryLife();      // -1 on failure
    long GetRemainingTime();    // -1 on failure
    QString GetDigitalZoom();   // "1.0" on failure
    // On a transport of its own: never waits behind nor disturbs a command
    // in flight on this client.
    void RemoteActionChangeStreamType(const QString& streamType);

    // ---- files --------------------------------------------------------------
    bool GetFileNumbers(long* videos, long* photos, bool* changed);
    bool GetFileNumbers(long* videos, long* photos);
    // camera: the record asked (nullptr: the current camera). A record of
    // another camera without an address fails at once, without traffic.
    HttpRequest GetFileNumbers(const std::shared_ptr<NuvolanCamera>& camera,
                               std::function<void(long videos, long photos, bool changed)> finish,
                               std::function<void()> failed);
    // count (optional): the camera's count of the kind that this call read
    // (totalCount is shared by every caller of the client); it stays as it
    // was when the count request failed. pageResult (optional): 1 when the
    // page request succeeded, else its transport result or the camera's
    // error code (the lists are then empty).
    bool GetVideoList(QStringList& names, QStringList& FileUri, QStringList& Thumbnail, QStringList& Dates,
                      QStringList& Sizes, QStringList& Resolutions, long start, long* count = nullptr,
                      long* pageResult = nullptr);
    bool GetPhotoList(QStringList& names, QStringList& FileUri, QStringList& Thumbnail, QStringList& Dates,
                      QStringList& Sizes, QStringList& Resolutions, long start, long* count = nullptr,
                      long* pageResult = nullptr);
    // Appends the entries of a file-list reply to the six lists.
    static void parseFileList(const QString& text, QStringList& names, QStringList& FileUri, QStringList& Thumbnail,
                              QStringList& Dates, QStringList& Sizes, QStringList& Resolutions);
    std::optional<QByteArray> GetContentFromPath(const QString& path);
    // Streams the body to a temporary file beside target and renames it over
    // target (replacing a symbolic link there, never writing through it) only
    // when a 2xx reply without a camera error code arrived whole; otherwise
    // nothing is written and an existing target stays as it was. A reply
    // longer than CameraFiles::freeSpace() is refused before any byte is
    // written.
    bool SaveContentTo(const QString& path, const QString& target);
    // items: album records; only their "URI" is read.
    bool DeleteFiles(const QList<QVariantMap>& items);
    bool DeleteFile(const QString& path);
    bool GetFileChanged();
    bool GetVideoResolutions(QStringList& list);
    // The one mapping from a camera's file name to a name inside a local
    // folder: directories stripped; "", ".", "..", NUL give a null string.
    static QString localFileName(const QString& cameraName);

    // ---- settings and cloud ----------------------------------------------
    // settings: "Time" (QDateTime, or a null QVariant when none), "Sound",
    // "VIDEO_MODE", "PHOTO_MODE" (QString), "IDPassword" (QVariantMap with
    // "ID" and "Password").
    bool GetCameraSettings(QVariantMap& settings);
    bool SetCameraSettings(QVariantMap& settings, bool saveID, bool saveTime);
    static QString settingsDocument(const QVariantMap& settings, bool saveID, bool saveTime);
    // A camera reply as it may be logged: the values of password elements
    // and every occurrence of the given secrets are masked.
    static QString loggable(const QString& reply, const QStringList& secrets = {});
    std::optional<QDateTime> GetCameraDateTime();
    bool FormatSD();
    bool setDefault();
    // cloud: "Ustream", "Youtube" (QVariantMap of QString), "APList"
    // (QVariantList of QVariantMap with "SSID", "PASSWORD", "CIPHER",
    // "CloudACTIVE").
    bool GetCloudSettings(QVariantMap& cloud);
    // How a cloud upload ended, as far as this side can tell.
    enum class CloudSaveAnswer {
        Confirmed,          // a complete reply without a body or with ErrorCode 0
        ClosedUnanswered,   // the whole request written, then closed without a byte of reply
        SilentAfterWrite,   // the whole request written, then no byte until the time-out
        ErrorCode,          // a reply naming a camera error code (its alert is shown)
        NotSent,            // no connection, or the request not written in full
        BadReply,           // a reply that began and was cut short or malformed
    };
    // The upload's answer from the transport's view of it: written is
    // whether every byte of the request went out.
    static CloudSaveAnswer judgeCloudSave(bool written, HttpAccess::Outcome outcome, qint64 errorCode,
                                          bool replyStarted, bool complete, const QByteArray& body);
    static bool cloudSaveSucceeded(CloudSaveAnswer answer);
    // True when the camera took the upload (Confirmed, ClosedUnanswered,
    // SilentAfterWrite: a camera that applies its cloud settings may drop
    // the connection instead of answering). An error code raises its alert
    // as every command does.
    bool SetCloudSettings(const QVariantMap& cloud);
    static QString cloudDocument(const QVariantMap& cloud);
    // The access points around the camera ("/CGI/ScanAP", error alerts on):
    // the reply's text, or none when the command did not succeed.
    std::optional<QString> ScanAP();
    // Scrambled form: each byte XOR the mask, then the 16-bit sum of the
    // scrambled bytes, high byte first. An empty text gives an empty array.
    static QByteArray xorEncode(const QString& text);
    static QByteArray xorEncode(const QString& text, quint8 mask);
    static QString xorDecode(const QByteArray& data);
    static QString xorDecode(const QByteArray& data, quint8 mask);
    // The access points of a decoded cloud document, as in "APList".
    static QVariantList parseAccessPoints(const QString& text);
    bool SetCameraDateTime(const QDateTime& date);
    // The clock of the camera at an endpoint, on a transport of its own
    // (beside the gate, from any thread), so that several cameras can be read
    // and set at the same moment. cancel (optional) ends the wait within
    // 20 ms. No alert: the caller names the camera. result: 1, the camera's
    // error code, or 3.
    struct ClockAnswer {
        long result = WWW_FAIL_SEND_REQUEST;
        std::optional<QDateTime> time;   // the camera's local time (hours and minutes)
    };
    static ClockAnswer readClockAt(const NuvolanCamera::Endpoint& camera, const std::atomic<bool>* cancel);
    // Sets that camera's clock to the minute of date (the camera takes hours
    // and minutes; its seconds start at 00 when the request arrives).
    static long setClockAt(const NuvolanCamera::Endpoint& camera, const QDateTime& date,
                           const std::atomic<bool>* cancel);

    // ---- quad view --------------------------------------------------------
    long GetQuadviewScanAPRescan();
    QuadView GetQuadviewScanAP();
    static QuadView parseScanAP(const QString& text);
    bool PostQuadviewAPtoStation(const QString& ssid, const QString& password);
    QString GetAPtoStationStatus();
    // Logs in to the camera of the given record on a transport of its own
    // (never lost to a command in flight on this client) and puts that
    // camera's session key and ID into the record; this client's own key and
    // the current camera's record are not touched. Returns the record.
    std::shared_ptr<NuvolanCamera> quadCameraLogin(const std::shared_ptr<NuvolanCamera>& camera);
    // Status of the camera of the given record. A record of another camera
    // without an address (and a null one) fails at once, without traffic and
    // without an alert.
    // With refused given, a reply naming an error code goes there instead
    // of the error alerts, and the low-battery state of this client is left
    // alone: a moved camera's trouble belongs to its tile, not to the
    // camera this client addresses.
    HttpRequest getQuadViewStatus(const std::shared_ptr<NuvolanCamera>& camera,
                                  std::function<void(const CameraStatus&)> finish, std::function<void()> failed,
                                  std::function<void(long code)> refused = {});
    // A remote action ("PHOTO", "VIDEO_START", "VIDEO_STOP") to the camera of
    // the given record, with its address and session key, beside the gate:
    // 1, the camera's error code, or 3 (transport failure; also a record of
    // another camera without an address, which is sent nothing).
    long quadRemoteAction(const std::shared_ptr<NuvolanCamera>& camera, const QString& action);

    // A file's content read into memory (GetContentFromPath) may be this large.
    static constexpr qint64 kMaxContentBytes = 64 * 1024 * 1024;

    // How many times GetCameraDateTime asks before it gives up.
    static constexpr int kDateTimeAttempts = 3;

    // While one lives, the commands that this thread sends through client
    // (and their waits at the gate) end as soon as *cancel is raised, and on
    // the main thread they let user input through to the windows: a modal
    // progress window's Cancel, Escape and close box work during a long
    // listing. A cancelled command is no sign of the camera.
    class CommandScope {
    public:
        CommandScope(KorvexCameraAccess& client, const std::atomic<bool>* cancel);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        friend class KorvexCameraAccess;
        KorvexCameraAccess* m_client;
        const std::atomic<bool>* m_cancel;
        const CommandScope* m_outer;
    };

private:
    friend class CameraFiles;   // its transfers go to the current camera beside the gate
    friend class SyncEngine;    // its downloads too
    class Gate;
    class PrefixSink;
    // One command's outcome, copied while the gate is held so that a second
    // caller cannot replace the reply before this one has read it.
    struct Reply {
        long result = WWW_FAIL_SEND_REQUEST;
        QByteArray body;
        std::optional<HttpResponse> response;
        bool complete = false;       // the transfer ended on its own with every announced byte
        bool written = false;        // every byte of the request went out
        bool replyStarted = false;   // a byte of the reply arrived
        HttpAccess::Outcome outcome = HttpAccess::Outcome::None;
        qint64 errorCode = -1;
        QString text() const { return QString::fromUtf8(body); }
    };
    // maxReply: the most a reply kept in memory may carry (commands and
    // lists: HttpAccess::kMaxReplyBytes; a file's content: kMaxContentBytes).
    Reply sendCommand(const QString& path, const QString& command, const QString& method, const QString& header,
                      bool checkErr, PrefixSink* sink = nullptr, qint64 maxReply = kMaxReplyBytes);
    // The data form of SendCommandRaw: posts raw bytes, reads no error code.
    Reply sendData(const QString& path, const QByteArray& data, const QString& header);
    // Sends a prepared request on a transport of its own, beside the gate:
    // for commands that a command in flight on this client must not hold up
    // or refuse (a nested call on the thread that holds the gate).
    static Reply sendAside(const QString& method, const QUrl& url, const QString& header, const QByteArray& body,
                           const std::atomic<bool>* cancel = nullptr);
    static NuvolanCamera::Endpoint currentEndpoint();
    // Where this client's own commands go: its addressed camera, or the current one.
    NuvolanCamera::Endpoint commandEndpoint() const;
    // The record this client's login and finder check fill in.
    std::shared_ptr<NuvolanCamera> commandCamera() const;
    // The endpoint of a command addressed to a camera record. The current
    // camera's own record without an address goes to the default address; a
    // record of another camera without one (or no record) gives none, and a
    // line naming the command says why.
    static std::optional<NuvolanCamera::Endpoint> recordEndpoint(const std::shared_ptr<NuvolanCamera>& camera,
                                                                 const char* command);
    bool handleErrorCode(long code, bool alert);
    bool acquireGate();
    void releaseGate();
    // The cancel flag of this thread's innermost CommandScope for this client.
    const std::atomic<bool>* scopeCancel() const;
    void showAlert(long code);
    bool postAction(const QString& body);
    bool GetList(const QString& path, bool videos, QStringList& names, QStringList& FileUri, QStringList& Thumbnail,
                 QStringList& Dates, QStringList& Sizes, QStringList& Resolutions, long start, long* countOut,
                 long* pageResult);
    HttpRequest statusRequest(const QString& address, const std::optional<QString>& session, double timeout,
                              std::function<void(const CameraStatus&)> finish, std::function<void()> failed,
                              std::function<void(long code)> refused = {});
    bool confirmAction(const QString& body, const QString& word);

    std::optional<QString> SessionKey;
    std::optional<QString> WiFiCamURL;
    mutable std::mutex m_keyMutex;   // SessionKey, WiFiCamURL
    std::atomic<bool> bWaitingCmd{false};
    std::atomic<bool> bLowBattery{false};
    std::atomic<long> totalCount{0};
    std::unique_ptr<Gate> m_gate;
    std::shared_ptr<NuvolanCamera> m_addressed;
    // Expires with this client: an asynchronous reply that arrives after it
    // (the application ending, a test's next controller) is dropped.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
