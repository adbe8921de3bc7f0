#include "HttpClient.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>

namespace {
QNetworkAccessManager& manager()
{
    static QNetworkAccessManager* nam = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    return *nam;
}

// Why a finished reply is no HTTP reply, or a null text when it is one. A
// status line that arrived makes a reply whatever its code (an error page
// carries the camera's error code in its body); what fails is the transport:
// refused, timed out, reset or cut short, cancelled, or bytes that were no
// HTTP reply.
QString transportFailure(const QNetworkReply* reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return reply->error() != QNetworkReply::NoError ? reply->errorString() : QStringLiteral("no HTTP reply");
    // Errors of the connection (below the proxy range) are not the status's:
    // the body is incomplete.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ProxyConnectionRefusedError)
        return reply->errorString();
    return QString();
}
}

void HttpRequestHandle::cancel()
{
    m_cancelled = true;
    // The caller may drop its handle right after cancelling; a handle that is
    // gone by then has nothing left to abort.
    MainThread::post([weak = weak_from_this()] {
        // The reply pointer is only touched on the main thread.
        const auto self = weak.lock();
        if (self && self->m_reply)
            self->m_reply->abort();
    });
}

HttpRequest HttpClient::get(const QUrl& url, const Headers& headers, double timeoutSeconds, Finish onFinish,
                            Failure onFailure)
{
    auto handle = std::make_shared<HttpRequestHandle>();
    MainThread::post([handle, url, headers, timeoutSeconds, onFinish = std::move(onFinish),
                      onFailure = std::move(onFailure)]() mutable {
        auto fail = [handle, onFailure](const QString& error) {
            handle->m_finished = true;
            if (!handle->m_failureDetached && onFailure)
                onFailure(error);
        };
        if (handle->m_cancelled) {
            fail(QStringLiteral("cancelled"));
            return;
        }
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        request.setTransferTimeout(static_cast<int>(std::lround(timeoutSeconds * 1000.0)));
        // A redirect is a reply like any other: the request never leaves the
        // host it was addressed to.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager().get(request);
        handle->m_reply = reply;
        // Never more than the limit in memory, whatever the peer sends.
        reply->setReadBufferSize(kMaxReplyBytes + 1);
        // Bounded whatever the camera sends: in size, and in time however
        // steadily the bytes trickle.
        auto limit = std::make_shared<QString>();
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
            if (limit->isNull() && (received > kMaxReplyBytes || total > kMaxReplyBytes)) {
                *limit = QStringLiteral("the reply is larger than %1 bytes").arg(kMaxReplyBytes);
                reply->abort();
            }
        });
        auto* whole = new QTimer(reply);
        whole->setSingleShot(true);
        QObject::connect(whole, &QTimer::timeout, reply, [reply, limit] {
            if (limit->isNull())
                *limit = QStringLiteral("the reply took too long");
            reply->abort();
        });
        whole->start(static_cast<int>(std::lround(qMax(kTotalTimeOut, timeoutSeconds) * 1000.0)));
        QObject::connect(reply, &QNetworkReply::finished, reply, [handle, reply, onFinish, fail, limit] {
            handle->m_reply = nullptr;
            reply->deleteLater();
            if (handle->m_cancelled) {
                fail(QStringLiteral("cancelled"));
                return;
            }
            if (limit->isNull() && reply->bytesAvailable() > kMaxReplyBytes)
                *limit = QStringLiteral("the reply is larger than %1 bytes").arg(kMaxReplyBytes);
            if (!limit->isNull()) {
                fail(*limit);
                return;
            }
            if (const QString error = transportFailure(reply); !error.isNull()) {
                fail(error);
                return;
            }
            handle->m_finished = true;
            Headers replyHeaders;
            for (const auto& pair : reply->rawHeaderPairs())
                replyHeaders << pair;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            if (onFinish)
                onFinish(body, status, replyHeaders);
        });
    });
    return handle;
}

HttpRequest HttpClient::failed(const QString& error, Failure onFailure)
{
    auto handle = std::make_shared<HttpRequestHandle>();
    MainThread::post([handle, error, onFailure = std::move(onFailure)] {
        handle->m_finished = true;
        if (!handle->m_failureDetached && onFailure)
            onFailure(handle->m_cancelled ? QStringLiteral("cancelled") : error);
    });
    return handle;
}
