/*
 * Answers RTSP requests over TCP and sends an encoded loop to the clients as RTP over UDP.
 * doStart() begins the encoding in the background, listens and starts a 5 ms timer;
 * handleRequest() takes a connection through DESCRIBE, SETUP and PLAY; sendDue() then sends what
 * each playing session's clock says is due. Sockets, timer and connections belong to the object's
 * own thread, and calls from other threads are passed there by onOwnThread(). The settings shared
 * between threads sit behind mutexes or in atomics, and the encoder hands over its result through
 * LoopHolder.
 */
#include "SimStreamServer.h"

#include "SimMediaLoop.h"

#include <condition_variable>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUdpSocket>
#include <mutex>
#include <random>

namespace {
constexpr int kVideoPt = 96;
constexpr int kAudioPt = 97;
// Limit for the bytes of one connection that wait to be handled; beyond it the connection is cut.
constexpr qsizetype kMaxRequest = 64 * 1024;

// The encoded loop, shared with the background encoder so that a server
// destroyed mid-encode leaves it nothing dangling.
struct LoopHolder {
    // Guards encoding, generation and loop.
    std::mutex mutex;
    // Signalled at the end of a job, also when it produced no loop.
    std::condition_variable encoded;
    int encoding = 0;         // encoder jobs under way
    quint64 generation = 0;   // the newest job's number: an older job finishing later is discarded
    // Null until a job succeeds. It is replaced as a whole, so a reader that copied the pointer
    // under the lock can go on using its loop after that.
    std::shared_ptr<const SimMediaLoop> loop;
};

// Builds the fixed 12-byte header in network byte order: a timestamp of 3000 is written as 00 00
// 0B B8.
QByteArray rtpHeader(bool marker, int pt, quint16 seq, quint32 ts, quint32 ssrc)
{
    QByteArray h(12, Qt::Uninitialized);
    h[0] = char(0x80);
    h[1] = char((marker ? 0x80 : 0) | pt);
    // The marker is the top bit above the 7-bit payload type, so type 96 gives 0x60 without it and
    // 0xE0 with it.
    h[2] = char(seq >> 8);
    h[3] = char(seq & 0xFF);
    for (int i = 0; i < 4; ++i) {
        h[4 + i] = char(ts >> (24 - 8 * i));
        h[8 + i] = char(ssrc >> (24 - 8 * i));
    }
    return h;
}
}

struct SimStreamServer::Impl {
    // seq and ts run on over a new PLAY on the same connection, while sent starts again at 0. Both
    // wrap around at their width, as RTP expects.
    struct Track {
        quint16 clientPort = 0;
        bool setUp = false;
        quint16 seq = 0;
        quint32 ts = 0;
        quint32 ssrc = 0;
        // Also counts frames that were paused or dropped. It is compared with the clock and
        // selects the position in the loop.
        qint64 sent = 0;       // frames of this track sent since PLAY
        quint64 packets = 0;   // packets counted for the loss knobs
    };
    struct Conn {
        QPointer<QTcpSocket> sock;
        // Bytes received that do not yet form a complete request.
        QByteArray in;
        QString session;
        QHostAddress peer;
        Track video, audio;
        bool playing = false;
        // False from PLAY until the first tick that finds a loop. A client that plays before the
        // encoding is done therefore begins at the first picture, without a burst to catch up.
        bool clockStarted = false;
        QElapsedTimer clock;
        // The loop this session's video comes from; a newer loop (another
        // camera name) is taken only at a key picture, so the stream stays
        // decodable across the switch.
        std::shared_ptr<const SimMediaLoop> videoLoop;
    };

    QTcpServer* server = nullptr;
    QTimer* tick = nullptr;
    // Kept apart from mutex below and held just to copy or replace the gate, not while the gate
    // runs.
    std::mutex gateMutex;
    std::function<bool()> describeGate;
    // Held by pointer so that a Conn stays at its address when the vector grows; the socket
    // handlers keep a raw pointer to it.
    std::vector<std::unique_ptr<Conn>> conns;
    QUdpSocket* videoSender = nullptr;
    QUdpSocket* audioSender = nullptr;
    QHostAddress senderBoundTo;
    std::shared_ptr<LoopHolder> holder = std::make_shared<LoopHolder>();
    // Stays true over stop(), so a restarted server goes on with the loop it has.
    bool encodeStarted = false;

