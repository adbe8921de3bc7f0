#pragma once
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <memory>

// A raw HTTP peer on its own thread for the transport tests: it reads each
// request (header block and Content-Length body), records it, and plays a
// script of writes, pauses and a close, so that trickles, stalls, cut bodies
// and odd framings can be produced byte for byte.
class ScriptServer {
public:
    struct Step {
        QByteArray data;
        int delayMs = 0;      // before writing data
        bool close = false;   // close after writing
    };
    using Script = QList<Step>;

    struct Request {
        QByteArray method;
        QByteArray target;   // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    ScriptServer(const QString& address, quint16 port = 80);
    ~ScriptServer();
    bool isListening() const;

    // The script for requests whose path (before "?") equals path; others get
    // the default script.
    void setScript(const QString& path, const Script& script);
    void setDefaultScript(const Script& script);
    // A whole reply in one write, then close.
    static Script reply(const QByteArray& body, int status = 200, const QByteArray& extraHeaders = {});

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // The most requests that were being answered at the same time.
    int maxConcurrent() const;

private:
    class Worker;
    friend class Worker;
    Script scriptFor(const QByteArray& target) const;
    void record(const Request& r);

    mutable QMutex m_mutex;
    QHash<QString, Script> m_scripts;
    Script m_default;
    QList<Request> m_requests;
    QThread m_thread;
    Worker* m_worker = nullptr;
    bool m_listening = false;
    int m_open = 0;
    int m_maxOpen = 0;
};
