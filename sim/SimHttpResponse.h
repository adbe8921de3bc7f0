#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>
#include <limits>

// What the camera answers. Small replies carry their body; large files give a
// body source that the server calls piece by piece, so a 1 GiB download never
// sits in memory.
struct SimHttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;   // besides Content-Length and Connection
    QByteArray body;
    // When set, the body is contentLength bytes produced by bodySource(offset, maxLength).
    std::function<QByteArray(qint64 offset, qint64 maxLength)> bodySource;
    qint64 contentLength = 0;
    // No Content-Length: the body runs until bodySource returns nothing (an
    // endless source never does) and then the connection closes.
    bool unframed = false;
    // Paced body: pieces of paceBytes, one every paceIntervalMs (0: as fast
    // as the connection takes them).
    qint64 paceBytes = 0;
    int paceIntervalMs = 0;
    // After the reply the camera goes away from this address (restart).
    std::function<void()> afterSent;

    static QPair<QByteArray, QByteArray> header(const QByteArray& name, const QByteArray& value)
    {
        return qMakePair(name, value);
    }
    qint64 bodyLength() const
    {
        return unframed ? std::numeric_limits<qint64>::max() : bodySource ? contentLength : body.size();
    }

    static SimHttpResponse xml(const QByteArray& text, const QByteArray& contentType = "text/xml")
    {
        SimHttpResponse r;
        r.body = text;
        r.headers.append(header("Content-Type", contentType));
        return r;
    }
    static SimHttpResponse notFound()
    {
        SimHttpResponse r;
        r.status = 404;
        r.reason = "Not Found";
        r.body = "<html><body>404 Not Found</body></html>";
        r.headers.append(header("Content-Type", "text/html"));
        return r;
    }
};