    mutable QMutex mutex;   // guards the fields below, shared with other threads
    QString cameraName = QStringLiteral("QLT-CAM");
    // Null means that RTP is sent from m_address.
    QHostAddress wrongSource;
    QStringList requests;
    QString error;   // why the last start() could not listen
    // The four atomics are read while sending and need no lock.
    std::atomic<double> lossRate{0.0};
    std::atomic<int> everyNth{0};
    std::atomic<bool> dropKeyEnd{false};
    std::atomic<bool> rtpPaused{false};
    std::mt19937 rng{std::random_device{}()};
};

SimStreamServer::SimStreamServer(QHostAddress address, quint16 rtspPort, QObject* parent)
    : QObject(parent), m_address(std::move(address)), m_rtspPort(rtspPort), d(std::make_unique<Impl>())
{}

SimStreamServer::~SimStreamServer()
{
    doStop();
    // The encoder draws the camera name with Qt's fonts: it must not outlive
    // the server, which may be the last thing before the application goes.
    std::unique_lock lock(d->holder->mutex);
    // Waits for all jobs, including those whose result a newer name has made obsolete, and returns
    // at once if none is under way.
    d->holder->encoded.wait(lock, [this] { return d->holder->encoding == 0; });
}

namespace {
// Runs fn on the object's own thread, waiting for it.
void onOwnThread(QObject* obj, const std::function<void()>& fn)
{
    // A blocking queued call to the current thread would wait for itself forever. From elsewhere
    // the object's thread must be running its event loop, or the caller hangs. As the call blocks,
    // fn may refer to the caller's locals.
    if (QThread::currentThread() == obj->thread())
        fn();
    else
        QMetaObject::invokeMethod(obj, fn, Qt::BlockingQueuedConnection);
}
}

namespace {
// Encodes the loop for name in the background; sessions that start after it
// is done get the new loop, running ones keep theirs.
void startEncoding(const std::shared_ptr<LoopHolder>& holder, const QString& name)
{
    quint64 generation;
    {
        std::lock_guard lock(holder->mutex);
        // Counted before the job is queued, so a destructor that runs right afterwards already
        // waits for it.
        ++holder->encoding;
        generation = ++holder->generation;
    }
    QThreadPool::globalInstance()->start([holder, name, generation] {
        auto loop = SimMediaLoop::encode(name);
        std::lock_guard lock(holder->mutex);
        // A failed job leaves the earlier loop in place. If the jobs for two names get numbers 1
        // and 2 and number 1 ends last, 1 is no longer the newest and its loop is thrown away. A
        // session that is already playing takes the new loop at a key picture, in sendDue().
        if (loop && generation == holder->generation)
            holder->loop = std::move(loop);
        --holder->encoding;
        holder->encoded.notify_all();
    });
}
}

void SimStreamServer::setCameraName(const QString& name)
{
    bool reencode = false;
    {
        QMutexLocker lock(&d->mutex);
        // Setting the same name again must not cost another encoding.
        reencode = d->cameraName != name;
        d->cameraName = name;
    }
    // The picture shows the name: a camera attached later gets its own.
    if (reencode)
        onOwnThread(this, [this, name] {
            // Before the first start there is nothing to redo, as doStart() reads the stored name.
            // The lock above is released by now: the object's thread may be waiting for it, and
            // this call waits for that thread.
            if (d->encodeStarted)
                startEncoding(d->holder, name);
        });
}

// Returns once the port is open or has failed. The loop may still be encoding then, which
// isLoopReady() tells.
bool SimStreamServer::start()
{
    bool ok = false;
    onOwnThread(this, [this, &ok] { doStart(&ok); });
    return ok;
}

