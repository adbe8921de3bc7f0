// Camera status and remote actions.
#include "CameraController.h"
#include "KorvexCameraAccess.h"

#include <Log.h>

namespace {
// Path shared by postAction and RemoteActionChangeStreamType; both send it an XML body by POST.
const QString kRemoteControl = QStringLiteral("/CGI/RemoteControl");

// Wraps one action name in the RemoteControl document that postAction sends. The name goes in
// without escaping, so pass plain literals such as "ZOOM_IN" and no text typed by a user.
QString action(const char* name)
{
    return QStringLiteral("<RemoteControl><Action>%1</Action></RemoteControl>").arg(QLatin1String(name));
}
}

// Each field is looked up by its own tag over the whole reply, so neither the order of the tags in
// the reply nor the order of these lines matters. The tag texts are what the camera sends and must
// stay exact, even where the member is spelt differently: remainningTime comes from
// "RemainingTime", loopRecording from "Loop".
CameraStatus KorvexCameraAccess::fillCameraStatus(const QString& reply)
{
    auto n = [&reply](const char* tag) { return GetLongWithTag(reply, QLatin1String(tag)); };
    // The 0 starts every search at the beginning of the reply; parseScan in CloudAccessPoints.cpp
    // passes a moving position instead because its tags repeat.
    auto s = [&reply](const char* tag) { return GetStringWithTag(reply, QLatin1String(tag), 0); };
    CameraStatus st;
    st.rssid = n("RSSI");
    st.adaptor = n("Adaptor");
    st.battery = n("Battery");
    st.opticalZoom = s("OpticalZoom");
    st.opticalZoomMax = s("OpticalZoomMax");
    st.digitalZoom = s("DigitalZoom");
    st.digitalZoomMax = s("DigitalZoomMax");
    st.led = n("LED");
    st.space = n("Space");
    st.recording = n("Recording");
    st.sd = n("SD");
    st.formatStatus = n("FormatStatus");
    st.StreamType = s("StreamType");
    st.remainningTime = n("RemainingTime");
    st.recordingTime = n("RecordingTime");
    st.videoResolution = s("VideoResolution");
    st.photoResolution = n("PhotoResolution");
    st.audio = n("Audio");
    st.inverter = n("Inverter");
    st.loopRecording = n("Loop");
    st.enMotionDetection = n("EnMotionDetection");
    st.voiceRecording = n("VoiceRecording");
    st.photoTimeLapse = n("PhotoTimeLapse");
    st.DZoomEnable = n("DZoomEnable");
    return st;
}

// A reply that arrives after this client is gone is dropped (neither finish
// nor failed is called).
HttpRequest KorvexCameraAccess::statusRequest(const QString& address, const std::optional<QString>& session,
                                              double timeout, std::function<void(const CameraStatus&)> finish,
                                              std::function<void()> failed, std::function<void(long code)> refused)
{
    // Without a controller the page counts as 1, so the plain status path is requested. Any other
    // page adds the FormatStatus query.
    auto* controller = CameraController::instance();
    const int page = controller ? controller->currentPage() : 1;
    const QString path =
        page == 1 ? QStringLiteral("/CGI/CameraStatus") : QStringLiteral("/CGI/CameraStatus?FormatStatus");
    HttpClient::Headers headers;
    // With no session the Cookie header is left out altogether; a session that is present but
    // empty still sends "Session=".
    if (session)
        headers.append({QByteArrayLiteral("Cookie"), QStringLiteral("Session=%1").arg(*session).toUtf8()});
    // At most one of finish, failed and refused runs for a request. Both handlers hold only a weak
    // reference to m_alive, so a pending request does not keep the client alive.
    return HttpClient::get(
        cameraUrl(address, path), headers, timeout,
        [this, alive = std::weak_ptr<const bool>(m_alive), finish, refused](const QByteArray& body, int,
                                                                            const HttpClient::Headers&) {
            // This test has to stay first: CheckAsyncError below is called through the captured
            // this, which may be used only while the client exists.
            if (alive.expired())
                return;
            const QString text = QString::fromUtf8(body);
            // With a refused handler the error code goes to that handler and CheckAsyncError is
            // bypassed. A code of 0, which is also what a reply without the tag gives, counts as a
            // normal status.
            if (refused) {
                // Another camera's answer: its code is its own business.
                if (const long code = GetLongWithTag(text, QStringLiteral("ErrorCode")); code != 0) {
                    refused(code);
                    return;
                }
            } else if (CheckAsyncError(text)) {
                // An error recognised by CheckAsyncError ends the request here with neither finish
                // nor failed called, so a caller must not count on one of the two always arriving.
                return;
            }
            const CameraStatus status = fillCameraStatus(text);
            if (finish)
                finish(status);
        },
        [alive = std::weak_ptr<const bool>(m_alive), failed](const QString&) {
            // Reached when the request itself fails, not when the camera answers with an error
            // code. The error text is not passed on.
            if (failed && !alive.expired())
                failed();
        });
}

HttpRequest KorvexCameraAccess::getCameraStatus(bool shortTimeout, std::function<void(const CameraStatus&)> finish,
                                                std::function<void()> failed)
{
    // Address and session are taken from one Endpoint value, so the cookie belongs to the camera
    // being asked. No refused handler is given, which sends error codes through CheckAsyncError.
    const NuvolanCamera::Endpoint ep = currentEndpoint();
    return statusRequest(ep.ipAddress, ep.session, shortTimeout ? 3.0 : 10.0, std::move(finish), std::move(failed));
}

// Sends an action document and waits for the result. Only the result 1 counts as success; every
// other value becomes false, so callers cannot tell the kinds of failure apart.
bool KorvexCameraAccess::postAction(const QString& body)
{
    return SendCommandRaw(kRemoteControl, body, QStringLiteral("POST"), QString(QLatin1String("")), true) == 1;
}

