/*
 * Sends one HTTP/1.1 request over a fresh TCP connection and turns the reply into state and
 * callbacks on a receiver object. loHttpSendRequest() builds the request, connects the socket's
 * signals to an Exchange and blocks in a local event loop, while a timer watches for cancel and
 * timeouts. The Exchange parses headers and body framing and calls didReceiveResponse(),
 * didReceiveData() and then didFinishLoading() or didFailWithError(), which fill the counters and
 * end the loop. Body bytes go to the sink or else into ReturnData. Request details are set
 * beforehand, and the sink, callbacks and limits apply to one request only.
 */
#include "HttpAccess.h"

#include <Log.h>
#include <MainThread.h>
#include <ModalPanel.h>

#include <QDateTime>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace {
constexpr int kPollMs = 20;   // cancel flags and the inactivity limit are checked this often
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kReadChunk = 256 * 1024;
constexpr qint64 kSocketBuffer = 1024 * 1024;   // bounds memory while a body streams to a sink

// Seconds since the epoch with a millisecond fraction, the unit in which TimeStart and the
// timeouts are compared.
double now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
}

// The first field of that name wins, whatever its case. A null result means the field is absent,
// which readHeaders() relies on to tell a reply without Content-Length from one that has it.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// One request on one fresh connection: writes the request, parses the reply
// framing (Content-Length, chunked, or up to the peer's close) and reports to
// the receiver as the platform's loading service would.
class HttpAccess::Exchange {
public:
    // Headers moves to one of the three body states as soon as a final reply's header block is
    // parsed. Done is terminal: every entry point checks it, so nothing is reported twice.
    enum class State { Headers, Length, Chunked, UntilClose, Done };

    Exchange(HttpAccess* receiver, QIODevice* source) : r(receiver), s(source) {}

    // Keeps going until the source has no more bytes or the reply is over, because one signal may
    // cover headers, body and end together. The helpers return false when they must wait for bytes
    // or have ended the exchange.
    void onReadyRead()
    {
        while (state != State::Done) {
            if (r->bRequestFinish) {   // e.g. the sink refused bytes
                state = State::Done;
                return;
            }
            if (state == State::Headers) {
                if (!readHeaders())
                    return;
                continue;
            }
            if (state == State::Chunked) {
                if (!readChunked())
                    return;
                continue;
            }
            // Reached for a reply without a body, such as 204 or Content-Length: 0. No data will
            // come to trigger the end in deliver(), so it is reported here.
            if (state == State::Length && remaining == 0) {
                finish();
                return;
            }
            const qint64 want = state == State::Length ? qMin(kReadChunk, remaining) : kReadChunk;
            const QByteArray data = takeBytes(want);
            if (data.isEmpty())
                return;
            // Lowered before deliver(), which finishes the reply when it sees zero. With a length
            // of 10 and pieces of 6 and 4, remaining goes 10, 4, 0 and the second piece ends the
            // reply.
            if (state == State::Length)
                remaining -= data.size();
            deliver(data);
        }
        // Bytes after the end of the reply are ignored.
    }

    // May be called twice for one close, by the disconnected and the errorOccurred handlers; the
    // second call finds Done and does nothing.
    void onClosed()
    {
        if (state == State::Done)
            return;
        // Bytes that arrived before the close may still be unread, and they can complete the
        // reply, so they are used before the close is judged.
        onReadyRead();
        if (state == State::Done)
            return;
        // Without a length or chunks the close is the regular end of the body. The flag is set
        // before finish() so that the receiver already has it when it hears of the end.
        if (state == State::UntilClose) {
            r->m_endedAtClose = true;
            // A close before any byte is reported as the socket's own error; a close in the middle
            // of a header block is a protocol error. In the Length and Chunked states the body was
            // cut short.
            finish();
        } else if (state == State::Headers)
            fail(sawBytes ? qint64(HttpAccess::ErrorProtocol) : qint64(QAbstractSocket::RemoteHostClosedError));
        else
            fail(HttpAccess::ErrorTruncated);
    }

    // Takes this class's own error codes as well as socket errors. The first failure stands, and
    // none is reported after a finished reply.
    void fail(qint64 code)
    {
        if (state == State::Done)
            return;
        state = State::Done;
        r->didFailWithError(code);
    }