void SimStreamServer::stop()
{
    onOwnThread(this, [this] { doStop(); });
}

bool SimStreamServer::isListening() const
{
    bool on = false;
    onOwnThread(const_cast<SimStreamServer*>(this), [this, &on] { on = d->server && d->server->isListening(); });
    return on;
}

bool SimStreamServer::isLoopReady() const
{
    std::lock_guard lock(d->holder->mutex);
    return d->holder->loop != nullptr;
}

// A probability per packet: 0.1 loses about one in ten, 0 or less none, 1 or more all.
void SimStreamServer::setPacketLossRate(double rate) { d->lossRate = rate; }
// Counted per track; 0 or less turns it off.
void SimStreamServer::setDropEveryNth(int n) { d->everyNth = n; }
void SimStreamServer::setDropKeyPictureEnd(bool on) { d->dropKeyEnd = on; }

// Takes effect when ensureSenders() next runs, at a SETUP or at the next tick with a playing
// session and a loop. A null address restores the server's own.
void SimStreamServer::setWrongSourceAddress(const QHostAddress& address)
{
    QMutexLocker lock(&d->mutex);
    d->wrongSource = address;
}

QString SimStreamServer::errorString() const
{
    QMutexLocker lock(&d->mutex);
    // The text of the last failure remains after a later start succeeds.
    return d->error;
}

// Returns a copy of the request heads of all connections in the order they were handled; stop()
// does not empty the log.
QStringList SimStreamServer::requestLog() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

// The gate is called on the server's thread for a DESCRIBE of the live path, and false turns it
// into a 503. An empty function removes the gate.
void SimStreamServer::setDescribeGate(std::function<bool()> allowed)
{
    std::lock_guard lock(d->gateMutex);
    d->describeGate = std::move(allowed);
}

// Ends the sessions along with their connections but keeps listening, so clients can connect again
// at once.
void SimStreamServer::dropRtspConnections()
{
    onOwnThread(this, [this] { abortAll(); });
}

void SimStreamServer::doStart(bool* ok)
{
    if (d->server && d->server->isListening()) {
        *ok = true;
        return;
    }
    // The flag is set even if listening fails below, so a second attempt does not encode again.
    if (!d->encodeStarted) {
        d->encodeStarted = true;
        QString name;
        {
            QMutexLocker lock(&d->mutex);
            name = d->cameraName;
        }
        startEncoding(d->holder, name);
    }
    d->server = new QTcpServer(this);
    if (!d->server->listen(m_address, m_rtspPort.load())) {
        {
            QMutexLocker lock(&d->mutex);
            // The text has to be copied before the server object that holds it is deleted.
            d->error = d->server->errorString();
        }
        delete d->server;
        d->server = nullptr;
        *ok = false;
        return;
    }
    // With port 0 the system picks one. Storing it makes DESCRIBE announce the real port and a
    // later start ask for the same one.
    m_rtspPort = d->server->serverPort();
    connect(d->server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* s = d->server->nextPendingConnection()) {
            auto c = std::make_unique<Impl::Conn>();
            c->sock = s;
            c->peer = s->peerAddress();
            Impl::Conn* conn = c.get();
            d->conns.push_back(std::move(c));
            connect(s, &QTcpSocket::readyRead, this, [this, conn, s] {
                conn->in += s->readAll();
                if (conn->in.size() > kMaxRequest) {
                    // abort() reports the disconnect at once, and that handler frees conn, so
                    // nothing may touch conn after this.
                    s->abort();
                    return;
                }
                // Requests are handled in order; a client may pipeline.
                for (;;) {
                    while (conn->in.startsWith("\r\n"))   // a stray empty line between requests
                        conn->in.remove(0, 2);
                    const qsizetype end = conn->in.indexOf("\r\n\r\n");
                    if (end < 0)
                        break;
                    QByteArray head = conn->in.left(end + 4);
                    qsizetype bodyLen = 0;
                    // Finds the body length, so that a body is skipped and not read as the next
                    // request. A missing, unreadable or negative value counts as 0.
                    for (const QByteArray& line : head.split('\n')) {
                        const QByteArray t = line.trimmed();
                        if (t.toLower().startsWith("content-length:"))
                            bodyLen = qMax<qsizetype>(0, t.mid(15).trimmed().toLongLong());
                    }
                    // The body has not arrived in full. Nothing has been removed yet, so the head
                    // is read again when more data comes.
                    if (conn->in.size() < end + 4 + bodyLen)
                        break;
                    conn->in.remove(0, end + 4 + bodyLen);
                    const QByteArray reply = handleRequest(conn, head);
                    if (s->state() == QAbstractSocket::ConnectedState)
                        s->write(reply);
                }
            });
            // Frees the Conn, and with it the session. A playing one must also leave the count, or
            // sendDue() would go on working for nobody.
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                for (auto it = d->conns.begin(); it != d->conns.end(); ++it) {
                    if ((*it)->sock == s) {
                        if ((*it)->playing)
                            --m_playingSessions;
                        d->conns.erase(it);
                        break;
                    }
                }
                // The socket is still emitting this signal, so it cannot be deleted right here.
                s->deleteLater();
            });
        }
    });
    d->tick = new QTimer(this);
    d->tick->setTimerType(Qt::PreciseTimer);
    connect(d->tick, &QTimer::timeout, this, [this] { sendDue(); });
    // The interval sets how finely sending is spread, not the rate: sendDue() works out from
    // elapsed time what is due.
    d->tick->start(5);
    *ok = true;
}

