// The blocking HTTP transport against a scripted raw peer on loopback.
#include "ScriptServer.h"

#include <HttpAccess.h>
#include <TestUtil.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The suite's server binds this loopback address, and url() adds no port, so requests go to HTTP's
// default port 80.
const QString kHost = QStringLiteral("127.0.20.1");

QString url(const QString& path) { return QStringLiteral("http://") + kHost + path; }

// The length is announced apart from whatever the caller appends, so a script can promise more
// than it sends: head(200, 100) plus 40 bytes is a reply cut 60 bytes short.
QByteArray head(int status, qint64 length)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(length) +
           "\r\n\r\n";
}

// One server serves the whole suite. SetUp clears the recorded requests but not the scripts, so a
// path or default scripted by one test stays in force until another call replaces it.
class HttpAccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new ScriptServer(kHost); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so a taken address shows up as
        // this one failure rather than as a row of transport errors.
        ASSERT_TRUE(server->isListening());
        server->clearRequests();
    }
    // Sets the request up afresh on each call and blocks until it ends, so one HttpAccess can be
    // used for several requests in a row.
    int get(HttpAccess& http, const QString& path)
    {
        http.SetRequestInfo(QString(), QStringLiteral("GET"), url(path), QString());
        return http.HttpSendRequest(QString());
    }
    static ScriptServer* server;
};
ScriptServer* HttpAccessTest::server = nullptr;
}

TEST_F(HttpAccessTest, BodyTricklingLongerThanTheTimeOutArrivesWholeWhileAStallIsCut)
{
    // Four pieces 1.1 s apart: 3.3 s in all, never 3 s without progress.
    server->setScript(QStringLiteral("/trickle"), {{head(200, 40) + QByteArray(10, 'a'), 0, false},
                                                   {QByteArray(10, 'b'), 1100, false},
                                                   {QByteArray(10, 'c'), 1100, false},
                                                   {QByteArray(10, 'd'), 1100, true}});
    // The second step has no data: the server sends 10 of the 40 announced bytes, then stays
    // silent for 60 s before closing.
    server->setScript(QStringLiteral("/stall"), {{head(200, 40) + QByteArray(10, 'a'), 0, false}, {{}, 60000, true}});

    HttpAccess http;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(get(http, QStringLiteral("/trickle")), WWW_SUCCESS);
    // The transfer has to outlast the 3 s limit to show that the limit measures silence and not
    // total time. With 1.1 s gaps, a limit on the whole transfer would have cut it before the last
    // piece.
    EXPECT_GT(t.elapsed(), 3000);
    EXPECT_EQ(*http.ReturnData, QByteArray(10, 'a') + QByteArray(10, 'b') + QByteArray(10, 'c') + QByteArray(10, 'd'));
    EXPECT_EQ(http.lastOutcome(), HttpAccess::Outcome::Finished);
    EXPECT_TRUE(http.lastTransferComplete());

    t.restart();
    // Partial bytes stay and count as success, but the transfer is known to be cut.
    EXPECT_EQ(get(http, QStringLiteral("/stall")), WWW_SUCCESS);
    // The cut is due after about 3 s of silence. The bound leaves room for a slow machine yet
    // stays far below the server's own close at 60 s.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(http.ReturnData->size(), 10);
    EXPECT_EQ(http.lastOutcome(), HttpAccess::Outcome::TimedOut);
    EXPECT_FALSE(http.lastTransferComplete());
}

TEST_F(HttpAccessTest, SetTimeOutLastsOneRequest)
{
    // Unlike the stall above, not even a status line arrives before the time-out, so there are no
    // partial bytes to return and the call has to fail.
    server->setScript(QStringLiteral("/silent"), {{{}, 60000, true}});
    server->setScript(QStringLiteral("/late"), {{head(200, 2) + "ok", 1200, true}});

    HttpAccess http;
    http.SetTimeOut(0.4);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(get(http, QStringLiteral("/silent")), WWW_FAIL_SEND_REQUEST);
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(http.lastOutcome(), HttpAccess::Outcome::TimedOut);
    // The 0.4 s limit is used up by the first request even though that request failed. If it
    // persisted, the reply after 1.2 s below would time out.
    EXPECT_DOUBLE_EQ(http.TimeOut, 3.0);
    // 1.2 s of silence is within the restored 3 s.
    EXPECT_EQ(get(http, QStringLiteral("/late")), WWW_SUCCESS);
    EXPECT_EQ(*http.ReturnData, "ok");
}