    State state = State::Headers;
    qint64 headerBytes = 0;   // of the request, so that SentSize counts only the body

private:
    // Returns true when a header block was consumed and parsing can go on, false when more bytes
    // are needed or the exchange failed.
    bool readHeaders()
    {
        // The request is capped so that buffer holds at most the 64 KiB limit plus the four bytes
        // of the blank line that ends the block.
        const QByteArray more = takeBytes(kMaxHeaderBytes + 4 - buffer.size());
        if (more.isEmpty())
            return false;
        sawBytes = true;
        buffer += more;
        // The whole buffer is searched, not just the new bytes, since the four end bytes may be
        // split over two reads.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > kMaxHeaderBytes)
                fail(HttpAccess::ErrorHeaderTooLarge);
            return false;
        }
        // What follows the blank line already belongs to the body or to the next reply. It goes in
        // front of pending because it was read before whatever is still there.
        pending.prepend(buffer.mid(end + 4));
        const QByteArray block = buffer.left(end);
        buffer.clear();

        HttpResponse response;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lines = block.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        // "HTTP/1.x SSS reason"
        bool ok = false;
        if (statusLine.startsWith("HTTP/1.") && statusLine.size() >= 12 && statusLine.at(8) == ' ') {
            // Exactly three digits, 100 to 999, then a blank or the line's
            // end: "-12", " 12", "020" or "0200" is no status code.
            const QByteArray code = statusLine.mid(9, 3);
            ok = std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                 code.at(0) != '0' && (statusLine.size() == 12 || statusLine.at(12) == ' ');
            response.statusCode = ok ? code.toInt() : 0;
        }
        if (!ok) {
            fail(HttpAccess::ErrorProtocol);
            return false;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or with nothing before it, are skipped and do not fail the
            // reply.
            if (colon > 0)
                response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The state is still Headers, so onReadyRead() parses the next block: after "100 Continue"
        // comes, for example, the "200 OK" that the receiver gets to see.
        if (response.statusCode >= 100 && response.statusCode < 200)
            return true;   // an interim reply: the real one follows

        const QByteArray te = response.header("Transfer-Encoding").toLower();
        const QByteArray cl = response.header("Content-Length");
        // These replies have no body even if their header names a length. This test comes first,
        // since otherwise a HEAD reply with Content-Length: 500 would wait for 500 bytes that
        // never come.
        const bool noBody = r->Method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0 ||
                            response.statusCode == 204 || response.statusCode == 304;
        if (noBody) {
            state = State::Length;
            remaining = 0;
            response.expectedContentLength = 0;
        } else if (te.contains("chunked")) {
            state = State::Chunked;
        } else if (!cl.isNull()) {
            const qint64 length = cl.toLongLong(&ok);
            if (!ok || length < 0) {
                fail(HttpAccess::ErrorProtocol);
                return false;
            }
            state = State::Length;
            remaining = length;
            response.expectedContentLength = length;
        } else {
            state = State::UntilClose;
        }
        // The state is set before this call, and the receiver may refuse the reply in it;
        // onReadyRead() then stops at its bRequestFinish check before any body is read.
        r->didReceiveResponse(response);
        return true;
    }

    // Bytes read past a header block or a chunk line come first.
    QByteArray takeBytes(qint64 max)
    {
        // An empty result means that nothing is available now or that max was not positive.
        // Pending bytes are returned alone, without topping them up from the source, so callers
        // must accept fewer bytes than they asked for.
        if (max <= 0)
            return {};
        if (!pending.isEmpty()) {
            QByteArray out = pending.left(max);
            pending.remove(0, out.size());
            return out;
        }
        return s->read(qMin(max, kReadChunk));
    }