void SimStreamServer::abortAll()
{
    // Taken out first: an abort reports the disconnect at once.
    auto old = std::move(d->conns);
    d->conns.clear();
    m_playingSessions = 0;
    for (auto& c : old) {
        if (c->sock) {
            // Cuts off the handlers before the abort. Otherwise the disconnect handler would lower
            // the session count, which is already 0, and a late read could use a Conn that is
            // freed when old goes away.
            c->sock->disconnect(this);
            c->sock->abort();
            c->sock->deleteLater();
        }
    }
}

// Works on a server that never started too, since deleting null does nothing. The encoded loop is
// kept for the next start.
void SimStreamServer::doStop()
{
    abortAll();
    delete d->tick;
    d->tick = nullptr;
    delete d->server;
    d->server = nullptr;
    delete d->videoSender;
    d->videoSender = nullptr;
    delete d->audioSender;
    d->audioSender = nullptr;
}

namespace {
// Compares names without regard to case and returns the first match, or an empty value if there is
// none.
QByteArray headerValue(const QByteArray& head, const char* name)
{
    const QByteArray key = QByteArray(name).toLower() + ':';
    for (const QByteArray& line : head.split('\n')) {
        // Splitting at the line feed leaves the carriage return at the end; trimming removes it.
        const QByteArray t = line.trimmed();
        if (t.toLower().startsWith(key))
            return t.mid(key.size()).trimmed();
    }
    return {};
}

// The path of a request URL, with or without "rtsp://host:port".
QByteArray urlPath(QByteArray url)
{
    if (url.toLower().startsWith("rtsp://"))
        url = url.mid(7);
    const qsizetype slash = url.indexOf('/');
    return slash < 0 ? QByteArray("/") : url.mid(slash);
}
}

