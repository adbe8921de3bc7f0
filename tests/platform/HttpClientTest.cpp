// The asynchronous client against a scripted peer: which endings complete a
// request and which fail it.
#include "HttpClient.h"
#include "ScriptServer.h"
#include "TestUtil.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

namespace {
const QString kPeer = QStringLiteral("127.0.15.1");
const QString kNobody = QStringLiteral("127.0.15.2");   // nothing listens here

struct Outcome {
    bool finished = false;
    bool failed = false;
    int calls = 0;
    int status = -1;
    QByteArray body;
    QString error;
};

// Sends one GET and turns the event loop until it ended.
Outcome fetch(const QString& host, double timeoutSeconds = 2.0)
{
    // Both callbacks write to this local by reference, so fetch must not return while one of them
    // can still come.
    Outcome out;
    HttpClient::get(
        QUrl(QStringLiteral("http://%1/CGI/CameraStatus").arg(host)), {}, timeoutSeconds,
        [&](const QByteArray& body, int status, const HttpClient::Headers&) {
            ++out.calls;
            out.finished = true;
            out.status = status;
            out.body = body;
        },
        [&](const QString& error) {
            ++out.calls;
            out.failed = true;
            out.error = error;
        });
    // The 8 s cap lies well above the request time-outs used here (2 s and 0.5 s), so the client's
    // own time-out ends a silent request first. EXPECT instead of ASSERT, because a fatal
    // assertion cannot return from a function with a result.
    EXPECT_TRUE(testutil::waitUntil([&] { return out.calls > 0; }, 8000));
    testutil::spin(50);   // a second callback would show up here
    EXPECT_EQ(out.calls, 1);
    return out;
}

class HttpClientTest : public ::testing::Test {
protected:
    // One peer serves the whole suite; each test sets its own default script before it sends, so
    // nothing carries over from the test before.
    static void SetUpTestSuite() { server = new ScriptServer(kPeer); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->isListening()); }
    static inline ScriptServer* server = nullptr;
};
}

TEST_F(HttpClientTest, EveryHttpReplyCompletesWithItsStatusAndBody)
{
    // The camera answers refusals with an error page that carries its code;
    // a redirect is a reply too and is not followed off the camera.
    const struct {
        int status;
        QByteArray extraHeaders;
    } cases[] = {
        // clang-format off
        {200, {}}, {400, {}}, {401, {}}, {404, {}}, {407, {}}, {418, {}}, {500, {}}, {503, {}},
        {302, "Location: http://127.0.15.2/elsewhere\r\n"},
        // clang-format on
    };
    // The error code in the body changes with the status: 200 % 13 + 1 gives -6, 404 gives -2, 302
    // gives -4. All nine differ, so a body left over from the previous case cannot pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const QByteArray body =
            "<CameraStatus><ErrorCode>-" + QByteArray::number(c.status % 13 + 1) + "</ErrorCode></CameraStatus>";
        server->setDefaultScript(ScriptServer::reply(body, c.status, c.extraHeaders));
        const Outcome out = fetch(kPeer);
        EXPECT_TRUE(out.finished) << out.error.toStdString();
        // For the 302 this also shows that the redirect was not followed: nothing listens at its
        // target, so following it would end in a failure.
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.body, body);
    }
}

TEST_F(HttpClientTest, OnlyTransportFailuresFail)
{
    const struct {
        const char* name;
        ScriptServer::Script script;
        QString host;
    } cases[] = {
        {"closed without a reply", {{{}, 0, true}}, kPeer},
        {"bytes that are no HTTP reply", {{"hello there\r\n\r\n", 0, true}}, kPeer},
        {"body cut short", {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<CameraStatus>", 0, true}}, kPeer},
        {"no answer within the time-out", {{{}, 5000, true}}, kPeer},
        {"a body past the size limit",
         {{"HTTP/1.1 200 OK\r\n\r\n" + QByteArray(HttpClient::kMaxReplyBytes + 4096, 'x'), 0, true}},
         kPeer},
        {"refused", {}, kNobody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setDefaultScript(c.script);
        // Half a second is far less than the 5000 ms the silent case holds its answer back, so the
        // time-out ends that request. The refused case goes to kNobody and never reaches the
        // script.
        const Outcome out = fetch(c.host, 0.5);
        EXPECT_TRUE(out.failed);
        EXPECT_FALSE(out.error.isEmpty());
    }
}

TEST_F(HttpClientTest, CancelledRequestFailsEvenWhenItsReplyArrives)
{
    server->setDefaultScript({{"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 300, true}});
    std::optional<QString> error;
    bool finished = false;
    const HttpRequest request = HttpClient::get(
        QUrl(QStringLiteral("http://%1/CGI/CameraStatus").arg(kPeer)), {}, 2.0,
        [&](const QByteArray&, int, const HttpClient::Headers&) { finished = true; },
        [&](const QString& e) { error = e; });
    // The reply is due after 300 ms. Cancelling at about 100 ms comes before it, and the 400 ms
    // spin further down runs past the moment it would arrive.
    testutil::spin(100);
    request->cancel();
    // Either callback ends the wait, so a wrong completion shows up in the checks below and not as
    // a time-out.
    ASSERT_TRUE(testutil::waitUntil([&] { return error.has_value() || finished; }));
    testutil::spin(400);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(error.has_value());
    EXPECT_TRUE(request->isFinished());
}
