/*
 * Serves HTTP for a simulated camera, one request per TCP connection, and can spoil the reply on
 * purpose. Each accepted socket goes to its own connection object, which buffers input until head
 * and body are complete, asks the camera for a response and writes it piece by piece. A fault
 * taken from the camera before answering decides whether the reply is dropped, delayed, shortened
 * or stretched. Socket and timer signals drive all of it, and the count of body bytes sent against
 * a limit tells when the reply is over.
 */
#include "SimHttpServer.h"
#include "SimCamera.h"
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <optional>

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Counts the connection objects of all servers in the process; it is atomic so that a thread other
// than the one running them can read it.
std::atomic<int> g_liveConnections{0};
// Refilling stops once this much is queued in the socket. A last chunk may be added just below the
// mark, so the queue stays under 320 KiB however slowly the client reads.
constexpr qint64 kHighWater = 256 * 1024;

// One accepted connection: reads one request, writes one reply, closes.
class SimHttpConnection final : public QObject {
public:
    SimHttpConnection(QTcpSocket* socket, SimHttpServer* server) : QObject(server), m_socket(socket), m_server(server)
    {
        // The socket arrives as a child of the QTcpServer; taking it over ties its lifetime to
        // this connection.
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_socket, &QTcpSocket::readyRead, this, &SimHttpConnection::onReadyRead);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &SimHttpConnection::onBytesWritten);
        // Deletion is deferred because the signal comes from the socket, a child that would
        // otherwise be destroyed while still emitting.
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        ++g_liveConnections;
        // Bytes that arrived before the connect above have already had their readyRead, so they
        // are picked up here.
        if (m_socket->bytesAvailable() > 0)
            onReadyRead();
    }
    ~SimHttpConnection() override { --g_liveConnections; }

