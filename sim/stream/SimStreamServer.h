#pragma once
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// The simulated camera's live stream: RTSP on a loopback address (port 554 by
// default) and RTP sent from that same address to the client port of the
// SETUP. Track 1 is H.264 (payload type 96, 432x240, 30 fps, a key picture
// every second, parameter sets as single NAL units, FU-A for large slices);
// track 2 is AAC-LC 48 kHz stereo (payload type 97, a 1 kHz tone, one frame
// per packet in AU-header form). Both loop for as long as a session lasts.
//
// The object lives on the thread that made it (or was moved to) and needs an
// event loop there. start(), stop(), setCameraName() and every knob may be
// called from any thread.
class SimStreamServer final : public QObject {
    Q_OBJECT
public:
    explicit SimStreamServer(QHostAddress address, quint16 rtspPort = 554, QObject* parent = nullptr);
    ~SimStreamServer() override;

    // The name drawn into the picture. Takes effect for pictures encoded after
    // the call (the loop is encoded at start()).
    void setCameraName(const QString& name);

    // Starts listening; encodes the picture and sound loop in the background.
    // False when the RTSP port cannot be bound (errorString() says why). Port
    // 0 takes one the system chooses; rtspPort() then names it.
    bool start();
    // Closes every RTSP connection and stops sending.
    void stop();
    bool isListening() const;

    QHostAddress address() const { return m_address; }
    quint16 rtspPort() const { return m_rtspPort.load(); }
    QString errorString() const;

    // ---- fault knobs (thread-safe; take effect for the next packet) ----
    // Drops each RTP packet with this probability (0..1), per track.
    void setPacketLossRate(double rate);
    // Drops every Nth RTP packet of each track (0: off).
    void setDropEveryNth(int n);
    // Drops the last packet (the one with the marker bit) of every key picture.
    void setDropKeyPictureEnd(bool on);
    // Sends RTP from this address instead of the camera's (null: the camera's).
    void setWrongSourceAddress(const QHostAddress& address);
    // Stops sending RTP (both tracks) while every RTSP session stays up and
    // answers; the streams go on in time, so sending resumes with later
    // sequence numbers and timestamps. Also applies to sessions set up later.
    void pauseRtp();
    void resumeRtp();
    // Aborts every open RTSP connection now (the client sees a connection
    // error) and stops their RTP.
    void dropRtspConnections();
    // Asked at each DESCRIBE: false answers "503 Service Unavailable" (the
    // camera serves no RTSP in its current stream mode). None: always served.
    void setDescribeGate(std::function<bool()> allowed);

    // ---- observation, for tests ----
    int playingSessions() const { return m_playingSessions.load(); }
    quint64 videoPacketsSent() const { return m_videoPacketsSent.load(); }
    quint64 audioPacketsSent() const { return m_audioPacketsSent.load(); }
    // Video packets left out by the loss knobs (not those held back by pauseRtp).
    quint64 videoPacketsDropped() const { return m_videoPacketsDropped.load(); }
    // True once the picture and sound loop is encoded.
    bool isLoopReady() const;

    // The RTSP request texts received, in order (each whole request).
    QStringList requestLog() const;

private:
    struct Impl;
    void doStart(bool* ok);
    void doStop();
    QByteArray handleRequest(void* conn, const QByteArray& head);
    void ensureSenders();
    bool shouldDrop(void* track, bool keyEnd);
    void sendDue();
    void abortAll();

    QHostAddress m_address;
    std::atomic<quint16> m_rtspPort;
    std::unique_ptr<Impl> d;
    std::atomic<int> m_playingSessions{0};
    std::atomic<quint64> m_videoPacketsSent{0};
    std::atomic<quint64> m_audioPacketsSent{0};
    std::atomic<quint64> m_videoPacketsDropped{0};
};
