/*
 * Sends CGI commands to a camera over the blocking HTTP transport and reads the tagged text that
 * comes back. A command takes the gate, resolves the camera's endpoint, builds the URL and header
 * fields, waits for the reply and copies it out before it lets the gate go. The transport's
 * members are shared by successive requests, so their values hold only while the gate is held.
 * Session key and camera URL have a mutex of their own and may be read without the gate. sendAside
 * and checkCameraExist use neither the gate nor those transport members.
 */
#include "KorvexCameraAccess.h"

#include "CameraConfig.h"
#include "CameraController.h"
#include "KorvexCameraAccessPrivate.h"

#include <Log.h>
#include <MainThread.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <climits>

// ---- gate ---------------------------------------------------------------------

bool KorvexCameraAccess::Gate::acquire(double seconds, const std::atomic<bool>* cancel, bool userInput)
{
    const auto self = std::this_thread::get_id();
    // A nested command on the thread that holds the gate (a timer that fired
    // during the wait) would wait for itself: it fails at once instead.
    if (owner.load() == self)
        return false;
    // The limit covers the whole wait, not one try: 0.5 seconds becomes a deadline 500 ms from
    // now.
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000.0), Qt::PreciseTimer);
    const bool onMain = MainThread::isMainThread();
    const MainThread::BlockingWait wait;
    for (;;) {
        // The main thread tries for 10 ms at a time so that events are served between tries; a
        // worker has none to serve here and spends the remaining time in one try. The minimum of 1
        // keeps the slice positive once the deadline has passed.
        const auto slice = onMain ? std::chrono::milliseconds(10)
                                  : std::chrono::milliseconds(qMax<qint64>(1, deadline.remainingTime()));
        // The lock is tried before the deadline is looked at, so a free gate can be taken even
        // with a wait of zero seconds.
        if (mutex.try_lock_for(slice)) {
            owner = self;
            return true;
        }
        if (deadline.hasExpired() || (cancel && cancel->load()))
            return false;
        // The main thread keeps painting and its timers alive while it waits.
        if (onMain)
            QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 5);
    }
}

void KorvexCameraAccess::Gate::release()
{
    // Cleared before the unlock: afterwards another thread may already have stored its id, and a
    // late clear would wipe it and defeat the check for nested commands. Must run on the thread
    // that acquired the gate.
    owner = std::thread::id();
    mutex.unlock();
}

namespace {
// The innermost command scope of this thread.
thread_local const KorvexCameraAccess::CommandScope* t_scope = nullptr;
}

// Puts this scope on top of the thread's chain. m_outer takes the old top in the initialiser list,
// before the body replaces it.
KorvexCameraAccess::CommandScope::CommandScope(KorvexCameraAccess& client, const std::atomic<bool>* cancel)
    : m_client(&client), m_cancel(cancel), m_outer(t_scope)
{
    t_scope = this;
}

// Scopes must end in reverse order and on the thread that opened them, or t_scope would be left
// pointing at a scope that no longer exists.
KorvexCameraAccess::CommandScope::~CommandScope() { t_scope = m_outer; }

// Walks from the innermost scope outwards and skips those of other clients. With a scope for
// client A around one for client B, a command of A still finds A's flag. The nearest scope of this
// client decides, even if its flag is null.
const std::atomic<bool>* KorvexCameraAccess::scopeCancel() const
{
    for (const CommandScope* s = t_scope; s; s = s->m_outer)
        if (s->m_client == this)
            return s->m_cancel;
    return nullptr;
}

bool KorvexCameraAccess::acquireGate()
{
    // The flag does two jobs: it can end the wait early, and its mere presence lets user input
    // through while the main thread waits.
    const std::atomic<bool>* cancel = scopeCancel();
    if (!m_gate->acquire(CameraConfig::gateWaitSeconds(), cancel, cancel != nullptr)) {
        if (cancel && cancel->load())
            return false;
        Log::write(QStringLiteral("SendCommandRaw: the command client is busy, giving up"));
        return false;
    }
    bWaitingCmd = true;
    return true;
}

