#include "RtspClient.h"

#include "Log.h"
#include "RtspDelegate.h"
#include "StallWatch.h"
#include "StreamFigures.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <arpa/inet.h>

namespace {
// A reply larger than this is not a camera's; the connection is treated as broken.
constexpr qsizetype kMaxReply = 1024 * 1024;
}

RtspClient::RtspClient(QObject* parent) : QObject(parent) {}

RtspClient::~RtspClient()
{
    RunLoopTimer::invalidateAndClear(keepAliveTimer);
    RunLoopTimer::invalidateAndClear(m_restartTimer);
    close();
}

quint32 RtspClient::ipFromDotted(const QString& dotted)
{
    in_addr a{};
    if (inet_pton(AF_INET, dotted.toLatin1().constData(), &a) != 1)
        return 0;
    return a.s_addr;
}

void RtspClient::setIP(quint32 ipNetworkOrder)
{
    CamIP = ipNetworkOrder;
    in_addr a{};
    a.s_addr = ipNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    m_camHost = QString::fromLatin1(text);
    Log::f("Enter setIP - %s", text);
}

bool RtspClient::isConnected() const { return rtspSocket && rtspSocket->state() == QAbstractSocket::ConnectedState; }

void RtspClient::start()
{
    // Ends the old session: whatever its connection still reports is ignored.
    stop();

    auto* socket = new QTcpSocket(this);
    rtspSocket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] { onConnected(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { onSocketError(socket); });
    socket->connectToHost(remoteAddress, static_cast<quint16>(remotePort));
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        Log::f("err >>>>  %s", qUtf8Printable(socket->errorString()));
        Log::write(QStringLiteral("RTSP start => -1"));
        return;
    }
    Log::write(QStringLiteral("RTSP start OK => 1"));
}

void RtspClient::stop()
{
    // Nothing of the session outlives this: no restart pending, no connect
    // under way, no keep-alive, no receiver handing on RTP. A playing session
    // gets its TEARDOWN; its reply is not waited for.
    RunLoopTimer::invalidateAndClear(m_restartTimer);
    doTeardown();
    close();
}

void RtspClient::close()
{
    closeReceivers();
    dropConnection();
}

void RtspClient::closeReceivers()
{
    // Both tracks may hold the same socket: it goes once.
    QUdpSocket* done = nullptr;
    for (QPointer<QUdpSocket>* s : {&rtpVideoSocket, &rtpAudioSocket}) {
        if (*s && *s != done) {
            done = *s;
            (*s)->disconnect(this);
            (*s)->close();
            (*s)->deleteLater();
        }
        *s = nullptr;
    }
}

void RtspClient::dropConnection()
{
    if (!rtspSocket)
        return;
    QTcpSocket* s = rtspSocket;
    rtspSocket = nullptr;
    // Our own disconnect is no error: nothing of this socket reaches us any more.
    s->disconnect(this);
    if (s->state() == QAbstractSocket::ConnectedState)
        s->disconnectFromHost();   // lets a pending TEARDOWN go out first
    else
        s->abort();   // a connect under way would otherwise still complete
    s->deleteLater();
    m_replyBuffer.clear();
}

void RtspClient::send(const QString& text)
{
    if (rtspSocket && rtspSocket->state() == QAbstractSocket::ConnectedState)
        rtspSocket->write(text.toUtf8());
    Log::write(text);
}

void RtspClient::doOption()
{
    rtspStep = 1;
    send(QStringLiteral("OPTIONS %1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vesk RTSP Tester\r\n\r\n\r\n")
             .arg(url)
             .arg(cseq));
    ++cseq;
}

void RtspClient::doDescribe()
{
    rtspStep = 2;
    send(QStringLiteral("DESCRIBE rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nAccept: application/sdp\r\n"
                        "User-Agent: Vesk RTSP Tester\r\n\r\n")
             .arg(url)
             .arg(cseq));
    ++cseq;
}