    // Chunked framing: "<hex size>[;ext]\r\n<data>\r\n" ... "0\r\n<trailers>\r\n".
    bool readChunked()
    {
        for (;;) {
            // Checked on each round, since deliver() may have ended the request by a refusal.
            if (r->bRequestFinish) {
                state = State::Done;
                return false;
            }
            if (chunkLeft > 0) {
                const QByteArray data = takeBytes(chunkLeft);
                if (data.isEmpty())
                    return false;
                chunkLeft -= data.size();
                if (chunkLeft == 0)
                    expectChunkEnd = true;
                deliver(data);
                continue;
            }
            QByteArray line;
            if (!readLine(&line))
                return false;
            // The data of a chunk must be followed directly by a line end; anything else means the
            // sizes and the data no longer agree.
            if (expectChunkEnd) {
                expectChunkEnd = false;
                if (!line.isEmpty()) {
                    fail(HttpAccess::ErrorProtocol);
                    return false;
                }
                continue;
            }
            // Trailer fields are read past and dropped; the empty line after them ends the body.
            if (inTrailers) {
                if (line.isEmpty()) {
                    finish();
                    return false;
                }
                continue;
            }
            // A chunk extension after the semicolon is ignored: "1a;name=x" is a chunk of 26
            // bytes.
            const qsizetype semi = line.indexOf(';');
            const QByteArray hex = (semi >= 0 ? line.left(semi) : line).trimmed();
            bool ok = false;
            // Fifteen hex digits are at most 60 bits and always fit a qint64. A longer or empty
            // number leaves ok false and fails the reply.
            const qint64 size = hex.size() <= 15 ? hex.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(HttpAccess::ErrorProtocol);
                return false;
            }
            if (size == 0)
                inTrailers = true;
            else
                chunkLeft = size;
        }
    }

    // Gives one line without its CRLF. An unfinished line stays in lineBuf for the next call;
    // false means to wait, or that more than 4096 bytes held no line end.
    bool readLine(QByteArray* line)
    {
        for (;;) {
            const qsizetype nl = lineBuf.indexOf("\r\n");
            if (nl >= 0) {
                *line = lineBuf.left(nl);
                pending.prepend(lineBuf.mid(nl + 2));   // what followed the line
                lineBuf.clear();
                return true;
            }
            if (lineBuf.size() > 4096) {
                fail(HttpAccess::ErrorProtocol);
                return false;
            }
            const QByteArray more = takeBytes(4096);
            if (more.isEmpty())
                return false;
            lineBuf += more;
        }
    }

    // Only the Length state ends here, when its count reaches zero; the other framings find their
    // end elsewhere. A receiver that has just refused the data is not told that the reply
    // finished.
    void deliver(const QByteArray& data)
    {
        if (!data.isEmpty() && state != State::Done)
            r->didReceiveData(data);
        if (state == State::Length && remaining == 0 && !r->bRequestFinish)
            finish();
    }

    void finish()
    {
        if (state == State::Done)
            return;
        // Set before the receiver is told, so that a close arriving afterwards changes nothing.
        state = State::Done;
        r->didFinishLoading();
    }

    HttpAccess* r;
    QIODevice* s;
    QByteArray buffer;
    // Bytes read from the source but not yet used; takeBytes() empties this before it reads on,
    // which keeps the stream in order.
    QByteArray pending;
    QByteArray lineBuf;
    qint64 remaining = 0;
    qint64 chunkLeft = 0;
    bool expectChunkEnd = false;
    bool inTrailers = false;
    // Whether the peer sent anything at all, for the choice of error in onClosed().
    bool sawBytes = false;
};

