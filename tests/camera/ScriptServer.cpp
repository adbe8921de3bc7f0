/*
 * Answers TCP connections with raw bytes prepared per path, with chosen pauses and closes, and
 * keeps the requests it received for later inspection. The sockets live on a separate thread, so a
 * caller may block while it is being served. A connection's input is gathered until one request is
 * complete; that request is recorded, its script is looked up, and the steps are played one after
 * another. Scripts, requests and connection counts are shared between the threads under one mutex.
 */
#include "ScriptServer.h"

#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The first match wins, ignoring case. An absent field gives an empty value, so use hasHeader to
// tell it from an empty one.
QByteArray ScriptServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool ScriptServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

class ScriptServer::Worker : public QObject {
public:
    Worker(ScriptServer* owner) : m_owner(owner) {}

    bool listen(const QString& address, quint16 port)
    {
        // Created here and not in the constructor, because this runs after the move to the server
        // thread, where the socket events must arrive.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &Worker::onConnection);
        return m_server->listen(QHostAddress(address), port);
    }

private:
    void onConnection()
    {
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            // Held by the handler's captures, so each connection has its own buffer and flag,
            // which go when the handler does.
            auto buffer = std::make_shared<QByteArray>();
            auto done = std::make_shared<bool>(false);
            connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, done] {
                *buffer += s->readAll();
                // One request per connection: later bytes are read and dropped.
                if (*done)
                    return;
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request r;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.target = first.value(1);
                qint64 length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines.at(i);
                    const qsizetype colon = line.indexOf(':');
                    // Skips lines with no colon or no name before it.
                    if (colon <= 0)
                        continue;
                    QByteArray value = line.mid(colon + 1);
                    if (value.startsWith(' '))
                        value.remove(0, 1);
                    if (value.endsWith('\r'))
                        value.chop(1);
                    r.headers.append({line.left(colon), value});
                }
                length = r.header("Content-Length").toLongLong();
                // The 4 is the blank-line separator: with end at 100 and a 9-byte body, 113 bytes
                // are needed. Without a Content-Length the length is 0.
                if (buffer->size() < end + 4 + length)
                    return;
                r.body = buffer->mid(end + 4, length);
                *done = true;
                // Recorded before the reply starts, so a client that has its answer finds the
                // request in the list.
                m_owner->record(r);
                {
                    QMutexLocker lock(&m_owner->m_mutex);
                    m_owner->m_maxOpen = qMax(m_owner->m_maxOpen, ++m_owner->m_open);
                }
                connect(s, &QObject::destroyed, this, [this] {
                    QMutexLocker lock(&m_owner->m_mutex);
                    --m_owner->m_open;
                });
                play(s, m_owner->scriptFor(r.target), 0);
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    // Plays one step after its delay, then calls itself for the next. A script whose last step
    // does not close leaves the connection open.
    void play(QTcpSocket* s, const Script& script, int index)
    {
        if (index >= script.size())
            return;
        // The peer may hang up during a pause and the socket be deleted; the guard then turns
        // null.
        QPointer<QTcpSocket> guard(s);
        auto run = [this, guard, script, index] {
            if (!guard)
                return;
            const Step& step = script.at(index);
            if (!step.data.isEmpty()) {
                guard->write(step.data);
                guard->flush();
            }
            if (step.close) {
                guard->disconnectFromHost();
                return;
            }
            play(guard, script, index + 1);
        };
        if (script.at(index).delayMs > 0)
            QTimer::singleShot(script.at(index).delayMs, s, run);
        else
            run();
    }

    ScriptServer* m_owner;
    QTcpServer* m_server = nullptr;
};

ScriptServer::ScriptServer(const QString& address, quint16 port)
{
    m_thread.start();
    m_worker = new Worker(this);
    m_worker->moveToThread(&m_thread);
    QSemaphore ready;
    // Runs on the worker's thread. Waiting on the semaphore keeps the captured local alive and
    // makes the listening result ready before the constructor returns.
    QMetaObject::invokeMethod(m_worker, [this, address, port, &ready] {
        m_listening = m_worker->listen(address, port);
        ready.release();
    });
    ready.acquire();
}

ScriptServer::~ScriptServer()
{
    // The worker's sockets and timers must be destroyed on their own thread, while its event loop
    // still runs.
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool ScriptServer::isListening() const { return m_listening; }

void ScriptServer::setScript(const QString& path, const Script& script)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.insert(path, script);
}

void ScriptServer::setDefaultScript(const Script& script)
{
    QMutexLocker lock(&m_mutex);
    m_default = script;
}

// Each extra header line must bring its own CRLF, since only the closing blank line is added.
ScriptServer::Script ScriptServer::reply(const QByteArray& body, int status, const QByteArray& extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) +
                      " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n";
    return {Step{head + body, 0, true}};
}

// The query is cut off, so "/post?a=1" finds the script for "/post".
ScriptServer::Script ScriptServer::scriptFor(const QByteArray& target) const
{
    QMutexLocker lock(&m_mutex);
    const QString path =
        QString::fromLatin1(target.left(target.indexOf('?') >= 0 ? target.indexOf('?') : target.size()));
    return m_scripts.value(path, m_default);
}

void ScriptServer::record(const Request& r)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(r);
}

QList<ScriptServer::Request> ScriptServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int ScriptServer::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_requests.size());
}

void ScriptServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    // Connections still open count towards the new peak, so it does not restart at zero.
    m_maxOpen = m_open;
}

int ScriptServer::maxConcurrent() const
{
    QMutexLocker lock(&m_mutex);
    return m_maxOpen;
}
