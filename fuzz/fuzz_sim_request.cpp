// The simulated camera reads requests from any client on loopback: the head
// parser and the camera's answers (tags in bodies, queries, scrambled cloud
// documents) must take any bytes. A request without a cookie gets the current
// session's, so the fuzzer reaches the commands behind the login.
#include "FuzzEntry.h"
#include "SimCamera.h"
#include "SimHttpRequest.h"
#include "SimHttpResponse.h"
#include "SimHttpServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

TM_FUZZ_ENTRY(FuzzSimRequest)
{
    // Pictures are drawn with fonts, which need an application object; the
    // replay test brings its own.
    static const bool app = [] {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz_sim_request";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        return true;
    }();
    (void)app;
    static const std::unique_ptr<SimCamera> camera = [] {
        auto c = std::make_unique<SimCamera>(QStringLiteral("QLT-Fuzz"), QStringLiteral("fuzzpass1"),
                                             QStringLiteral("00AA11BB"));
        c->setLogToStderr(false);
        c->addSampleFiles(3, 3);
        return c;
    }();

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? bytes : bytes.left(end);
    SimHttpRequest request;
    qint64 length = 0;
    const int refusal = SimHttpServer::parseRequestHead(head, &request, &length);
    TM_FUZZ_CHECK(refusal == 0 || refusal == 400 || refusal == 411 || refusal == 413);
    if (refusal != 0)
        return 0;
    TM_FUZZ_CHECK(request.path.startsWith(QLatin1Char('/')) && !request.method.isEmpty());
    TM_FUZZ_CHECK(length >= 0 && length <= SimHttpServer::kMaxBodyBytes);
    (void)request.sessionCookie();

    if (camera->sessionKey().isEmpty()) {
        SimHttpRequest login;
        login.method = "POST";
        login.path = QStringLiteral("/CGI/CameraLogin");
        login.body = "password=fuzzpass1";
        camera->respond(login);
    }
    if (!request.hasHeader("Cookie"))
        request.headers.append({"Cookie", "Session=" + camera->sessionKey().toLatin1()});
    request.body = end < 0 ? QByteArray() : bytes.mid(end + 4, length);
    camera->clearRequests();
    const SimHttpResponse response = camera->respond(request);
    TM_FUZZ_CHECK(response.status >= 100 && response.status < 600);
    return 0;
}