namespace {
// Hands out a fixed byte string, only as much of it as has "arrived".
class ArrivingBytes final : public QIODevice {
public:
    explicit ArrivingBytes(const QByteArray& bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
    void arrive(qsizetype n) { m_arrived = qMin(m_bytes.size(), m_arrived + n); }
    bool allArrived() const { return m_arrived == m_bytes.size(); }
    // A sequential device has no position to seek, so m_read alone says how far reading got.
    bool isSequential() const override { return true; }
    // QIODevice may have read ahead into its own buffer. Those bytes already count in m_read, so
    // the base class's number is added back.
    qint64 bytesAvailable() const override { return m_arrived - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Zero when all that arrived has been read; the Exchange then sees an empty read and waits
        // for the next piece.
        const qint64 n = qMin<qint64>(max, m_arrived - m_read);
        memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qsizetype m_arrived = 0;
    qsizetype m_read = 0;
};
}

// Runs the same parser on given bytes without a network. They arrive in steps of pieceSize, so
// that a reply can be split at any place, even byte by byte.
HttpAccess::ReplyReading HttpAccess::readReply(const QByteArray& bytes, qsizetype pieceSize, bool peerCloses,
                                               const QString& method)
{
    HttpAccess receiver;
    receiver.Method = method;
    ArrivingBytes source(bytes);
    Exchange exchange(&receiver, &source);
    const qsizetype step = qMax<qsizetype>(1, pieceSize);
    // Runs at least once, so empty input also passes through the parser.
    do {
        source.arrive(step);
        exchange.onReadyRead();
    } while (!source.allArrived() && exchange.state != Exchange::State::Done);
    if (peerCloses)
        exchange.onClosed();

    ReplyReading out;
    // None means that the bytes ran out before the reply ended and no close was played.
    out.outcome = receiver.bRequestFinish ? receiver.m_outcome : Outcome::None;
    out.errorCode = receiver.ErrorCode;
    out.response = receiver.ReqResponse;
    out.body = receiver.ReturnData.value_or(QByteArray());
    return out;
}

HttpAccess::HttpAccess() = default;
HttpAccess::~HttpAccess() = default;

void HttpAccess::SetRequestInfo(const QString& userAgent, const QString& method, const QString& url,
                                const QString& header)
{
    UserAgent = userAgent;
    Method = method;
    URL = url;
    Header = header;
    m_url = QUrl(url, QUrl::StrictMode);
}

// Keeps the encoded text next to the QUrl, so that loHttpSendRequest() finds the two equal and
// uses the QUrl as given.
void HttpAccess::SetRequestInfo(const QString& userAgent, const QString& method, const QUrl& url, const QString& header)
{
    UserAgent = userAgent;
    Method = method;
    URL = url.toString(QUrl::FullyEncoded);
    Header = header;
    m_url = url;
}

void HttpAccess::SetTimeOut(double seconds) { TimeOut = seconds; }

// Valid for the next request only. The flag and the callback data are used while that request runs
// and must live until it returns.
void HttpAccess::SetHttpReqUploadCallback(ProgressCallback callback, void* callbackData, ModalPanel* w,
                                          bool* userCancel)
{
    pProgressCallback = callback;
    pProgressCallbackData = callbackData;
    window = w;
    pbUserCancel = userCancel;
}

// Holds just the pointer, for one request; the sink must outlive it.
void HttpAccess::SetResponseSink(QIODevice* sink) { m_sink = sink; }

int HttpAccess::HttpSendRequest(const QString& body)
{
    const bool neverCancel = false;
    return loHttpSendRequest(body.isNull() ? QByteArray() : body.toUtf8(), &neverCancel, this);
}

// Turns "Name: value" lines into fields. Repeated names are joined whatever their case: "Accept:
// a" and "accept: b" become "Accept: a,b". A line without ": " becomes a name with an empty value.
QList<QPair<QByteArray, QByteArray>> HttpAccess::splitHeader(const QString& header)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    auto add = [&fields](const QByteArray& name, const QByteArray& value) {
        for (auto& f : fields) {
            if (f.first.compare(name, Qt::CaseInsensitive) == 0) {
                f.second += ',' + value;
                return;
            }
        }
        fields.append({name, value});
    };
    const QStringList lines = header.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const QStringList pieces = line.split(QStringLiteral(": "));
        if (pieces.size() >= 2) {
            add(pieces.at(0).toUtf8(), pieces.at(1).toUtf8());
        } else if (!pieces.value(0).isEmpty()) {
            add(pieces.at(0).toUtf8(), QByteArray(""));
        }
    }
    return fields;
}

// A negative total means that no length was announced, and then the end of the framing is enough;
// otherwise the byte count must match exactly.
bool HttpAccess::lastTransferComplete() const
{
    return m_outcome == Outcome::Finished && ErrorCode == -1 &&
           (TotalReceiveSize < 0 || ReceivedSize == TotalReceiveSize);
}

