/*
 * Lets tests exchange HTTP with the simulator over a bare TCP socket. get(), post() and login()
 * build the request text and rely on exchange(), which sends it, collects the reply and splits it
 * into head, body and status. Problems are not reported as errors: after a failed connection or a
 * cut reply the fields keep their defaults or hold whatever arrived.
 */
#pragma once
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

// A blocking HTTP exchange over a raw socket, so tests see the exact bytes
// the simulator writes and how the connection ends.
struct RawReply {
    bool connected = false;
    // Stays false when the read ended at the byte limit or the peer just went quiet with the
    // connection open.
    bool closedByPeer = false;
    QByteArray raw;
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Ignores case in the name and returns the first match. Trimming also removes the \r that
    // splitting at \n leaves behind. An absent header gives a null array, which contentLength()
    // turns into 0.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    qint64 contentLength() const { return header("Content-Length").toLongLong(); }
};

class RawHttp {
public:
    // Sends `request` bytes and reads until the peer closes, `maxBytes`
    // arrived, or nothing arrived for `idleMs`.
    static RawReply exchange(const QString& address, const QByteArray& request, int idleMs = 3000, qint64 maxBytes = -1,
                             quint16 port = 80)
    {
        RawReply r;
        QTcpSocket s;
        s.connectToHost(QHostAddress(address), port);
        if (!s.waitForConnected(2000))
            return r;
        r.connected = true;
        s.write(request);
        s.waitForBytesWritten(2000);
        for (;;) {
            // Tested between reads, so the result can be longer than maxBytes: a limit of 1 stops
            // after the first chunk, whatever its size.
            if (maxBytes >= 0 && r.raw.size() >= maxBytes)
                break;
            // Waits only when nothing is buffered, since waitForReadyRead() waits for new data and
            // could sit out idleMs over bytes that are already here.
            if (s.bytesAvailable() == 0 && !s.waitForReadyRead(idleMs)) {
                r.raw += s.readAll();
                r.closedByPeer = s.state() != QAbstractSocket::ConnectedState;
                break;
            }
            r.raw += s.readAll();
        }
        // Without a complete head the status stays 0 and the bytes are found in raw alone.
        const qsizetype end = r.raw.indexOf("\r\n\r\n");
        if (end >= 0) {
            r.head = r.raw.left(end);
            r.body = r.raw.mid(end + 4);
            const QList<QByteArray> first = r.head.left(r.head.indexOf('\r')).split(' ');
            r.status = first.value(1).toInt();
        }
        return r;
    }

    static RawReply get(const QString& address, const QString& target, const QString& session = {}, int idleMs = 3000)
    {
        QByteArray rq = "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: " + address.toUtf8() + "\r\n";
        // A null session leaves the cookie out, while an empty one that is not null still sends
        // the header.
        if (!session.isNull())
            rq += "Cookie: Session=" + session.toUtf8() + "\r\n";
        return exchange(address, rq + "\r\n", idleMs);
    }

    static RawReply post(const QString& address, const QString& target, const QByteArray& body,
                         const QString& session = {})
    {
        QByteArray rq = "POST " + target.toUtf8() + " HTTP/1.1\r\nHost: " + address.toUtf8() +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n";
        if (!session.isNull())
            rq += "Cookie: Session=" + session.toUtf8() + "\r\n";
        return exchange(address, rq + "\r\n" + body);
    }

    // Logs in and returns the key that the "Server" header carries.
    static QString login(const QString& address, const QString& password,
                         const QString& stream = QStringLiteral("RTP_H264_WQVGA"))
    {
        const RawReply r =
            post(address, "/CGI/CameraLogin?Device=Mobile&Stream=" + stream, "password=" + password.toUtf8());
        const QByteArray server = r.header("Server");
        const qsizetype at = server.indexOf("Set-Cookie:");
        // 20 is the length of "Set-Cookie:" (11) plus " Session=" (9); the key runs to the end of
        // the header.
        return at < 0 ? QString() : QString::fromLatin1(server.mid(at + 20));
    }

    // Text between the first <tag> and </tag>, or a null array.
    static QByteArray tag(const QByteArray& text, const QByteArray& name)
    {
        const qsizetype o = text.indexOf("<" + name + ">");
        if (o < 0)
            return {};
        // The 2 covers the angle brackets: for <Name> the text starts 6 bytes after o.
        const qsizetype start = o + name.size() + 2;
        const qsizetype c = text.indexOf("</" + name + ">", start);
        return c < 0 ? QByteArray() : text.mid(start, c - start);
    }
};
