#pragma once
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <atomic>

class QTcpServer;
class QTcpSocket;
class SimCamera;
struct SimHttpRequest;

// A small HTTP/1.1 server on one address: it reads a request (request line,
// headers, Content-Length body), lets the attached camera answer and writes
// the reply with Content-Length and "Connection: close". It applies the
// camera's transport faults. Lives on the simulator's thread.
class SimHttpServer final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

    // Reads a request head (request line and header lines, without the
    // blank line) into request. 0 when acceptable, else the status that
    // refuses it (400, 411, 413); contentLength gets the announced length.
    static int parseRequestHead(const QByteArray& head, SimHttpRequest* request, qint64* contentLength);

    explicit SimHttpServer(const QHostAddress& address, quint16 port = 80, QObject* parent = nullptr);
    ~SimHttpServer() override;

    // False when the port cannot be bound (errorString() says why). Port 0
    // takes one the system chooses; port() then names it, and listening again
    // after close() keeps it.
    bool listen();
    void close();   // stops listening (new connections are refused)
    bool isListening() const;
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Connections of every server of this process that are not freed yet.
    static int liveConnections();

    // Which camera answers here (null: connections are accepted and closed).
    void setCamera(SimCamera* camera) { m_camera.store(camera); }
    SimCamera* camera() const { return m_camera.load(); }

private:
    void onNewConnection();

    QHostAddress m_address;
    quint16 m_port;
    QString m_error;
    QTcpServer* m_server = nullptr;
    std::atomic<SimCamera*> m_camera{nullptr};
};