void KorvexCameraAccess::releaseGate()
{
    // Reset while the gate is still held, so that it cannot overwrite the true set by the next
    // command.
    bWaitingCmd = false;
    m_gate->release();
}

// ---- construction ---------------------------------------------------------------

KorvexCameraAccess::KorvexCameraAccess() : m_gate(std::make_unique<Gate>()) {}

KorvexCameraAccess::~KorvexCameraAccess() = default;

// Hands out a copy made under the lock, so the caller's value stays intact when another thread
// sets a new one.
std::optional<QString> KorvexCameraAccess::getWiFiCamURL() const
{
    std::lock_guard guard(m_keyMutex);
    return WiFiCamURL;
}

void KorvexCameraAccess::setWiFiCamURL(const std::optional<QString>& url)
{
    std::lock_guard guard(m_keyMutex);
    WiFiCamURL = url;
}

std::optional<QString> KorvexCameraAccess::getSessionKey() const
{
    std::lock_guard guard(m_keyMutex);
    return SessionKey;
}

// An empty optional removes the key; sendData then sends no Cookie field.
void KorvexCameraAccess::setSessionKey(const std::optional<QString>& key)
{
    std::lock_guard guard(m_keyMutex);
    SessionKey = key;
}

void KorvexCameraAccess::CloneFrom(const KorvexCameraAccess* other)
{
    // The test for itself is needed for the lock below, which would otherwise take the same mutex
    // twice.
    if (!other || other == this)
        return;
    // Both mutexes are taken together by scoped_lock's deadlock avoidance, so two clients may
    // clone from each other at the same moment.
    std::scoped_lock guard(m_keyMutex, other->m_keyMutex);
    SessionKey = other->SessionKey;
    WiFiCamURL = other->WiFiCamURL;
}

// ---- addressing -----------------------------------------------------------------

QUrl KorvexCameraAccess::cameraUrl(const QString& address, const QString& path, const QString& query)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // No address is no host: only the current camera's own commands may stand
    // the default address in for it (currentCameraUrl, currentEndpoint).
    if (address.isEmpty())
        return QUrl();
    // Strict parsing leaves the host empty when the address is malformed, and the next test turns
    // that into a null URL.
    url.setHost(address, QUrl::StrictMode);
    if (url.host().isEmpty() || !url.isValid())
        return QUrl();
    // The protocol's port stays out of the URL, as a camera's own links have it.
    if (const quint16 port = CameraConfig::httpPort(); port != CameraConfig::kDefaultHttpPort)
        url.setPort(port);

    QString p = path;
    // Null means that no query was given, which differs from an empty one: only a non-null query
    // is set on the URL at the end.
    QString q;
    if (p.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        p.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // A full URL from the camera: only its path and query are used.
        const QUrl given(p, QUrl::TolerantMode);
        p = given.path(QUrl::FullyEncoded);
        if (given.hasQuery())
            q = given.query(QUrl::FullyEncoded);
    } else {
        const qsizetype mark = p.indexOf(QLatin1Char('?'));
        if (mark >= 0) {
            q = p.mid(mark + 1);
            p.truncate(mark);
        }
    }
    // A URL with a host is valid only if its path begins with a slash; an empty path becomes "/".
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    url.setPath(p, QUrl::TolerantMode);
    // A query already in the path stays in front and the passed one follows after a further
    // question mark: "/CGI/x?a=1" with "b=2" gives the query "a=1?b=2".
    if (!query.isNull())
        q = q.isNull() ? query : q + QLatin1Char('?') + query;
    if (!q.isNull())
        url.setQuery(q, QUrl::TolerantMode);
    return url.isValid() ? url : QUrl();
}

QUrl KorvexCameraAccess::currentCameraUrl(const QString& address, const QString& path, const QString& query)
{
    return cameraUrl(address.isEmpty() ? CameraConfig::defaultAddress() : address, path, query);
}

