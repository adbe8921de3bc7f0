#pragma once
#include "RtpPacket.h"
#include "RtpPacketParser.h"
#include "RunLoopTimer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>

#include <QTcpSocket>
#include <QUdpSocket>
class RtspDelegate;

// The camera's live-stream session: one RTSP control connection (OPTIONS,
// DESCRIBE, SETUP audio, SETUP video, PLAY; TEARDOWN on stop) and the UDP
// receivers for RTP. A lost connection restarts the session half a second
// later; stop() ends all of it at once. All events arrive on the thread that
// called start().
class RtspClient final : public QObject {
    Q_OBJECT
public:
    // Client port base of the next session, shared by every client of the
    // process; each session takes one and moves it on by one.
    static inline std::atomic<int> PORT{1600};

    explicit RtspClient(QObject* parent = nullptr);
    ~RtspClient() override;

    // ---- set by the owner before start() ----
    QString remoteAddress;              // camera host, e.g. "192.168.1.1"
    qint64 remotePort = 554;            // also named in the SETUP requests
    QString url;                        // host + ":" + port + "/live", no scheme
    RtspDelegate* delegate = nullptr;   // not owned
    // The camera's IPv4 address in network byte order; RTP from any other
    // sender is dropped.
    void setIP(quint32 ipNetworkOrder);
    // inet_addr-style parse of a dotted address (network byte order), 0 if invalid.
    static quint32 ipFromDotted(const QString& dotted);

    void start();
    void stop();
    void close();

    RtpPacket parseRtpPacket(const QByteArray& datagram) { return m_parser.parseRtpPacket(datagram); }

    // Framing of the replies read so far: the length of the first complete
    // reply (header block and Content-Length body), 0 while incomplete,
    // kReplyTooLarge when its header or body exceeds the limit.
    static constexpr qsizetype kReplyTooLarge = -1;
    static qsizetype replyLength(const QByteArray& buffer);
    // The session identifier of a SETUP reply: everything after the first
    // "Session: ", CR LF pairs (and any lone CR or LF) removed; empty when absent.
    static QString sessionIdFrom(const QByteArray& reply);

    // ---- state, readable for the owner and tests ----
    int rtspStep = 0;
    int cseq = 1;
    QString videoSessionId;
    QString audioSessionId;
    qint64 rtpVideoPort = 0;
    qint64 rtpAudioPort = 0;
    quint32 CamIP = 0;
    qint64 playSentNs = 0;   // streamClockNs() when the last PLAY went out (measurements)

    bool isConnected() const;
    bool isReceiving() const { return rtpVideoSocket || rtpAudioSocket; }

    // Seconds between keep-alive requests once PLAY has been answered.
    static constexpr double kKeepAliveSeconds = 30.0;
    static constexpr double kRestartSeconds = 0.5;
    // Ports tried from PORT on when one is taken.
    static constexpr int kPortAttempts = 64;
    // Datagrams from other senders are logged at most this often (with a count).
    static constexpr qint64 kForeignLogIntervalMs = 5000;

private:
    void doOption();
    void doDescribe();
    void doAudioSetup();
    void doVideoSetup();
    void doPlay();
    void doTeardown();
    void doKeepAlive();

    void send(const QString& text);
    void onConnected(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void onSocketError(QTcpSocket* socket);
    void handleReply(const QByteArray& reply);
    void onDatagrams(QUdpSocket* socket);
    void closeReceivers();
    // Binds the session's RTP socket; false when no port could be had.
    bool openReceiver();
    void dropConnection();

    QPointer<QTcpSocket> rtspSocket;
    QPointer<QUdpSocket> rtpVideoSocket;
    QPointer<QUdpSocket> rtpAudioSocket;
    QPointer<RunLoopTimer> keepAliveTimer;
    QPointer<RunLoopTimer> m_restartTimer;
    QByteArray m_replyBuffer;
    QString m_camHost;   // dotted form of CamIP
    qint64 m_foreignDatagrams = 0;
    QElapsedTimer m_foreignLogClock;
    RtpPacketParser m_parser;
};