private:
    // Runs once for each arrival of data and may see the request in fragments; it returns until
    // enough has been gathered, and m_headerParsed keeps the head from being parsed twice.
    void onReadyRead()
    {
        if (m_done) {
            m_socket->readAll();   // one request per connection; ignore the rest
            return;
        }
        m_buffer.append(m_socket->readAll());
        if (!m_headerParsed) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > SimHttpServer::kMaxHeaderBytes)
                    fail(431, "Request Header Fields Too Large");
                return;
            }
            // The check above covers a head that has not ended yet; this one covers an oversized
            // head that arrived complete in a single read.
            if (end > SimHttpServer::kMaxHeaderBytes) {
                fail(431, "Request Header Fields Too Large");
                return;
            }
            if (!parseHead(m_buffer.left(end)))
                return;
            // Drops the head and its four-byte blank line, so that from here on the buffer holds
            // body bytes only.
            m_buffer.remove(0, end + 4);
            m_headerParsed = true;
            // Clients that wait for permission before a larger body get it at once.
            if (m_buffer.size() < m_contentLength &&
                m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (m_buffer.size() < m_contentLength)
            return;
        m_request.body = m_buffer.left(m_contentLength);
        m_buffer.clear();
        // Set before handle(), because onBytesWritten() ignores writes until the request is
        // complete.
        m_done = true;
        handle();
    }

    bool parseHead(const QByteArray& head)
    {
        const int refusal = SimHttpServer::parseRequestHead(head, &m_request, &m_contentLength);
        if (refusal != 0) {
            fail(refusal, refusal == 411   ? QByteArrayLiteral("Length Required")
                          : refusal == 413 ? QByteArrayLiteral("Payload Too Large")
                                           : QByteArrayLiteral("Bad Request"));
            return false;
        }
        m_request.time = QDateTime::currentDateTimeUtc();
        m_request.localAddress = m_server->address().toString();
        return true;
    }

    // Refuses a request without involving the camera. The reply takes the normal path through
    // send(), with no fault applied to it.
    void fail(int status, const QByteArray& reason)
    {
        m_done = true;
        SimHttpResponse r;
        r.status = status;
        r.reason = reason;
        r.body = reason;
        m_fault.reset();
        send(std::move(r));
    }

    void handle()
    {
        SimCamera* camera = m_server->camera();
        if (!camera) {
            m_socket->abort();
            return;
        }
        // Taken once per request and kept in m_fault, since send(), the timer and the finishing
        // step consult it later.
        m_fault = camera->takeFault(m_request);
        if (m_fault && m_fault->kind == SimFault::Kind::Silent)
            return;   // read, never answer
        if (m_fault && m_fault->kind == SimFault::Kind::Close) {
            m_socket->disconnectFromHost();   // no reply at all
            return;
        }
        if (m_fault && m_fault->kind == SimFault::Kind::Delay) {
            // With this connection as the timer's context, the answer is dropped if the client
            // leaves and the object is deleted first.
            QTimer::singleShot(m_fault->intervalMs, this, [this] { answer(); });
            return;
        }
        answer();
    }

    void answer()
    {
        // Looked up again, as the camera may have been removed from the server during a delay.
        SimCamera* camera = m_server->camera();
        if (!camera) {
            m_socket->abort();
            return;
        }
        SimHttpResponse response = camera->respond(m_request);
        if (m_fault && m_fault->kind == SimFault::Kind::HangUp) {
            // Marks the reply as over, so that finishIfDone() cannot run afterSent a second time.
            m_finished = true;
            if (response.afterSent)
                response.afterSent();
            m_socket->disconnectFromHost();   // the request was taken; no reply
            return;
        }
        send(std::move(response));
    }

    void send(SimHttpResponse response)
    {
        // Kept as a member because later pieces are drawn from it after this call has returned.
        m_response = std::move(response);
        const bool noBody = m_fault && m_fault->kind == SimFault::Kind::NoBody;
        if (noBody) {
            m_response.body.clear();
            m_response.bodySource = nullptr;
            m_response.unframed = false;
        }
        if (m_fault && m_fault->kind == SimFault::Kind::Endless) {
            // The reply's own bytes, then blanks for ever.
            std::function<QByteArray(qint64, qint64)> inner = m_response.bodySource;
            const QByteArray body = m_response.body;
            const qint64 length = m_response.bodyLength();
            // The original source and body are captured as copies; going through m_response would
            // make the lambda call itself. With a 10-byte body, the first call returns 10 bytes
            // and the next, at offset 10, returns blanks.
            m_response.bodySource = [inner, body, length](qint64 offset, qint64 n) {
                if (offset >= length)
                    return QByteArray(n, ' ');
                const qint64 take = qMin(n, length - offset);
                return inner ? inner(offset, take) : body.mid(offset, take);
            };
            m_response.unframed = true;
        }
        // Without its length, a body of its own size at most.
        const qint64 ownLength = m_response.bodyLength();
        // ownLength must be read before this flag is set, because bodyLength() then returns the
        // largest qint64 and the body would lose its bound.
        if (m_fault && m_fault->kind == SimFault::Kind::Unframed)
            m_response.unframed = true;
        // A HEAD reply sends no body, yet the Content-Length below still announces the full one.
        if (m_request.method == "HEAD")
            m_limit = 0;
        else
            m_limit = ownLength;
        // Only the bytes sent are reduced, not the announced length: a Cut at 1000 of a 5000-byte
        // body announces 5000, sends 1000 and closes.
        if (m_fault && (m_fault->kind == SimFault::Kind::Stall || m_fault->kind == SimFault::Kind::Cut ||
                        m_fault->kind == SimFault::Kind::Unframed))
            m_limit = qMin(m_limit, qMax<qint64>(0, m_fault->bytes));

        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_response.status) + ' ' + m_response.reason + "\r\n";
        bool hasServer = false;
        for (const auto& h : m_response.headers) {
            hasServer = hasServer || h.first.compare("Server", Qt::CaseInsensitive) == 0;
            head += h.first + ": " + h.second + "\r\n";
        }
        if (!hasServer)
            head += "Server: QLT-HTTPD/1.0\r\n";
        if (!m_response.unframed)
            head += "Content-Length: " + QByteArray::number(noBody ? 0 : m_response.bodyLength()) + "\r\n";
        head += "Connection: close\r\n\r\n";

        // Header block and first body piece in one write: a separate write
        // for the body costs a delayed-ACK round trip on some stacks.
        const bool faultTrickle = m_fault && m_fault->kind == SimFault::Kind::Trickle;
        // A trickle fault takes precedence over the response's own pacing. The head goes out at
        // once and the first body piece one interval later.
        if (faultTrickle || (m_response.paceIntervalMs > 0 && m_limit > 0)) {
            m_pieceBytes = faultTrickle ? m_fault->bytes : m_response.paceBytes;
            m_socket->write(head);
            m_trickle = new QTimer(this);
            m_trickle->setInterval(qMax(1, faultTrickle ? m_fault->intervalMs : m_response.paceIntervalMs));
            connect(m_trickle, &QTimer::timeout, this, &SimHttpConnection::tricklePiece);
            m_trickle->start();
            return;
        }
        // The rest of a longer body follows from onBytesWritten(); an empty or short one is
        // finished right here.
        head += piece(kChunk);
        m_socket->write(head);
        finishIfDone();
    }

    // The one place where m_sent advances. A body of 100000 bytes comes out as 65536 and then
    // 34464; at the limit the result is empty.
    QByteArray piece(qint64 max)
    {
        const qint64 n = qMin(max, m_limit - m_sent);
        if (n <= 0)
            return {};
        QByteArray bytes = m_response.bodySource ? m_response.bodySource(m_sent, n) : m_response.body.mid(m_sent, n);
        // A source that returns more than it was asked for must not push the body past its limit.
        if (bytes.size() > n)
            bytes.truncate(n);
        m_sent += bytes.size();
        if (bytes.isEmpty() && m_response.unframed)
            m_limit = m_sent;   // the source has ended: so has the body
        return bytes;
    }

    void tricklePiece()
    {
        // At least one byte per tick, so that a piece size of zero still reaches the end.
        const QByteArray bytes = piece(qMax<qint64>(1, m_pieceBytes));
        if (!bytes.isEmpty())
            m_socket->write(bytes);
        if (m_sent >= m_limit) {
            m_trickle->stop();
            finishIfDone();
        }
    }

    void onBytesWritten(qint64)
    {
        // While a timer paces the body, it alone may send; refilling here would defeat the pacing.
        if (!m_done || m_trickle)
            return;
        while (m_sent < m_limit && m_socket->bytesToWrite() < kHighWater) {
            const QByteArray bytes = piece(kChunk);
            // An empty piece ends the loop, which would otherwise spin on a source that has
            // nothing to give.
            if (bytes.isEmpty())
                break;
            m_socket->write(bytes);
        }
        finishIfDone();
    }

    // Called after each step that may complete the reply. m_finished is set before afterSent runs,
    // because bytesWritten signals still come in while the queue drains and would run it again.
    void finishIfDone()
    {
        if (m_finished || m_sent < m_limit)
            return;
        if (m_fault && m_fault->kind == SimFault::Kind::Stall)
            return;   // keep the connection open without another byte
        m_finished = true;
        if (m_response.afterSent)
            m_response.afterSent();
        m_socket->disconnectFromHost();   // flushes what is queued first
    }

    QTcpSocket* m_socket;
    SimHttpServer* m_server;
    QByteArray m_buffer;
    bool m_headerParsed = false;
    bool m_done = false;
    bool m_finished = false;
    qint64 m_contentLength = 0;
    SimHttpRequest m_request;
    std::optional<SimFault> m_fault;
    SimHttpResponse m_response;
    // Body bytes to send, which may be fewer than the length announced in the head.
    qint64 m_limit = 0;
    qint64 m_sent = 0;
    QTimer* m_trickle = nullptr;
    qint64 m_pieceBytes = 0;   // of a trickled body
};

}