// The current camera's address and session; the default address while it has
// no address of its own.
NuvolanCamera::Endpoint KorvexCameraAccess::currentEndpoint()
{
    // Without a controller or a camera the session is an empty string, not an absent one, so
    // sendCommand still adds a Cookie field, with an empty value.
    NuvolanCamera::Endpoint ep{QString(), QString(QLatin1String(""))};
    if (auto* controller = CameraController::instance()) {
        if (auto camera = controller->videoCamera())
            ep = camera->endpoint();
    }
    if (ep.ipAddress.isEmpty())
        ep.ipAddress = CameraConfig::defaultAddress();
    return ep;
}

NuvolanCamera::Endpoint KorvexCameraAccess::commandEndpoint() const
{
    // A client bound to one record keeps to it, whichever camera is current.
    if (!m_addressed)
        return currentEndpoint();
    // An addressed record without an address is no host: nothing goes out.
    return m_addressed->endpoint();
}

// Chooses the record by the same rule as commandEndpoint, so that Login and CheckCameraExist store
// their results in the camera they talked to.
std::shared_ptr<NuvolanCamera> KorvexCameraAccess::commandCamera() const
{
    if (m_addressed)
        return m_addressed;
    auto* controller = CameraController::instance();
    return controller ? controller->videoCamera() : nullptr;
}

std::optional<NuvolanCamera::Endpoint> KorvexCameraAccess::recordEndpoint(const std::shared_ptr<NuvolanCamera>& camera,
                                                                          const char* command)
{
    if (!camera) {
        Log::f("%s: no camera record, nothing sent", command);
        return std::nullopt;
    }
    // Three outcomes follow: the record's own address, the default address if the record is the
    // current camera's, or nothing, which tells the caller not to send.
    NuvolanCamera::Endpoint ep = camera->endpoint();
    if (!ep.ipAddress.isEmpty())
        return ep;
    auto* controller = CameraController::instance();
    if (controller && controller->videoCamera() == camera) {
        ep.ipAddress = CameraConfig::defaultAddress();
        return ep;
    }
    // Another camera's record that never got an address (an enrolment
    // candidate): the default address is the current camera's, not its own.
    Log::write(
        QStringLiteral("%1: camera %2 has no address, nothing sent").arg(QLatin1String(command), camera->getWifiId()));
    return std::nullopt;
}

// ---- alerts and error codes -------------------------------------------------------

void KorvexCameraAccess::showAlert(long code)
{
    if (MainThread::isMainThread()) {
        if (auto* controller = CameraController::instance())
            controller->showErrorAlert(code);
        else
            Log::f("ErrorCode_%ld (no controller to show it)", code);
        return;
    }
    // The controller is looked up when the posted call runs, not now, because it may be gone or
    // replaced by then. Only the code is captured.
    MainThread::post([code] {
        if (auto* controller = CameraController::instance())
            controller->showErrorAlert(code);
        else
            Log::f("ErrorCode_%ld (no controller to show it)", code);
    });
}

// Handles a camera error code as the command core does; returns whether an
// alert was raised. alert: whether codes raise the error alert at all.
bool KorvexCameraAccess::handleErrorCode(long code, bool alert)
{
    if (code == 0) {
        bLowBattery = false;
        return false;
    }
    // Only -13 to -1 are handled here. Other values raise no alert, though the callers still see
    // them as errors.
    if (code < -13 || code > -1)
        return false;
    if (code == -7) {
        Log::f("Req ErrorCode_%ld:battery low", code);
        // exchange returns the previous value, so only the first low-battery reply raises the
        // alert. With alert off the flag is not touched, and sendCommand goes on sending.
        if (alert && !bLowBattery.exchange(true)) {
            showAlert(code);
            return true;
        }
        return false;
    }
    // A wrong password raises no alert even when alerts are on; the caller learns of it from the
    // result code.
    if (code == -1) {
        Log::f("Req ErrorCode_%ld:Wrong password.", code);
        return false;
    }
    if (alert)
        showAlert(code);
    return alert;
}

