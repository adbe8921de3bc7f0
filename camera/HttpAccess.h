#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>

class QEventLoop;
class QIODevice;
class ModalPanel;

#define WWW_SUCCESS 1
#define WWW_FAIL_SEND_REQUEST 3

// The status line and header fields of the last HTTP reply.
struct HttpResponse {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;   // in reply order
    qint64 expectedContentLength = -1;              // -1: unknown
    // The first field of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
};

// Sends one HTTP request and blocks the calling thread until the reply ends,
// fails, is cancelled or no byte has moved for TimeOut seconds. Works on the
// main thread and on worker threads: the wait runs a local event loop of the
// calling thread, so its timers and sockets stay alive; on the main thread
// user input is held back unless a modal window is given.
//
// Each request opens a fresh TCP connection and closes it at the end: the
// camera's small server writes header block and body separately, and a
// reused connection then waits on delayed acknowledgements. Requests go
// straight to the URL's host (no proxy) and redirects are not followed.
//
// One object carries one request at a time (KorvexCameraAccess's gate sees
// to that for shared clients).
class HttpAccess {
public:
    using ProgressCallback = void (*)(void* data, qint64 totalReceiveSize, qint64 receivedSize, qint64 totalSendSize,
                                      qint64 sentSize);

    // How the last request ended.
    enum class Outcome {
        None,        // no request yet
        Finished,    // the reply ended on its own (Content-Length, last chunk or the peer's close)
        Failed,      // connection or protocol error, see ErrorCode
        TimedOut,    // no progress for TimeOut seconds
        Cancelled,   // a cancel flag was raised
    };

    // Transport error codes in ErrorCode beyond QAbstractSocket::SocketError.
    enum TransportError : qint64 {
        ErrorInvalidUrl = 1000,
        ErrorProtocol = 1001,    // a reply that is not HTTP/1.x, or malformed framing
        ErrorTruncated = 1002,   // the peer closed before the announced length
        ErrorSinkWrite = 1003,   // the body sink refused bytes
        ErrorHeaderTooLarge = 1004,
        ErrorBodyTooLarge = 1005,   // a reply kept in memory grew past its limit
    };

    // A reply kept in memory (no sink) may hold this many body bytes and
    // last this long in all, unless the request says otherwise: a camera
    // that sends without end never fills the memory nor holds the caller.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr double kReplyTotalTimeOut = 15.0;

    HttpAccess();
    virtual ~HttpAccess();
    HttpAccess(const HttpAccess&) = delete;
    HttpAccess& operator=(const HttpAccess&) = delete;

    void SetRequestInfo(const QString& userAgent, const QString& method, const QString& url, const QString& header);
    // The same with a URL built from parts (preferred: nothing is re-parsed).
    void SetRequestInfo(const QString& userAgent, const QString& method, const QUrl& url, const QString& header);
    // For the next request only; then 3.0 again.
    void SetTimeOut(double seconds);
    // Hooks for the next request only; all four are cleared when it ends.
    // window: shown application-modal while waiting (main thread only).
    void SetHttpReqUploadCallback(ProgressCallback callback, void* callbackData, ModalPanel* window, bool* userCancel);
    // For the next request only: the body goes to sink instead of ReturnData,
    // so memory stays small whatever its size. The sink is not owned.
    void SetResponseSink(QIODevice* sink);
    // For the next request only: it ends as cancelled once *flag is true
    // (set from any thread; looked at as often as the time-out).
    void SetCancelFlag(const std::atomic<bool>* flag) { m_cancelFlag = flag; }
    // For the next request only: it ends as timed out once it has lasted this
    // many seconds in all, however steadily bytes move (0: no such limit).
    void SetTotalTimeOut(double seconds) { m_totalTimeOut = seconds; }
    // For the next request only: a wait on the main thread lets user input
    // through (for a modal window of the caller's that must stay usable).
    void SetUserInput(bool on) { m_userInput = on; }
    // For the next request only: the limit of a reply kept in memory.
    void SetMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }

    // body: UTF-8 of the text; a null text sends no body.
    int HttpSendRequest(const QString& body);
    int loHttpSendRequest(const QByteArray& body, const bool* cancel, HttpAccess* receiver);

    // Outcome of the last request.
    Outcome lastOutcome() const { return m_outcome; }
    // The last reply ended on its own and carried every announced byte.
    bool lastTransferComplete() const;
    // The last reply's body had neither a length nor chunks: it ended when
    // the connection did, which a cut or a reset does too. Such a body is
    // whole only when its length is known from elsewhere.
    bool lastEndedAtClose() const { return m_endedAtClose; }

    // Per request (see the members' meaning in the transport description).
    QString UserAgent;
    QString Method;
    QString URL;
    QString Header;
    bool bRequestFinish = false;
    qint64 TotalReceiveSize = -1;
    qint64 ReceivedSize = 0;
    qint64 TotalSendSize = 0;
    qint64 SentSize = 0;
    void* pProgressCallbackData = nullptr;
    ProgressCallback pProgressCallback = nullptr;
    bool* pbUserCancel = nullptr;
    double TimeOut = 3.0;
    double TimeStart = 0;
    ModalPanel* window = nullptr;
    std::optional<QByteArray> ReturnData;   // none until the first body bytes
    qint64 ErrorCode = -1;                  // -1: no error
    std::optional<HttpResponse> ReqResponse;

    static constexpr double kDefaultTimeOut = 3.0;

    // Splits header text into fields as the transport sends them: lines at
    // CRLF, each line at ": " (first piece name, second value, others
    // dropped; one piece: empty value; empty lines skipped); a repeated name
    // appends its value to the first after a comma.
    static QList<QPair<QByteArray, QByteArray>> splitHeader(const QString& header);

    // What the reply framing made of bytes from the peer (status line,
    // headers, Content-Length, chunked or until-close bodies), fed in pieces
    // of pieceSize bytes as a socket would deliver them; peerCloses: the
    // connection ends after the last byte. Outcome::None: still waiting.
    struct ReplyReading {
        Outcome outcome = Outcome::None;
        qint64 errorCode = -1;
        std::optional<HttpResponse> response;
        QByteArray body;
    };
    static ReplyReading readReply(const QByteArray& bytes, qsizetype pieceSize, bool peerCloses,
                                  const QString& method = QStringLiteral("GET"));

    // Service callbacks (the receiver of loHttpSendRequest gets them).
    virtual void didReceiveResponse(const HttpResponse& response);
    virtual void didReceiveData(const QByteArray& data);
    virtual void didSendBodyData(qint64 bytesWritten);
    virtual void didFinishLoading();
    virtual void didFailWithError(qint64 code);

private:
    class Exchange;
    friend class Exchange;
    QUrl m_url;
    QIODevice* m_sink = nullptr;
    const std::atomic<bool>* m_cancelFlag = nullptr;
    double m_totalTimeOut = 0;
    qint64 m_maxReplyBytes = kMaxReplyBytes;
    bool m_endedAtClose = false;
    bool m_userInput = false;
    QEventLoop* m_finishLoop = nullptr;   // the wait of the request in flight
    Outcome m_outcome = Outcome::None;
};