bool RtspClient::openReceiver()
{
    closeReceivers();
    // The session's one socket, on the local address that faces the camera
    // and never shared: another socket (another user's too) cannot bind the
    // same port and take the stream. A taken port is passed over, loudly.
    const QHostAddress local = rtspSocket ? rtspSocket->localAddress() : QHostAddress(QHostAddress::AnyIPv4);
    auto* s = new QUdpSocket(this);
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        int port = PORT.fetch_add(1);
        if (port < 1024 || port > 65535) {
            PORT = 1600;
            port = PORT.fetch_add(1);
        }
        if (s->bind(local, static_cast<quint16>(port), QAbstractSocket::DontShareAddress)) {
            connect(s, &QUdpSocket::readyRead, this, [this, s] { onDatagrams(s); });
            // Both tracks are asked to this one port.
            rtpAudioSocket = rtpVideoSocket = s;
            rtpAudioPort = rtpVideoPort = port;
            return true;
        }
        Log::f("RTP: port %d on %s cannot be used (%s); trying the next", port, qUtf8Printable(local.toString()),
               qUtf8Printable(s->errorString()));
    }
    Log::f("RTP: no port of %d tried on %s could be used: the stream cannot be received", kPortAttempts,
           qUtf8Printable(local.toString()));
    delete s;
    return false;
}

void RtspClient::doAudioSetup()
{
    rtspStep = 4;
    if (!openReceiver()) {
        onSocketError(rtspSocket);
        return;
    }
    send(QStringLiteral("SETUP rtsp://%1:%2/live/track2 RTSP/1.0\r\nCSeq: %3\r\n"
                        "Transport: RTP/AVP;unicast;client_port=%4-%5\r\n\r\n")
             .arg(remoteAddress)
             .arg(remotePort)
             .arg(cseq)
             .arg(rtpAudioPort)
             .arg(rtpAudioPort + 1));
    ++cseq;
}

void RtspClient::doVideoSetup()
{
    rtspStep = 3;
    // The audio SETUP before it bound the session's port.
    rtpVideoPort = rtpAudioPort;
    send(QStringLiteral("SETUP rtsp://%1:%2/live/track1 RTSP/1.0\r\nCSeq: %3\r\n"
                        "Transport: RTP/AVP;unicast;client_port=%4-%5\r\n\r\n")
             .arg(remoteAddress)
             .arg(remotePort)
             .arg(cseq)
             .arg(rtpVideoPort)
             .arg(rtpVideoPort + 1));
    ++cseq;
}

void RtspClient::doPlay()
{
    // The receiver was bound before the SETUPs named its port.
    rtspStep = 5;
    const QString text =
        QStringLiteral("PLAY %1 RTSP/1.0\r\nSession: %2\r\nCSeq: %3\r\n\r\n").arg(url, videoSessionId).arg(cseq);
    if (rtspSocket && rtspSocket->state() == QAbstractSocket::ConnectedState)
        rtspSocket->write(text.toUtf8());
    playSentNs = streamClockNs();
    Log::f("UDP PLAY_STR >>> %s", qUtf8Printable(text));
    ++cseq;
}

void RtspClient::doTeardown()
{
    rtspStep = 6;
    if (rtspSocket && rtspSocket->state() == QAbstractSocket::ConnectedState) {
        const QString text = QStringLiteral("TEARDOWN %1 RTSP/1.0\r\nSession: %2\r\nCSeq: %3\r\n\r\n")
                                 .arg(url, videoSessionId)
                                 .arg(cseq);
        send(text);
        // Out before the connection is dropped.
        rtspSocket->flush();
    }
    ++cseq;
    RunLoopTimer::invalidateAndClear(keepAliveTimer);
}

void RtspClient::doKeepAlive()
{
    RunLoopTimer::invalidateAndClear(keepAliveTimer);
    if (!rtspSocket)
        return;
    rtspStep = 7;
    send(QStringLiteral("GET_PARAMETER rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vesk RTSP Tester\r\n\r\n")
             .arg(url)
             .arg(cseq));
    ++cseq;
}

void RtspClient::onConnected(QTcpSocket* socket)
{
    if (socket != rtspSocket)
        return;
    Log::write(QStringLiteral("didConnectToHost >>>>  "));
    doOption();
}

void RtspClient::onReadyRead(QTcpSocket* socket)
{
    if (socket != rtspSocket)
        return;
    m_replyBuffer += socket->readAll();
    // One handler call per complete reply.
    for (;;) {
        const qsizetype total = replyLength(m_replyBuffer);
        if (total == kReplyTooLarge) {
            Log::write(QStringLiteral("RTSP reply too large"));
            onSocketError(socket);
            return;
        }
        if (total == 0)
            return;
        const QByteArray reply = m_replyBuffer.left(total);
        m_replyBuffer.remove(0, total);
        handleReply(reply);
        // The handler may have replaced or dropped the connection.
        if (socket != rtspSocket)
            return;
    }
}