// Returns true for every code but 0, including those that handleErrorCode ignores. A reply without
// the tag reads as 0, so it counts as no error and clears the low-battery flag.
bool KorvexCameraAccess::CheckAsyncError(const QString& reply)
{
    const long code = GetLongWithTag(reply, QStringLiteral("ErrorCode"));
    if (code == 0) {
        bLowBattery = false;
        return false;
    }
    handleErrorCode(code, true);
    return true;
}

// ---- sending --------------------------------------------------------------------

KorvexCameraAccess::Reply KorvexCameraAccess::sendCommand(const QString& path, const QString& command,
                                                          const QString& method, const QString& header, bool checkErr,
                                                          PrefixSink* sink, qint64 maxReply)
{
    Reply reply;
    // While the battery is marked low nothing is sent and the result is 0, which is neither
    // success (1) nor a transport failure.
    if (bLowBattery) {
        reply.result = 0;
        return reply;
    }
    if (!acquireGate())
        return reply;

    // A null text would send no body at all, so a null command becomes an empty, non-null one.
    const QString cmd = command.isNull() ? QStringLiteral("") : command;
    const QString verb = method.isNull() ? QStringLiteral("GET") : method;
    // Read only once the gate is held: the wait may take a while, and the current camera can
    // change meanwhile.
    const NuvolanCamera::Endpoint ep = commandEndpoint();
    // Only a null header gets the default field; an empty one, as Logout passes, adds none. A
    // header given by the caller must end in CRLF, since the Cookie field is appended directly to
    // it.
    QString fields = header.isNull() ? QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n") : header;
    if (ep.session)
        fields += QStringLiteral("Cookie: Session=%1\r\n").arg(*ep.session);

    const bool post = verb.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    // A POST carries the command in its body, any other method in the query: GET of "/CGI/x" with
    // "a=1" asks for "/CGI/x?a=1".
    const QUrl url = cameraUrl(ep.ipAddress, path, (!post && !cmd.isEmpty()) ? cmd : QString());
    SetRequestInfo(QString(QLatin1String("")), verb, url, fields);
    // Sink, size limit, cancel flag and user input hold for one request only, so they are set anew
    // each time, under the gate and before the send.
    if (sink)
        SetResponseSink(sink);
    SetMaxReplyBytes(maxReply);
    if (const std::atomic<bool>* cancel = scopeCancel()) {
        SetCancelFlag(cancel);
        SetUserInput(true);
    }
    const int transport = HttpSendRequest(post ? cmd : QString(QLatin1String("")));
    if (transport != WWW_SUCCESS) {
        // A body sink that refused bytes (a file that cannot take them) or
        // the user's cancel is no sign of the camera.
        const bool notTheCamera = ErrorCode == ErrorSinkWrite || lastOutcome() == Outcome::Cancelled;
        // Released before the controller is told: a command that it starts on this thread would
        // otherwise be refused as nested.
        releaseGate();
        reply.result = transport;
        if (auto* controller = CameraController::instance(); controller && !notTheCamera && !m_addressed)
            controller->cameraUnreachable();
        return reply;
    }
    // Body, headers and completeness are copied before the release, because the next command
    // overwrites them.
    if (ReturnData)
        reply.body = *ReturnData;
    reply.response = ReqResponse;
    reply.complete = lastTransferComplete();
    releaseGate();

    // A streamed body is checked by its beginning: an error reply is short,
    // and a picture or a video carries no "ErrorCode" tag.
    const QString text = sink ? QString::fromUtf8(sink->prefix()) : reply.text();
    // A missing tag reads as 0 and so means success, reported as 1. Otherwise the camera's own
    // code is the result: "<ErrorCode>-7</ErrorCode>" gives -7.
    const long code = GetLongWithTag(text, QStringLiteral("ErrorCode"));
    if (code == 0) {
        bLowBattery = false;
        reply.result = 1;
        return reply;
    }
    // A client bound to one record never raises the alert from here, whatever checkErr says.
    handleErrorCode(code, checkErr && !m_addressed);
    reply.result = code;
    return reply;
}