// Returns the complete reply for the caller to write. connPtr must point to an Impl::Conn, whose
// session and tracks are changed by SETUP, PLAY and TEARDOWN.
QByteArray SimStreamServer::handleRequest(void* connPtr, const QByteArray& head)
{
    auto* c = static_cast<Impl::Conn*>(connPtr);
    {
        QMutexLocker lock(&d->mutex);
        d->requests << QString::fromUtf8(head);
    }
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    // value() gives an empty string where a part is missing, so a malformed request line falls
    // through to the 501 at the end.
    const QByteArray method = parts.value(0);
    const QByteArray url = parts.value(1);
    const QByteArray cseq = headerValue(head, "CSeq");
    const QByteArray path = urlPath(url);

    // Repeats the client's CSeq, by which it pairs replies with requests. Header lines passed in
    // must each end in a line break, as the blank line follows directly.
    auto reply = [&](const char* status, const QByteArray& headers = {}, const QByteArray& body = {}) {
        QByteArray r = QByteArray("RTSP/1.0 ") + status + "\r\nCSeq: " + cseq + "\r\n";
        r += headers;
        if (!body.isEmpty())
            r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        r += "\r\n";
        r += body;
        return r;
    };
    // Compares the identifier without parameters such as ;timeout=60. Before SETUP the session is
    // empty, and that matches nothing, not even a missing header.
    auto sessionMatches = [&] {
        QByteArray s = headerValue(head, "Session");
        const qsizetype semi = s.indexOf(';');
        if (semi >= 0)
            s = s.left(semi);
        return !c->session.isEmpty() && s.trimmed() == c->session.toUtf8();
    };

    if (method == "OPTIONS")
        return reply("200 OK", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n");
    if (method == "GET_PARAMETER")
        return reply("200 OK");
    if (method == "DESCRIBE") {
        QByteArray p = path;
        // Content-Base below ends in a slash, so a client may well ask for /live/ instead of
        // /live.
        while (p.endsWith('/'))
            p.chop(1);
        if (p != "/live")
            return reply("404 Not Found");
        std::function<bool()> gate;
        {
            std::lock_guard lock(d->gateMutex);
            gate = d->describeGate;
        }
        // Called without a lock, so a slow gate does not hold up setDescribeGate() in another
        // thread.
        if (gate && !gate())
            return reply("503 Service Unavailable");
        const QByteArray host = m_address.toString().toUtf8();
        QByteArray sdp = "v=0\r\no=- 1 1 IN IP4 " + host + "\r\ns=QLT live\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n";
        sdp += "a=control:*\r\n";
        sdp += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1";
        std::shared_ptr<const SimMediaLoop> loop;
        {
            std::lock_guard lock(d->holder->mutex);
            loop = d->holder->loop;
        }
        // While the loop is still encoding, the description goes out without parameter sets; the
        // receiver then finds them in the stream. The three bytes after the NAL header are
        // profile, constraints and level: 67 42 C0 1E gives 42C01E.
        if (loop && loop->sps.size() >= 4) {
            sdp += ";profile-level-id=" + loop->sps.mid(1, 3).toHex().toUpper();
            sdp += ";sprop-parameter-sets=" + loop->sps.toBase64() + "," + loop->pps.toBase64();
        }
        sdp += "\r\na=framerate:30\r\na=control:track1\r\n";
        sdp += "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n";
        const QByteArray config =
            (loop && !loop->audioConfig.isEmpty()) ? loop->audioConfig.toHex().toUpper() : QByteArray("1190");
        sdp += "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
               "indexdeltalength=3;config=" +
               config + "\r\na=control:track2\r\n";
        // The trailing slash of Content-Base lets the relative control names resolve to
        // /live/track1 and /live/track2, whose endings SETUP looks for.
        return reply("200 OK",
                     "Content-Base: rtsp://" + host + ":" + QByteArray::number(m_rtspPort.load()) +
                         "/live/\r\nContent-Type: application/sdp\r\n",
                     sdp);
    }
    if (method == "SETUP") {
        Impl::Track* track = nullptr;
        if (path.endsWith("track1"))
            track = &c->video;
        else if (path.endsWith("track2"))
            track = &c->audio;
        if (!track)
            return reply("404 Not Found");
        const QByteArray transport = headerValue(head, "Transport");
        const qsizetype cp = transport.indexOf("client_port=");
        // RTP goes out over UDP here, so interleaved transport or a missing client port is
        // refused.
        if (transport.contains("/TCP") || cp < 0)
            return reply("461 Unsupported Transport");
        // 12 is the length of client_port=. From client_port=5000-5001;mode=play this takes
        // 5000-5001, and the first number becomes the target for RTP.
        const QByteArray ports = transport.mid(cp + 12).split(';').value(0);
        bool okPort = false;
        const int port = ports.split('-').value(0).toInt(&okPort);
        if (!okPort || port <= 0 || port > 65535)
            return reply("461 Unsupported Transport");
        // The first SETUP creates the identifier and the second track joins it. Short numbers are
        // padded, so 1A2B becomes 00001A2B.
        if (c->session.isEmpty())
            c->session = QString::number(QRandomGenerator::global()->generate(), 16).toUpper().rightJustified(8, '0');
        track->clientPort = static_cast<quint16>(port);
        track->setUp = true;
        track->ssrc = QRandomGenerator::global()->generate();
        // Must come before the port is read, as the sockets are created and bound here.
        ensureSenders();
        const QUdpSocket* sender = track == &c->video ? d->videoSender : d->audioSender;
        const int sp = sender ? sender->localPort() : 0;
        // The session header goes last: the camera's clients take the rest of
        // the reply as the identifier.
        return reply("200 OK", "Transport: RTP/AVP;unicast;client_port=" + ports +
                                   ";server_port=" + QByteArray::number(sp) + "-" + QByteArray::number(sp + 1) +
                                   ";ssrc=" + QByteArray::number(track->ssrc, 16).toUpper() +
                                   "\r\nSession: " + c->session.toUtf8() + "\r\n");
    }
    if (method == "PLAY") {
        if (!sessionMatches())
            return reply("454 Session Not Found");
        if (!c->video.setUp && !c->audio.setUp)
            return reply("455 Method Not Valid in This State");
        // PLAY on a session that is already playing is confirmed but does not restart it.
        if (!c->playing) {
            c->playing = true;
            c->clockStarted = false;
            c->video.sent = c->audio.sent = 0;
            ++m_playingSessions;
        }
        return reply("200 OK", "Session: " + c->session.toUtf8() + "\r\nRange: npt=0.000-\r\n");
    }
    if (method == "TEARDOWN") {
        if (!sessionMatches())
            return reply("454 Session Not Found");
        if (c->playing) {
            c->playing = false;
            --m_playingSessions;
        }
        // The connection stays open: a client can go through SETUP again and gets a new
        // identifier.
        c->video.setUp = c->audio.setUp = false;
        c->session.clear();
        return reply("200 OK");
    }
    return reply("501 Not Implemented");
}

// Makes sure both sockets exist and are bound to the wanted source address. While that address
// stays the same they are kept, so the ports announced in SETUP remain valid; a change of address
// brings new sockets with new ports.
void SimStreamServer::ensureSenders()
{
    QHostAddress from;
    {
        QMutexLocker lock(&d->mutex);
        from = d->wrongSource.isNull() ? m_address : d->wrongSource;
    }
    if (d->videoSender && d->senderBoundTo == from)
        return;
    delete d->videoSender;
    delete d->audioSender;
    d->videoSender = new QUdpSocket(this);
    d->audioSender = new QUdpSocket(this);
    // Bound to the camera's own address so that the datagrams come from it.
    d->videoSender->bind(from, 0);
    d->audioSender->bind(from, 0);
    d->senderBoundTo = from;
}

// Time runs on during a pause: sequence numbers and timestamps keep advancing, so the receiver
// sees a gap as if the network had lost the packets.
void SimStreamServer::pauseRtp() { d->rtpPaused.store(true); }

void SimStreamServer::resumeRtp() { d->rtpPaused.store(false); }

// Decides the fate of one packet and counts it, so it must be called once per packet. keyEnd marks
// the last packet of a key picture.
bool SimStreamServer::shouldDrop(void* trackPtr, bool keyEnd)
{
    auto* t = static_cast<Impl::Track*>(trackPtr);
    // Counted before the test, so the first packet is number 1 and n = 3 drops numbers 3, 6 and 9.
    ++t->packets;
    const int n = d->everyNth.load();
    if (n > 0 && t->packets % static_cast<quint64>(n) == 0)
        return true;
    if (keyEnd && d->dropKeyEnd.load())
        return true;
    const double rate = d->lossRate.load();
    if (rate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(d->rng) < rate)
        return true;
    return false;
}

void SimStreamServer::sendDue()
{
    if (m_playingSessions.load() <= 0)
        return;
    std::shared_ptr<const SimMediaLoop> loop;
    {
        std::lock_guard lock(d->holder->mutex);
        loop = d->holder->loop;
    }
    if (!loop)
        return;
    // Run on each tick with something to send, so that a new source address reaches sessions
    // already playing.
    ensureSenders();
    for (auto& cp : d->conns) {
        Impl::Conn& c = *cp;
        if (!c.playing)
            continue;
        if (!c.clockStarted) {
            c.clock.start();
            c.clockStarted = true;
        }
        const qint64 ms = c.clock.elapsed();
        if (c.video.setUp) {
            // The 1 sends the first picture at time 0. At 100 ms 100 * 30 / 1000 + 1 = 4 pictures
            // are due, and after a late tick the loop below sends all that were missed.
            const qint64 due = ms * SimMediaLoop::kFps / 1000 + 1;
            while (c.video.sent < due) {
                const size_t index = static_cast<size_t>(c.video.sent % qint64(loop->video.size()));
                // A session without a loop takes the current one at once. With 100 pictures sent
                // when a new loop appears, the index is 10, which is no key picture, so the old
                // loop runs on to index 30.
                if (!c.videoLoop || (c.videoLoop != loop && loop->video[index].key))
                    c.videoLoop = loop;
                // The index is worked out again because the chosen loop may be another one with
                // its own length.
                const auto& vf =
                    c.videoLoop->video[static_cast<size_t>(c.video.sent % qint64(c.videoLoop->video.size()))];
                for (size_t i = 0; i < vf.payloads.size(); ++i) {
                    // The marker tells the receiver that the picture is complete; the packets of
                    // one picture share a timestamp.
                    const bool last = i + 1 == vf.payloads.size();
                    // The sequence number advances before the packet can be paused or dropped,
                    // which is what makes a loss visible to the receiver.
                    const QByteArray dgram =
                        rtpHeader(last, kVideoPt, c.video.seq++, c.video.ts, c.video.ssrc) + vf.payloads[i];
                    if (d->rtpPaused.load())
                        continue;
                    if (shouldDrop(&c.video, last && vf.key)) {
                        ++m_videoPacketsDropped;
                        continue;
                    }
                    d->videoSender->writeDatagram(dgram, c.peer, c.video.clientPort);
                    ++m_videoPacketsSent;
                }
                // 3000 ticks of the 90 kHz video clock per picture.
                c.video.ts += 90000 / SimMediaLoop::kFps;
                ++c.video.sent;
            }
        }
        if (c.audio.setUp) {
            // At 100 ms 4800000 / 1024000 + 1 = 5 frames are due.
            const qint64 due = ms * SimMediaLoop::kSampleRate / (1000 * SimMediaLoop::kAudioFrameSamples) + 1;
            while (c.audio.sent < due) {
                // Audio uses the newest loop without waiting for a switching point, since the tone
                // does not depend on the camera name. Its 141 frames last slightly longer than the
                // 90 pictures, so the two tracks wrap independently.
                const QByteArray& p = loop->audio[static_cast<size_t>(c.audio.sent % qint64(loop->audio.size()))];
                const QByteArray dgram = rtpHeader(true, kAudioPt, c.audio.seq++, c.audio.ts, c.audio.ssrc) + p;
                // While paused, shouldDrop() is not called, so these packets do not count towards
                // every nth.
                if (!d->rtpPaused.load() && !shouldDrop(&c.audio, false)) {
                    d->audioSender->writeDatagram(dgram, c.peer, c.audio.clientPort);
                    ++m_audioPacketsSent;
                }
                // The audio clock runs at the sample rate, so a frame advances it by its number of
                // samples.
                c.audio.ts += SimMediaLoop::kAudioFrameSamples;
                ++c.audio.sent;
            }
        }
    }
}