bool KorvexCameraAccess::RemoteActionPhoto()
{
    const bool ok = postAction(action("PHOTO"));
    Log::write(ok ? QStringLiteral("PHOTO success.") : QStringLiteral("PHOTO fail."));
    return ok;
}

// Code 0 starts the time lapse and 1 stops it. Any other code sends nothing, logs the unknown
// command and returns false.
bool KorvexCameraAccess::RemoteActionPhotoTimeLapse(int actionCode)
{
    // Kept as a C string because Log::f below formats it with %s; a QString could not be passed
    // there.
    const char* name = actionCode == 0 ? "PHOTO_TIMELAPSE_START" : "PHOTO_TIMELAPSE_STOP";
    bool ok = false;
    if (actionCode == 0 || actionCode == 1)
        ok = postAction(action(name));
    else
        Log::write(QStringLiteral("RemoteActionPhotoTimeLapse unkonw cmd !!!"));
    Log::f(ok ? "PhotoTimeLapse %s success." : "PhotoTimeLapse %s fail.", name);
    return ok;
}

// Same codes as the time lapse: 0 sends VIDEO_START, 1 sends VIDEO_STOP, and anything else returns
// false without contacting the camera.
bool KorvexCameraAccess::RemoteActionRecord(int actionCode)
{
    bool ok = false;
    if (actionCode == 0 || actionCode == 1)
        ok = postAction(action(actionCode == 0 ? "VIDEO_START" : "VIDEO_STOP"));
    else
        Log::write(QStringLiteral("RemoteActionRecord unkonw cmd !!!"));
    Log::write(ok ? QStringLiteral("RECORD VIDEO success.") : QStringLiteral("RECORD VIDEO fail."));
    return ok;
}

// The outcome goes only to the log; a caller that needs the resulting zoom has to ask for it, for
// instance with GetDigitalZoom.
void KorvexCameraAccess::ZoomIn()
{
    Log::write(postAction(action("ZOOM_IN")) ? QStringLiteral("ZoomIn success.") : QStringLiteral("ZoomIn fail."));
}

void KorvexCameraAccess::ZoomOut()
{
    Log::write(postAction(action("ZOOM_OUT")) ? QStringLiteral("ZoomOut success.") : QStringLiteral("ZoomOut fail."));
}

// False covers a failed command as well as an Adaptor value other than 1, so it does not prove
// that the adaptor is unplugged.
bool KorvexCameraAccess::AdaptorConnected()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/CameraStatus"), QStringLiteral("Adaptor"),
                                    QStringLiteral("GET"), QString(QLatin1String("")), true);
    if (reply.result != 1)
        return false;
    const QString text = reply.text();
    Log::write(QStringLiteral("AdaptorConnected %1").arg(text));
    return GetLongWithTag(text, QStringLiteral("Adaptor")) == 1;
}

// Returns -1 when the command fails, which keeps a failure apart from a reported 0. A successful
// reply without the Battery tag also reads as 0.
long KorvexCameraAccess::GetBatteryLife()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/CameraStatus"), QStringLiteral("Battery"),
                                    QStringLiteral("GET"), QString(QLatin1String("")), true);
    if (reply.result != 1)
        return -1;
    Log::write(QStringLiteral("GetBatteryLife %1").arg(reply.text()));
    return GetLongWithTag(reply.text(), QStringLiteral("Battery"));
}

// Follows GetBatteryLife: -1 means that the command failed, and 0 may be a real value or a missing
// tag.
long KorvexCameraAccess::GetRemainingTime()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/CameraStatus"), QStringLiteral("RemainingTime"),
                                    QStringLiteral("GET"), QString(QLatin1String("")), true);
    if (reply.result != 1)
        return -1;
    Log::write(QStringLiteral("GetRemainingTime %1").arg(reply.text()));
    return GetLongWithTag(reply.text(), QStringLiteral("RemainingTime"));
}

// A failed command yields "1.0", so the caller still gets a usable number as text. A successful
// reply without the tag yields an empty text instead, which callers must be ready for.
QString KorvexCameraAccess::GetDigitalZoom()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/CameraStatus"), QStringLiteral("DigitalZoom"),
                                    QStringLiteral("GET"), QString(QLatin1String("")), true);
    if (reply.result != 1)
        return QStringLiteral("1.0");
    Log::write(QStringLiteral("GetDigitalZoom %1").arg(reply.text()));
    return GetStringWithTag(reply.text(), QStringLiteral("DigitalZoom"), 0);
}

void KorvexCameraAccess::RemoteActionChangeStreamType(const QString& streamType)
{
    // A transport of its own: it is sent from timers and buttons on the main
    // thread, possibly while another command waits on this client.
    const NuvolanCamera::Endpoint ep = currentEndpoint();
    // streamType is inserted as it stands, so it must not contain markup characters.
    const QString body =
        QStringLiteral("<RemoteControl><Action>STREAM_CHANGE</Action><STREAM>%1</STREAM></RemoteControl>")
            .arg(streamType);
    // Unlike statusRequest, this sends the cookie even without a session, with nothing after
    // "Session=". The caller gets no result; only success is logged.
    const Reply reply = sendAside(QStringLiteral("POST"), cameraUrl(ep.ipAddress, kRemoteControl),
                                  QStringLiteral("Cookie: Session=") + ep.session.value_or(QString()), body.toUtf8());
    if (reply.result == WWW_SUCCESS)
        Log::write(QStringLiteral("RemoteActionChangeStreamType WWW_SUCCESS %1").arg(reply.text()));
}