qsizetype RtspClient::replyLength(const QByteArray& buffer)
{
    // Replies are framed by their header block and Content-Length.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > kMaxReply ? kReplyTooLarge : 0;
    qint64 bodyLen = 0;
    const QByteArray head = buffer.left(headerEnd);
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.size() > 15 && qstrnicmp(t.constData(), "content-length:", 15) == 0) {
            bool ok = false;
            const qint64 n = t.mid(15).trimmed().toLongLong(&ok);
            bodyLen = (ok && n > 0) ? n : 0;
        }
    }
    if (bodyLen > kMaxReply)
        return kReplyTooLarge;
    const qsizetype total = headerEnd + 4 + static_cast<qsizetype>(bodyLen);
    return buffer.size() < total ? 0 : total;
}

QString RtspClient::sessionIdFrom(const QByteArray& reply)
{
    const qsizetype at = reply.indexOf("Session: ");
    if (at < 0)
        return {};
    QByteArray rest = reply.mid(at + 9);
    rest.replace("\r\n", "");
    // The identifier goes back inside a request header: a lone CR or LF left
    // over (e.g. from "\r\r\n\n") would start a line of the peer's choosing.
    rest.replace('\r', QByteArray());
    rest.replace('\n', QByteArray());
    return QString::fromUtf8(rest);
}

void RtspClient::handleReply(const QByteArray& reply)
{
    switch (rtspStep) {
    case 1:
        doDescribe();
        break;
    case 2:
        doAudioSetup();
        break;
    case 4:
        if (!reply.contains("Session: "))
            Log::write(QStringLiteral("RTSP audio SETUP reply without a session"));
        audioSessionId = sessionIdFrom(reply);
        doVideoSetup();
        break;
    case 3:
        if (!reply.contains("Session: "))
            Log::write(QStringLiteral("RTSP video SETUP reply without a session"));
        videoSessionId = sessionIdFrom(reply);
        doPlay();
        break;
    case 5:
    case 7:
        // Keeps the camera's session alive while RTP flows (servers time an
        // idle session out after about a minute).
        RunLoopTimer::invalidateAndClear(keepAliveTimer);
        keepAliveTimer = RunLoopTimer::schedule(
            kKeepAliveSeconds, false, RunLoopTimer::CommonModes, [this](RunLoopTimer*) { doKeepAlive(); }, {}, this);
        break;
    default:
        break;
    }
}

void RtspClient::onSocketError(QTcpSocket* socket)
{
    if (socket != rtspSocket)
        return;
    Log::f("%s: %s", "onSocketError", qUtf8Printable(socket->errorString()));
    close();
    Log::f("%s: restart", "onSocketError");
    RunLoopTimer::invalidateAndClear(m_restartTimer);
    m_restartTimer = RunLoopTimer::schedule(
        kRestartSeconds, false, RunLoopTimer::DefaultMode, [this](RunLoopTimer*) { start(); }, {}, this);
}

void RtspClient::onDatagrams(QUdpSocket* socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram dg = socket->receiveDatagram();
        if (!dg.isValid())
            break;
        RtpPacket packet = m_parser.parseRtpPacket(dg.data());
        packet.arrivalNs = streamClockNs();
        packet.datagramSize = dg.data().size();
        if (dg.senderAddress().toString() == m_camHost) {
            if (delegate)
                delegate->didReceiveRtp(packet);
        } else {
            // Any host may send here: one line with a count per interval,
            // never one per datagram.
            ++m_foreignDatagrams;
            if (!m_foreignLogClock.isValid() || m_foreignLogClock.elapsed() >= kForeignLogIntervalMs) {
                Log::f("Address is not the same! (%lld datagrams from other senders dropped, the last from %s)",
                       static_cast<long long>(m_foreignDatagrams), qUtf8Printable(dg.senderAddress().toString()));
                m_foreignDatagrams = 0;
                m_foreignLogClock.start();
            }
        }
        // The delegate may have stopped the session.
        if (socket != rtpVideoSocket && socket != rtpAudioSocket)
            break;
    }
}
