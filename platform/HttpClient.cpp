#include "HttpClient.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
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
        QNetworkReply* reply = manager().get(request);
        handle->m_reply = reply;
        QObject::connect(reply, &QNetworkReply::finished, reply, [handle, reply, onFinish, fail] {
            handle->m_reply = nullptr;
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError &&
                !(reply->error() >= QNetworkReply::ContentAccessDenied &&
                  reply->error() < QNetworkReply::ProtocolUnknownError) &&
                !(reply->error() >= QNetworkReply::InternalServerError)) {
                fail(reply->errorString());
                return;
            }
            if (handle->m_cancelled) {
                fail(QStringLiteral("cancelled"));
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