long KorvexCameraAccess::SendCommandRaw(const QString& path, const QString& command, const QString& method,
                                        const QString& header, bool checkErr)
{
    return sendCommand(path, command, method, header, checkErr).result;
}

long KorvexCameraAccess::SendCommandRaw(const QString& path, const QByteArray& data, const QString& header)
{
    return sendData(path, data, header).result;
}

KorvexCameraAccess::Reply KorvexCameraAccess::sendData(const QString& path, const QByteArray& data,
                                                       const QString& header)
{
    // Unlike sendCommand, this neither looks at the low-battery flag nor searches the body for an
    // error code: the result is the transport's code, and the caller judges the rest from the
    // fields of the reply.
    Reply reply;
    if (!acquireGate())
        return reply;
    Log::f("SendCommandRaw DATA set bWaitingCmd %s", "YES");
    const NuvolanCamera::Endpoint ep = commandEndpoint();
    QString fields = header.isNull() ? QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n") : header;
    if (const auto key = getSessionKey())
        fields += QStringLiteral("Cookie: Session=%1\r\n").arg(*key);
    SetRequestInfo(QString(QLatin1String("")), QStringLiteral("POST"), cameraUrl(ep.ipAddress, path), fields);
    const bool neverCancel = false;
    reply.result = loHttpSendRequest(data, &neverCancel, this);
    if (ReturnData)
        reply.body = *ReturnData;
    reply.response = ReqResponse;
    reply.complete = lastTransferComplete();
    // The test for a positive total keeps a request that never got as far as sending from counting
    // as written, since 0 >= 0 would hold. 500 of 500 bytes is written, 499 of 500 is not.
    reply.written = TotalSendSize > 0 && SentSize >= TotalSendSize;
    // Besides headers or body, these three errors also show that the camera had begun to answer,
    // as they arise from what it sent.
    reply.replyStarted = ReqResponse.has_value() || ReturnData.has_value() || ErrorCode == HttpAccess::ErrorProtocol ||
                         ErrorCode == HttpAccess::ErrorTruncated || ErrorCode == HttpAccess::ErrorHeaderTooLarge;
    reply.outcome = lastOutcome();
    reply.errorCode = ErrorCode;
    releaseGate();
    Log::f("SendCommandRaw DATA %s set bWaitingCmd %s",
           reply.result == WWW_SUCCESS ? "WWW_SUCCESS" : "WWW_FAIL_SEND_REQUEST", "NO");
    return reply;
}

long KorvexCameraAccess::SendCommand(const QString& path, const QString& command)
{
    return SendCommandRaw(path, command, QStringLiteral("POST"), QString(), true);
}

// Uses a transport object of its own, so it can run while another command holds the gate, even on
// the same thread. The result is the transport's code; an error tag in the body is left to the
// caller.
KorvexCameraAccess::Reply KorvexCameraAccess::sendAside(const QString& method, const QUrl& url, const QString& header,
                                                        const QByteArray& body, const std::atomic<bool>* cancel)
{
    HttpAccess transport;
    transport.SetRequestInfo(QString(QLatin1String("")), method, url, header);
    if (cancel)
        transport.SetCancelFlag(cancel);
    const bool neverCancel = false;
    Reply reply;
    reply.result = transport.loHttpSendRequest(body, &neverCancel, &transport);
    if (transport.ReturnData)
        reply.body = *transport.ReturnData;
    reply.response = transport.ReqResponse;
    reply.complete = transport.lastTransferComplete();
    return reply;
}

// ---- session commands -------------------------------------------------------------