// Settings come from this object, while counters, reply and outcome are written to the receiver,
// which is this object when none is given. Blocks until the request is over.
int HttpAccess::loHttpSendRequest(const QByteArray& body, const bool* cancel, HttpAccess* receiver)
{
    if (!receiver)
        receiver = this;
    HttpAccess* r = receiver;

    QUrl url = m_url;
    // URL may differ from what m_url was built from; its text decides, and it is parsed again when
    // the two disagree.
    if (URL != url.toString(QUrl::FullyEncoded))
        url = QUrl(URL, QUrl::StrictMode);
    const QList<QPair<QByteArray, QByteArray>> fields = splitHeader(Header);

    // Clears the previous request's results. An ErrorCode of -1 stands for no error.
    r->TotalSendSize = body.size();
    r->SentSize = 0;
    r->TotalReceiveSize = 0;
    r->ReceivedSize = 0;
    r->ReqResponse.reset();
    r->ReturnData.reset();
    r->bRequestFinish = false;
    r->ErrorCode = -1;
    r->m_outcome = Outcome::None;
    r->m_endedAtClose = false;
    QIODevice* const sink = m_sink;
    // Replies kept in memory are bounded in size and in time.
    r->m_maxReplyBytes = sink ? -1 : m_maxReplyBytes;

    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setReadBufferSize(kSocketBuffer);
    Exchange exchange(r, &socket);

    const bool validUrl = url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty() &&
                          url.port(80) > 0 && !Method.isEmpty();
    QEventLoop loop;
    ModalPanel* const modal = window;
    const bool onMain = MainThread::isMainThread();
    if (modal && onMain)
        modal->showModal();

    // Read by the bytesWritten handler, which runs inside loop.exec() below:
    // it must live as long as the loop, not only while the request is set up.
    qint64 written = 0;
    r->TimeStart = now();
    const double started = r->TimeStart;
    // A limit that was set wins. Otherwise a transfer to a sink has none (0), since a large file
    // may take long, and a reply kept in memory gets the default.
    const double totalTimeOut = m_totalTimeOut > 0 ? m_totalTimeOut : sink ? 0.0 : kReplyTotalTimeOut;
    if (!validUrl) {
        r->didFailWithError(ErrorInvalidUrl);
    } else {
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray request = Method.toLatin1() + ' ' + target + " HTTP/1.1\r\n";
        request += "Host: " + url.host(QUrl::FullyEncoded).toLatin1();
        if (url.port(80) != 80)
            request += ':' + QByteArray::number(url.port(80));
        request += "\r\n";
        for (const auto& [name, value] : fields)
            request += name + ": " + value + "\r\n";
        // POST and PUT state a length even without a body, as Content-Length: 0, so that the peer
        // does not wait for one.
        const bool sendsBody = !body.isEmpty() || Method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 ||
                               Method.compare(QLatin1String("PUT"), Qt::CaseInsensitive) == 0;
        if (sendsBody)
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        request += "Connection: close\r\n\r\n";
        // Measured before the body is appended. With 200 header bytes, a step from 150 to 350
        // written bytes reports 150 body bytes.
        exchange.headerBytes = request.size();
        request += body;

        // The request is captured by value, because this handler runs in the event loop, after
        // this block and its local string are gone.
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [&socket, request] {
            socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket.write(request);
        });
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, [&](qint64 n) {
            const qint64 before = written;
            written += n;
            const qint64 bodyBefore = qMax<qint64>(0, before - exchange.headerBytes);
            const qint64 bodyNow = qMax<qint64>(0, written - exchange.headerBytes);
            if (bodyNow > bodyBefore)
                r->didSendBodyData(bodyNow - bodyBefore);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { exchange.onReadyRead(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { exchange.onClosed(); });
        // A close by the peer may be the regular end of a body, so the Exchange judges it; other
        // socket errors fail the request.
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError)
                exchange.onClosed();
            else
                exchange.fail(e);
        });
        socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    }

    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (r->bRequestFinish) {
            loop.quit();
            return;
        }
        if ((pbUserCancel && *pbUserCancel) || (cancel && *cancel) || (m_cancelFlag && m_cancelFlag->load())) {
            r->m_outcome = Outcome::Cancelled;
            // Done comes before abort(), which can emit disconnected at once; onClosed() would
            // otherwise report an ending over the outcome just set.
            exchange.state = Exchange::State::Done;
            socket.abort();
            loop.quit();
            return;
        }
        // Two limits: TimeStart moves on with each transfer of body data and measures inactivity,
        // while started stays fixed and measures the whole request.
        if (now() - r->TimeStart > TimeOut || (totalTimeOut > 0 && now() - started > totalTimeOut)) {
            r->m_outcome = Outcome::TimedOut;
            exchange.state = Exchange::State::Done;
            socket.abort();
            loop.quit();
            return;
        }
        if (modal && !modal->isShown())   // the window was closed: stop like a cancel
        {
            r->m_outcome = Outcome::Cancelled;
            exchange.state = Exchange::State::Done;
            socket.abort();
            loop.quit();
        }
    });
    m_finishLoop = &loop;
    // A request that failed already, such as one with an invalid URL, must not enter the loop: a
    // quit() before exec() has no effect.
    if (!r->bRequestFinish) {
        poll.start();
        // On the main thread without a modal window, user input waits until
        // the command is over (a second click cannot start a second command).
        const auto flags =
            (onMain && !modal && !m_userInput) ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents;
        const MainThread::BlockingWait wait;
        loop.exec(flags);
        poll.stop();
    }
    // The loop is a local object, so the pointer must not outlast it.
    m_finishLoop = nullptr;
    // The loop was ended from elsewhere with no result, which counts as a cancel.
    if (!r->bRequestFinish && r->m_outcome == Outcome::None)
        r->m_outcome = Outcome::Cancelled;
    // The handlers are cut off first, so that abort() cannot call into the Exchange any more.
    socket.disconnect();
    socket.abort();
    if (modal && onMain)
        modal->hideModal();

    if (pProgressCallback)
        pProgressCallback(pProgressCallbackData, r->TotalReceiveSize, r->ReceivedSize, r->TotalSendSize, r->SentSize);
    // Everything set for one request goes back to its default, so the next one does not inherit
    // it; URL, method and header fields stay.
    pProgressCallback = nullptr;
    pProgressCallbackData = nullptr;
    window = nullptr;
    pbUserCancel = nullptr;
    m_cancelFlag = nullptr;
    m_totalTimeOut = 0;
    m_maxReplyBytes = kMaxReplyBytes;
    m_userInput = false;
    TimeOut = kDefaultTimeOut;
    m_sink = nullptr;

    // Success means that body bytes came and no error was recorded. A reply without a body gives
    // the failure code, and a cancel or timeout leaves ErrorCode at -1, so lastTransferComplete()
    // is the test for a whole reply.
    const bool haveBody = sink ? r->ReceivedSize > 0 : r->ReturnData.has_value();
    if (!haveBody || r->ErrorCode != -1)
        return WWW_FAIL_SEND_REQUEST;
    return WWW_SUCCESS;
}

