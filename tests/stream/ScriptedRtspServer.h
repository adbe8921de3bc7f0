#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <ostream>

// Readable failures for byte arrays holding text.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

// A raw RTSP peer for tests: records every request it receives, split at the
// empty line that ends it, and answers each through a script. The default
// script answers 200 OK with the request's CSeq and, to a SETUP, a session.
// A listen backlog above 0 sets the size of the kernel's accept queue: with
// accepting paused, a connect beyond the queued ones stays under way.
class ScriptedRtspServer final : public QObject {
public:
    struct Request {
        int connection;    // 1 for the first connection, 2 for the next...
        QByteArray text;   // the request up to and including its empty line
    };
    // Returns the reply bytes for a request (empty: no reply).
    using Script = std::function<QByteArray(const Request&)>;

    explicit ScriptedRtspServer(const QHostAddress& address, quint16 port = 554, int backlog = 0)
    {
        if (backlog > 0)
            m_server.setListenBacklogSize(backlog);
        m_server.listen(address, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                const int id = ++m_connections;
                m_sockets.append(s);
                auto buf = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, id, buf] {
                    const QByteArray in = s->readAll();
                    raw[id] += in;
                    *buf += in;
                    for (;;) {
                        while (buf->startsWith("\r\n"))
                            buf->remove(0, 2);
                        const qsizetype end = buf->indexOf("\r\n\r\n");
                        if (end < 0)
                            break;
                        Request r{id, buf->left(end + 4)};
                        buf->remove(0, end + 4);
                        requests.append(r);
                        const QByteArray reply = script ? script(r) : defaultReply(r);
                        if (!reply.isEmpty())
                            s->write(reply);
                    }
                });
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }

    static QByteArray cseqOf(const QByteArray& request)
    {
        const qsizetype at = request.indexOf("CSeq: ");
        return at < 0 ? QByteArray() : request.mid(at + 6, request.indexOf("\r\n", at) - at - 6);
    }
    static QByteArray defaultReply(const Request& r)
    {
        QByteArray reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseqOf(r.text) + "\r\n";
        if (r.text.startsWith("SETUP"))
            reply += "Session: 4A3F\r\n";
        return reply + "\r\n";
    }
    // Aborts every connection (the client sees a connection error).
    void dropAll()
    {
        for (auto& s : m_sockets)
            if (s)
                s->abort();
    }
    // Connections the kernel completes wait in its queue until accepting resumes.
    void pauseAccepting() { m_server.pauseAccepting(); }
    void resumeAccepting() { m_server.resumeAccepting(); }
    int connections() const { return m_connections; }
    QTcpSocket* socket(int connection) { return m_sockets.value(connection - 1); }

    Script script;
    QList<Request> requests;
    QMap<int, QByteArray> raw;   // every byte received, per connection

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_connections = 0;
};