std::optional<QString> KorvexCameraAccess::sessionKeyFromServerHeader(const QByteArray& serverValue)
{
    if (serverValue.isNull())
        return std::nullopt;
    // Only the first 255 bytes count: a mark beyond them is not found, and a longer key ends
    // there.
    const QByteArray examined = serverValue.left(255);
    // The key is everything after the mark's 20 characters: in "X Set-Cookie: Session=AB12" the
    // mark is at 2, so the key starts at 22 and is "AB12".
    const qsizetype at = examined.indexOf("Set-Cookie:");
    if (at < 0)
        return std::nullopt;
    // Skips "Set-Cookie:", a blank and "Session=" (20 characters).
    return QString::fromLatin1(examined.mid(at + 20));
}

long KorvexCameraAccess::Login(const QString& password)
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/CameraLogin?Device=Mobile&Stream=RTP_H264_WQVGA"),
                                    QStringLiteral("password=") + password, QStringLiteral("POST"), QString(), true);
    if (reply.result != 1)
        return reply.result;
    const QString text = reply.text();
    // A reply can be free of error codes and still not confirm the login; that case returns the
    // same value as a failed send.
    if (!text.contains(QLatin1String("<Login>Login OK</Login>"))) {
        Log::write(QStringLiteral("Login something wrong!"));
        return WWW_FAIL_SEND_REQUEST;
    }
    // The camera puts the session into its Server header. If none is found there, the client keeps
    // the key it had, and the record below receives that one.
    if (reply.response) {
        if (auto key = sessionKeyFromServerHeader(reply.response->header("Server")))
            setSessionKey(key);
    }
    if (auto camera = commandCamera()) {
        // The record's lock is taken first and the key mutex inside it, by getSessionKey. Code
        // that needs both must keep this order, or two threads could block each other.
        auto guard = camera->lock();
        camera->session = getSessionKey();
        camera->password = password;
        camera->cameraId = GetStringWithTag(text, QStringLiteral("CameraID"), 0);
    }
    return 1;
}

void KorvexCameraAccess::Logout()
{
    const long result = SendCommandRaw(QStringLiteral("/CGI/RemoteControl"),
                                       QStringLiteral("<RemoteControl><Action>LOGOUT</Action></RemoteControl>"),
                                       QStringLiteral("POST"), QString(QLatin1String("")), true);
    Log::write(result == 1 ? QStringLiteral("Logout success.") : QStringLiteral("Logout fail."));
}

bool KorvexCameraAccess::CheckCameraExist()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/Finder"), QStringLiteral(""), QStringLiteral("GET"),
                                    QString(QLatin1String("")), true);
    // Any reply without an error code proves that the camera is there. The result stays true when
    // the text is too short to parse; the record is then left unchanged.
    if (reply.result != 1)
        return false;
    const QString text = reply.text();
    QString mac;
    QString ssid;
    const bool parsed = parseFinderReply(text, 12, &mac, &ssid);
    // The reply carries the MAC: logged by its parts, the MAC masked.
    Log::write(QStringLiteral("CheckCameraExist return %1 MACAddr %2").arg(ssid, Log::maskedMac(mac)));
    if (parsed) {
        if (auto camera = commandCamera()) {
            auto guard = camera->lock();
            camera->MACAddr = mac;
            camera->wifiId = ssid;
        }
    }
    return true;
}

bool KorvexCameraAccess::parseFinderReply(const QString& text, qsizetype minimum, QString* mac, QString* ssid)
{
    // Fields are found by position: 4 characters skipped, 8 of MAC, the rest SSID, so
    // "abcd1A2B3C4DCam" gives "1A2B3C4D" and "Cam". A smaller minimum is raised to 12, so the MAC
    // is complete whenever true is returned. Either output may be null.
    if (text.size() < qMax<qsizetype>(minimum, 12))
        return false;
    if (mac)
        *mac = text.mid(4, 8);
    if (ssid)
        *ssid = text.mid(12);
    return true;
}