TEST_F(HttpAccessTest, StatusIsNotExaminedOnlyTheBodyCounts)
{
    // Each row gives the raw bytes of a reply and what must come out of it. The chunked row
    // carries pieces of 5 and 3 bytes, "hello" and " ab", and the extension after the semicolon
    // must not reach the body. The row without a length is ended by the server closing the
    // connection.
    struct Case {
        const char* path;
        QByteArray wire;
        int result;
        QByteArray body;
        int status;
    } cases[] = {
        {"/404", head(404, 9) + "not found", WWW_SUCCESS, "not found", 404},
        {"/500", head(500, 4) + "oops", WWW_SUCCESS, "oops", 500},
        {"/empty", head(200, 0), WWW_FAIL_SEND_REQUEST, {}, 200},
        {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=y\r\n ab\r\n0\r\n\r\n",
         WWW_SUCCESS, "hello ab", 200},
        {"/toclose", "HTTP/1.0 200 OK\r\n\r\nuntil the end", WWW_SUCCESS, "until the end", 200},
        {"/continue", "HTTP/1.1 100 Continue\r\n\r\n" + head(200, 2) + "hi", WWW_SUCCESS, "hi", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server->setScript(QLatin1String(c.path), {{c.wire, 0, true}});
        HttpAccess http;
        EXPECT_EQ(get(http, QLatin1String(c.path)), c.result);
        // ReturnData is optional, and value_or lets an unset value and an empty one both match the
        // empty row.
        EXPECT_EQ(http.ReturnData.value_or(QByteArray()), c.body);
        ASSERT_TRUE(http.ReqResponse.has_value());
        EXPECT_EQ(http.ReqResponse->statusCode, c.status);
        // This holds for the empty row too: the call reports failure because there is no body, yet
        // the transfer itself ended properly.
        EXPECT_TRUE(http.lastTransferComplete());
    }
}

TEST_F(HttpAccessTest, FailuresReportTheTransportCode)
{
    // Here the peer closes after 40 of 100 bytes. That is a failure with its own code, whereas a
    // stall with partial bytes counts as success.
    server->setScript(QStringLiteral("/cut"), {{head(200, 100) + QByteArray(40, 'x'), 0, true}});
    server->setScript(QStringLiteral("/garbage"), {{"SSH-2.0-nothing\r\n\r\n", 0, true}});
    server->setScript(QStringLiteral("/hangup"), {{{}, 0, true}});

    HttpAccess http;
    EXPECT_EQ(get(http, QStringLiteral("/cut")), WWW_FAIL_SEND_REQUEST);
    EXPECT_EQ(http.ErrorCode, HttpAccess::ErrorTruncated);
    EXPECT_FALSE(http.lastTransferComplete());
    EXPECT_EQ(get(http, QStringLiteral("/garbage")), WWW_FAIL_SEND_REQUEST);
    EXPECT_EQ(http.ErrorCode, HttpAccess::ErrorProtocol);
    EXPECT_EQ(get(http, QStringLiteral("/hangup")), WWW_FAIL_SEND_REQUEST);
    EXPECT_NE(http.ErrorCode, -1);

    // Nobody listens on this port: refused at once.
    http.SetRequestInfo(QString(), QStringLiteral("GET"), QStringLiteral("http://127.0.20.2:9/x"), QString());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(http.HttpSendRequest(QString()), WWW_FAIL_SEND_REQUEST);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(http.lastOutcome(), HttpAccess::Outcome::Failed);

    // Compared with a count taken just before, since the earlier requests of this test are already
    // recorded. An unusable URL must be turned down without reaching the server.
    const int before = server->requestCount();
    http.SetRequestInfo(QString(), QStringLiteral("GET"), QStringLiteral("not a url"), QString());
    EXPECT_EQ(http.HttpSendRequest(QString()), WWW_FAIL_SEND_REQUEST);
    EXPECT_EQ(http.ErrorCode, HttpAccess::ErrorInvalidUrl);
    EXPECT_EQ(server->requestCount(), before);
}

// A plain TEST, because splitHeader is called without an object and needs no server.
TEST(HttpAccessHeader, SplitsLinesAtCrlfAndFieldsAtColonBlank)
{
    using Fields = QList<QPair<QByteArray, QByteArray>>;
    // Lines are cut at CRLF and each line at colon plus blank, so "A: 1: 2" falls into A, 1 and 2,
    // and only the first two are kept. A line without a separator becomes a field with an empty
    // value, and empty lines give no field.
    struct Case {
        const char* header;
        Fields fields;
    } cases[] = {
        {"Content-Type: application/x-www-form-urlencoded\r\nCookie: Session=k1\r\n",
         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", "Session=k1"}}},
        {"Cookie: Session=", {{"Cookie", "Session="}}},   // no CRLF at the end
        {"", {}},
        {"Accept\r\n\r\n", {{"Accept", ""}}},
        {"A: 1: 2\r\n", {{"A", "1"}}},          // further pieces dropped
        {"A: 1\r\nA: 2\r\n", {{"A", "1,2"}}},   // a repeated field appends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(HttpAccess::splitHeader(QString::fromLatin1(c.header)), c.fields);
    }
}

TEST_F(HttpAccessTest, SendsExactlyTheGivenFieldsAndBody)
{
    server->setDefaultScript(ScriptServer::reply("done"));
    HttpAccess http;
    http.SetRequestInfo(QStringLiteral("agent"), QStringLiteral("POST"), url(QStringLiteral("/post?a=1")),
                        QStringLiteral("Content-Type: text/xml\r\nCookie: Session=abc\r\n"));
    EXPECT_EQ(http.HttpSendRequest(QStringLiteral("<x>é</x>")), WWW_SUCCESS);
    // No waiting is needed: the server records a request before it plays the reply. The assertion
    // is fatal because first() must not be called on an empty list.
    ASSERT_EQ(server->requestCount(), 1);
    const auto r = server->requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/post?a=1");
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.header("Cookie"), "Session=abc");
    EXPECT_FALSE(r.hasHeader("User-Agent"));   // stored, not sent
    EXPECT_EQ(r.body, QStringLiteral("<x>é</x>").toUtf8());
    // SentSize counts UTF-8 bytes, not characters: the 8 characters of this body take 9 bytes, as
    // the accented letter needs two.
    EXPECT_EQ(http.SentSize, r.body.size());

    // A POST without a Content-Type line stays without one.
    server->clearRequests();
    http.SetRequestInfo(QString(), QStringLiteral("POST"), url(QStringLiteral("/post")),
                        QStringLiteral("Cookie: Session=\r\n"));
    EXPECT_EQ(http.HttpSendRequest(QStringLiteral("body")), WWW_SUCCESS);
    // value(0) gives an empty Request if nothing was recorded, which would satisfy this line as
    // well; the Cookie check after it proves that a request really arrived.
    EXPECT_FALSE(server->requests().value(0).hasHeader("Content-Type"));
    EXPECT_EQ(server->requests().value(0).header("Cookie"), "Session=");
}

TEST_F(HttpAccessTest, CancelFlagsAndProgressCallback)
{
    server->setScript(QStringLiteral("/slow"), {{head(200, 20) + QByteArray(10, 'a'), 0, false}, {{}, 60000, true}});
    HttpAccess http;
    bool cancel = false;
    // The callback is a lambda without captures, so its results travel through the data pointer to
    // this struct, which has to outlive the request.
    struct Progress {
        int calls = 0;
        qint64 received = 0;
        qint64 total = 0;
    } progress;
    http.SetHttpReqUploadCallback(
        [](void* data, qint64 total, qint64 received, qint64, qint64) {
            auto* p = static_cast<Progress*>(data);
            ++p->calls;
            p->received = received;
            p->total = total;
        },
        &progress, nullptr, &cancel);
    QTimer::singleShot(300, [&cancel] { cancel = true; });   // delivered by the wait's own event loop
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(get(http, QStringLiteral("/slow")), WWW_SUCCESS);
    // The bound is below the 3 s time-out, so only the flag raised at 300 ms can have ended the
    // wait in time. The 10 bytes already received make the call a success.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(http.lastOutcome(), HttpAccess::Outcome::Cancelled);
    EXPECT_GE(progress.calls, 2);   // the data and the final call
    EXPECT_EQ(progress.received, 10);
    EXPECT_EQ(progress.total, 20);
    // The hooks were for that request only.
    EXPECT_EQ(http.pbUserCancel, nullptr);
    EXPECT_EQ(http.pProgressCallback, nullptr);

    // The caller's own flag.
    const bool raised = true;
    http.SetRequestInfo(QString(), QStringLiteral("GET"), url(QStringLiteral("/slow")), QString());
    t.restart();
    // The flag is up before the request starts, and the earlier hooks are gone, so this flag alone
    // must end the wait.
    http.loHttpSendRequest(QByteArray(), &raised, &http);
    EXPECT_EQ(http.lastOutcome(), HttpAccess::Outcome::Cancelled);
    EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(HttpAccessTest, StreamsTheBodyToASinkAndWorksOnAWorkerThread)
{
    // 3145735 bytes, deliberately not a round size. The fill runs 7, 38, 69 and so on, repeating
    // only every 256 bytes, so misplaced data is likely to show in the comparison.
    QByteArray big(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    server->setScript(QStringLiteral("/big"), ScriptServer::reply(big));

    int result = 0;
    QByteArray sunk;
    bool hadReturnData = true;
    std::thread worker([&] {
        // The transport and its sink are created on the worker, so these objects belong to the
        // thread whose event loop drives the transfer.
        HttpAccess http;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        http.SetRequestInfo(QString(), QStringLiteral("GET"), url(QStringLiteral("/big")), QString());
        http.SetResponseSink(&sink);
        result = http.HttpSendRequest(QString());
        hadReturnData = http.ReturnData.has_value();
        sunk = sink.data();
    });
    // The main thread keeps turning while the worker waits on its own loop.
    bool mainTurned = false;
    QTimer::singleShot(0, [&] { mainTurned = true; });
    // The server answers from its own thread, so blocking here does not hold up the reply. After
    // the join, the worker's results can be read without a lock.
    worker.join();
    testutil::waitUntil([&] { return mainTurned; }, 1000);
    EXPECT_EQ(result, WWW_SUCCESS);
    // With a sink set, the body goes there alone and ReturnData stays unset.
    EXPECT_FALSE(hadReturnData);
    EXPECT_EQ(sunk.size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(sunk == big);
}

TEST_F(HttpAccessTest, MainThreadWaitServesTimersAndWakesOnCompletion)
{
    server->setScript(QStringLiteral("/later"), {{head(200, 3) + "yes", 600, true}});
    server->setScript(QStringLiteral("/now"), ScriptServer::reply("now"));
    HttpAccess http;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    EXPECT_EQ(get(http, QStringLiteral("/later")), WWW_SUCCESS);
    timer.stop();
    // A 50 ms timer can fire about 12 times in the 600 ms wait; asking for 5 leaves slack for a
    // loaded machine. A wait that blocked the event loop would give none.
    EXPECT_GE(ticks, 5);

    // No fixed sleep on the completion path: a quick reply returns quickly.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(get(http, QStringLiteral("/now")), WWW_SUCCESS);
    // That is 15 ms per request on average. A fixed 20 ms sleep in each wait would already add up
    // to 200 ms.
    EXPECT_LT(t.elapsed(), 150);
}
