/*
 * Fetches one JPEG per camera address over HTTP and hands the decoded picture to a callback. fetch
 * enters the reply in a table keyed by address; finished takes the entry out again, checks the
 * status and the body, and reports the result. That table decides who is still owed a callback: a
 * reply without its entry ends silently, which is how cancelAll works.
 */
#include "QuadPreview.h"

#include "Log.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

bool QuadPreview::isDataValid(const QByteArray& data)
{
    if (data.size() < 4) {
        Log::write(QStringLiteral("isDataInvalid length error"));
        return false;
    }
    if (data.size() < 2000) {
        Log::write(QStringLiteral("isDataInvalid size error"));
        return false;
    }
    // Signed bytes suit the %hhd log format: FF D8 prints as -1 -40, and a body starting with "<!"
    // prints 60 33.
    const auto b = [&data](qsizetype i) { return static_cast<signed char>(data.at(i)); };
    const qsizetype n = data.size();
    if (uchar(data.at(0)) == 0xFF && uchar(data.at(1)) == 0xD8 && uchar(data.at(n - 2)) == 0xFF &&
        uchar(data.at(n - 1)) == 0xD9)
        return true;
    Log::f("isDataInvalid data error %hhd %hhd %hhd %hhd", b(0), b(1), b(n - 2), b(n - 1));
    return false;
}

std::optional<QImage> QuadPreview::decode(const QByteArray& data)
{
    if (!isDataValid(data))
        return std::nullopt;
    QImage image;
    // The validity test looks only at size and markers, so a body damaged in the middle can still
    // fail here.
    if (!image.loadFromData(data, "JPEG") || image.isNull())
        return std::nullopt;
    return image;
}

QuadPreviewFetcher::QuadPreviewFetcher(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

QuadPreviewFetcher::~QuadPreviewFetcher() { cancelAll(); }

bool QuadPreviewFetcher::fetch(const QString& address, Done done)
{
    if (address.isEmpty() || m_pending.contains(address))
        return false;
    // The host is the camera's address, never a text the camera sent.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address);
    if (m_port != 80)
        url.setPort(m_port);
    url.setPath(QStringLiteral("/mjpeg/amba.jpg"));
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QNetworkRequest request(url);
    request.setTransferTimeout(QuadPreview::kTimeoutMs);
    // Redirects are not followed, so a 3xx answer reaches finished() with a status other than 200
    // and counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = m_manager->get(request);
    m_pending.insert(address, Pending{reply, std::move(done)});
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // total is -1 when the length is not announced, so the bytes received are tested too. The
        // abort ends in finished(), which reports false.
        if (received > QuadPreview::kMaxBodyBytes || total > QuadPreview::kMaxBodyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply] { finished(address, reply); });
    return true;
}

void QuadPreviewFetcher::finished(const QString& address, QNetworkReply* reply)
{
    reply->deleteLater();
    const auto it = m_pending.find(address);
    if (it == m_pending.end() || it->reply != reply)
        return;   // cancelled
    // The callback is moved out and the entry erased before it runs, so it may start a new fetch
    // for the same address.
    Done done = std::move(it->done);
    m_pending.erase(it);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        Log::write(QStringLiteral(" getVideoCameraImage URL data error"));
        if (done)
            done(false, {});
        return;
    }
    const QByteArray body = reply->readAll();
    const std::optional<QImage> image = QuadPreview::decode(body);
    if (done)
        done(image.has_value(), image.value_or(QImage()));
}

void QuadPreviewFetcher::cancelAll()
{
    // The table is emptied first because abort() can emit finished at once.
    const auto pending = std::exchange(m_pending, {});
    for (const Pending& p : pending) {
        if (p.reply)
            p.reply->abort();   // finished() finds no entry: no callback
    }
}
