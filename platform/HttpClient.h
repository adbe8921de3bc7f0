#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QNetworkReply;

// One pending asynchronous request. A cancelled request reports a failure,
// so callers detach the failure callback before cancelling.
class HttpRequestHandle : public std::enable_shared_from_this<HttpRequestHandle> {
public:
    void cancel();
    void detachFailure() { m_failureDetached = true; }
    bool isFinished() const { return m_finished; }

private:
    friend class HttpClient;
    std::atomic<bool> m_failureDetached{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    QNetworkReply* m_reply = nullptr;   // main thread only
};
using HttpRequest = std::shared_ptr<HttpRequestHandle>;

// Asynchronous GET on the main thread's network stack; callbacks run on the
// main thread. May be called from any thread.
//
// Every HTTP reply that arrives whole completes the request, whatever its
// status (400, 404, 500, a redirect, which is not followed): the camera puts
// its error code into such replies. Only a transport failure fails it: refused,
// timed out, reset or cut short, cancelled, or bytes that are no HTTP reply.
class HttpClient {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // status: the reply's HTTP status code; headers: the reply's fields
    using Finish = std::function<void(const QByteArray& body, int status, const Headers& headers)>;
    using Failure = std::function<void(const QString& error)>;

    // A reply is at most this large and lasts at most this long in all (or
    // timeoutSeconds when that is longer); beyond either it fails.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr double kTotalTimeOut = 15.0;

    // timeoutSeconds: no byte for this long fails the request.
    static HttpRequest get(const QUrl& url, const Headers& headers, double timeoutSeconds, Finish onFinish,
                           Failure onFailure);
    // A request that is never sent: error goes to onFailure on the main
    // thread, as a transport failure would (a detached failure is dropped).
    static HttpRequest failed(const QString& error, Failure onFailure);
};