// Answers through the callbacks and needs no gate. They are captured by copy because they are
// called later than this function's own arguments can be relied on.
HttpRequest KorvexCameraAccess::checkCameraExist(const QString& address,
                                                 std::function<void(const QString&, const QString&)> finish,
                                                 std::function<void()> failed)
{
    const QUrl url = currentCameraUrl(address, QStringLiteral("/CGI/Finder"));
    return HttpClient::get(
        url, {}, 2.0,
        [finish](const QByteArray& body, int, const HttpClient::Headers&) {
            const QString text = QString::fromUtf8(body);
            QString ssid;
            QString mac;
            // The minimum of 13 demands at least one character of SSID. A shorter body leaves both
            // strings empty, and finish is still called, so it must expect empty values.
            parseFinderReply(text, 13, &mac, &ssid);
            if (finish)
                finish(ssid, mac);
        },
        [failed](const QString&) {
            if (failed)
                failed();
        });
}

// Works on the given record, not on the client's command camera. An absent session is sent as an
// empty one, and only a successful send is logged.
void KorvexCameraAccess::CameraRestart(const std::shared_ptr<NuvolanCamera>& camera)
{
    const std::optional<NuvolanCamera::Endpoint> ep = recordEndpoint(camera, "CameraRestart");
    if (!ep)
        return;
    // Sent while the controller dismisses cameras, possibly nested in another
    // command of this client: beside the gate.
    const Reply reply =
        sendAside(QStringLiteral("POST"), cameraUrl(ep->ipAddress, QStringLiteral("/CGI/RemoteControl")),
                  QStringLiteral("Cookie: Session=") + ep->session.value_or(QString()),
                  QByteArrayLiteral("<RemoteControl><Action>DIRECT_RESTART</Action></RemoteControl>"));
    if (reply.result == WWW_SUCCESS)
        Log::write(QStringLiteral("CameraRestart WWW_SUCCESS %1").arg(reply.text()));
}

// ---- tag readers ------------------------------------------------------------------

QString KorvexCameraAccess::GetStringWithTag(const QString& text, const QString& tag, qsizetype start, qsizetype* last)
{
    return stringWithTag(text, tag, start, last);
}

QString KorvexCameraAccess::stringWithTag(QStringView text, QStringView tag, qsizetype start, qsizetype* last)
{
    if (start < 0)
        start = 0;
    // This early return leaves *last as it was, whereas a failed search sets it to 0, so a caller
    // that reads it should initialise it.
    if (start >= text.size())
        return QStringLiteral("");
    const QString open = QLatin1Char('<') + tag.toString() + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag.toString() + QLatin1Char('>');
    const qsizetype o = text.indexOf(open, start);
    const qsizetype c = text.indexOf(close, start);
    // Refuses a closing tag that stands before the opening one, which would make the length
    // negative. For tag A in "<A>5</A>" the tags are at 0 and 4, the result is "5" and *last is 8,
    // just past the closing tag.
    if (o >= 0 && c >= 0 && c >= o + open.size()) {
        if (last)
            *last = c + close.size();
        return text.mid(o + open.size(), c - o - open.size()).toString();
    }
    if (last)
        *last = 0;
    return QStringLiteral("");
}

// Reads leading blanks, one sign and then digits up to the first other character: " -7x" gives -7.
// Text without digits gives 0.
long KorvexCameraAccess::parseLong(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < n; ++i) {
        const QChar ch = text.at(i);
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        value = value * 10 + (ch.unicode() - '0');
        // Capping after each digit keeps value * 10 far from overflow however long the text is.
        // The cap is one above INT_MAX so that a negative number can reach INT_MIN: "-9999999999"
        // ends as -2147483648, the same digits without the sign as 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;   // saturates below
    }
    if (negative)
        return static_cast<long>(qMax<long long>(-value, INT_MIN));
    return static_cast<long>(qMin<long long>(value, INT_MAX));
}

// The start argument is ignored and the search begins at the front of the text. A missing tag, an
// empty one and a real 0 all give 0; *last tells a missing tag from the others if the text is not
// empty.
long KorvexCameraAccess::GetLongWithTag(const QString& text, const QString& tag, qsizetype, qsizetype* last)
{
    const QString value = GetStringWithTag(text, tag, 0, last);
    if (value.isEmpty())
        return 0;
    return parseLong(value);
}