int SimHttpServer::liveConnections() { return g_liveConnections.load(); }

// Returns 0 when the head is acceptable, otherwise the HTTP status to refuse it with.
// *contentLength is written only when the header is present, so the caller must set it to zero
// beforehand.
int SimHttpServer::parseRequestHead(const QByteArray& head, SimHttpRequest* request, qint64* contentLength)
{
    SimHttpRequest& r = *request;
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = requestLine.split(' ');
    // Splitting at single spaces means that a doubled space yields an empty extra part, and the
    // line is refused.
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') || !parts[2].startsWith("HTTP/"))
        return 400;
    r.method = parts[0];
    const QByteArray target = parts[1];
    const qsizetype q = target.indexOf('?');
    r.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    if (q >= 0) {
        r.hasQuery = true;
        r.query = QString::fromUtf8(target.mid(q + 1));
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return 400;
        r.headers.append(SimHttpResponse::header(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    // The body is measured by Content-Length alone, so any transfer coding, chunked included, is
    // refused.
    if (r.hasHeader("Transfer-Encoding"))
        return 411;
    const QByteArray lengthText = r.header("Content-Length");
    if (!lengthText.isNull()) {
        bool ok = false;
        const qint64 length = lengthText.toLongLong(&ok);
        if (!ok || length < 0)
            return 400;
        // Checked before the length is handed out, so the connection never waits for a body above
        // the maximum.
        if (length > kMaxBodyBytes)
            return 413;
        if (contentLength)
            *contentLength = length;
    }
    return 0;
}

SimHttpServer::SimHttpServer(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent), m_address(address), m_port(port)
{}

SimHttpServer::~SimHttpServer() = default;

// Opens the port, or returns true at once if it is open already. After a failure the reason is in
// m_error and the call can be repeated.
bool SimHttpServer::listen()
{
    if (m_server && m_server->isListening())
        return true;
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &SimHttpServer::onNewConnection);
    }
    if (!m_server->listen(m_address, m_port)) {
        m_error = m_server->errorString();
        return false;
    }
    // With port 0 the system picks one; storing it makes a later close() and listen() ask for the
    // same port again.
    m_port = m_server->serverPort();
    m_error.clear();
    return true;
}

// Stops accepting only: connections already handed out are children of this object, not of
// m_server, and run on to their end.
void SimHttpServer::close()
{
    if (m_server)
        m_server->close();
}

bool SimHttpServer::isListening() const { return m_server && m_server->isListening(); }

void SimHttpServer::onNewConnection()
{
    // One signal may stand for several waiting sockets, so the queue is emptied. Each connection
    // deletes itself on disconnect, or goes with this server as its child.
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        new SimHttpConnection(socket, this);
}