void HttpAccess::didReceiveResponse(const HttpResponse& response)
{
    ReqResponse = response;
    TotalReceiveSize = response.expectedContentLength;
    // An announced length over the limit is refused before any body byte is kept. The limit is -1,
    // meaning none, when a sink takes the body.
    if (m_maxReplyBytes >= 0 && response.expectedContentLength > m_maxReplyBytes) {
        Log::f("HttpAccess: a reply of %lld bytes is refused (at most %lld)",
               static_cast<long long>(response.expectedContentLength), static_cast<long long>(m_maxReplyBytes));
        didFailWithError(ErrorBodyTooLarge);
    }
}

void HttpAccess::didReceiveData(const QByteArray& data)
{
    TimeStart = now();
    if (m_sink) {
        // A sink refuses by taking fewer bytes than offered, as FileDownloadSink does with -1;
        // that ends the request.
        if (m_sink->write(data) != data.size()) {
            didFailWithError(ErrorSinkWrite);
            return;
        }
    } else {
        // Also bounds replies that announced no length. With a limit of 100 and 90 bytes held, a
        // piece of 20 is refused whole.
        if (m_maxReplyBytes >= 0 && ReturnData.value_or(QByteArray()).size() + data.size() > m_maxReplyBytes) {
            Log::f("HttpAccess: the reply passed %lld bytes and is refused", static_cast<long long>(m_maxReplyBytes));
            didFailWithError(ErrorBodyTooLarge);
            return;
        }
        // Created with the first data, so that having a value means that body bytes arrived.
        if (!ReturnData)
            ReturnData = QByteArray();
        ReturnData->append(data);
    }
    ReceivedSize += data.size();
    if (pProgressCallback)
        pProgressCallback(pProgressCallbackData, TotalReceiveSize, ReceivedSize, TotalSendSize, SentSize);
}

void HttpAccess::didSendBodyData(qint64 bytesWritten)
{
    TimeStart = now();
    SentSize += bytesWritten;
    if (pProgressCallback)
        pProgressCallback(pProgressCallbackData, TotalReceiveSize, ReceivedSize, TotalSendSize, SentSize);
}

void HttpAccess::didFinishLoading()
{
    // The first ending stands; a later one changes neither outcome nor error code.
    if (bRequestFinish)
        return;
    bRequestFinish = true;
    m_outcome = Outcome::Finished;
    if (m_finishLoop)
        m_finishLoop->quit();   // wake at once, not at the next poll
}

void HttpAccess::didFailWithError(qint64 code)
{
    if (bRequestFinish)
        return;
    ErrorCode = code;
    bRequestFinish = true;
    m_outcome = Outcome::Failed;
    if (m_finishLoop)
        m_finishLoop->quit();
}
