// Quad-view commands.
#include "KorvexCameraAccess.h"

#include <Log.h>

namespace {
// Only network names that begin with this are taken as cameras by parseScanAP. The comparison is
// case-sensitive, so "qlt-0042" is passed over.
const QString kCameraPrefix = QStringLiteral("QLT-");
}

// The result goes back unchanged, with 1 as success. The networks themselves are read by
// GetQuadviewScanAP, which asks the same path without the Rescan query.
long KorvexCameraAccess::GetQuadviewScanAPRescan()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/Quadview/ScanAP"), QStringLiteral("Rescan"),
                                    QStringLiteral("GET"), QString(QLatin1String("")), true);
    if (reply.result == 1)
        Log::write(QStringLiteral("GetQuadviewScanAPRescan %1").arg(reply.text()));
    return reply.result;
}

// A failed request gives a default view, and so does a reply without ScanAP content, so a caller
// cannot tell the two apart.
QuadView KorvexCameraAccess::GetQuadviewScanAP()
{
    QuadView view;
    const Reply reply = sendCommand(QStringLiteral("/CGI/Quadview/ScanAP"), QStringLiteral(""), QStringLiteral("GET"),
                                    QString(QLatin1String("")), true);
    if (reply.result != 1)
        return view;
    const QString text = reply.text();
    Log::write(QStringLiteral("GetQuadviewScanAP retstr %1").arg(text));
    return parseScanAP(text);
}

// Needs no camera, only the reply's text. The scan list stays unset when there is no ScanAP
// content and is set, perhaps empty, otherwise. With the names "QLT-0042" and "HomeNet" the list
// gets one camera, QLT-0042, and the total is 1.
QuadView KorvexCameraAccess::parseScanAP(const QString& text)
{
    QuadView view;
    if (GetStringWithTag(text, QStringLiteral("ScanAP"), 0).isEmpty())
        return view;

    view.quadViewScanList.emplace();
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype last = 0;
        const QString ssid = GetStringWithTag(text, QStringLiteral("SSID"), pos, &last);
        // The position must grow in each round, or the loop would read the same entry for ever.
        if (ssid.isEmpty() || last <= pos)
            break;
        // Moved on before the prefix test, so that the continue below goes to the next entry.
        pos = last;
        if (ssid.size() <= kCameraPrefix.size())
            break;
        if (!ssid.startsWith(kCameraPrefix))
            continue;
        // A scan tells only the network's name, so nothing else is set on the new record here.
        auto camera = std::make_shared<NuvolanCamera>();
        camera->wifiId = ssid;
        view.quadViewScanList->append(camera);
        ++view.totalQuadViewScan;
    }
    // With no matching camera the list is empty while the total is 1: the total is not the list's
    // length in this case, so do not index the list by it.
    if (view.totalQuadViewScan == 0) {
        Log::write(QStringLiteral("No match prefix camera !"));
        view.totalQuadViewScan = 1;
    }
    return view;
}

// Both markers are filled by one arg() call, so a password containing "%2" goes out unchanged. Two
// chained calls would put the network name into it.
bool KorvexCameraAccess::PostQuadviewAPtoStation(const QString& ssid, const QString& password)
{
    // The body carries the Wi-Fi password: only the result is logged.
    const long result = SendCommandRaw(
        QStringLiteral("/CGI/Quadview/APtoStation"),
        QStringLiteral("<APtoStation><Password>%1</Password><SSID>%2</SSID></APtoStation>").arg(password, ssid),
        QStringLiteral("POST"), QString(QLatin1String("")), true);
    Log::f("PostQuadviewAPtoStation result %ld", result);
    return true;
}

// The text returned has three forms: the camera's own status when the result is 1, "ERROR" for 0
// or another positive code, and the number itself for a negative result, such as "-1".
QString KorvexCameraAccess::GetAPtoStationStatus()
{
    const Reply reply = sendCommand(QStringLiteral("/CGI/Quadview/APtoStationStatus"), QStringLiteral(""),
                                    QStringLiteral("GET"), QString(QLatin1String("")), false);
    if (reply.result == 1) {
        const QString text = reply.text();
        Log::write(QStringLiteral("GetAPtoStationStatus retstr - %1").arg(text));
        return GetStringWithTag(text, QStringLiteral("APtoStationStatus"), 0);
    }
    if (reply.result >= 0)
        return QStringLiteral("ERROR");
    return QString::number(reply.result);
}

// The same record comes back whether or not the login worked, so the pointer says nothing about
// success. Session and cameraId change only after the camera has answered Login OK.
std::shared_ptr<NuvolanCamera> KorvexCameraAccess::quadCameraLogin(const std::shared_ptr<NuvolanCamera>& camera)
{
    const std::optional<NuvolanCamera::Endpoint> ep = recordEndpoint(camera, "quadCameraLogin");
    if (!ep)
        return camera;
    const QString password = camera->getPassword();
    // A finder answer may start this login while the main thread waits in
    // another command of this client: beside the gate, so it is not lost.
    const Reply reply =
        sendAside(QStringLiteral("POST"),
                  cameraUrl(ep->ipAddress, QStringLiteral("/CGI/CameraLogin?Device=Mobile&Stream=HTTP_JPEG_WQVGA")),
                  QStringLiteral("Content-Type: application/x-www-form-urlencoded"),
                  (QStringLiteral("password=") + password).toUtf8());
    if (reply.result != WWW_SUCCESS)
        return camera;
    const QString text = reply.text();
    Log::write(QStringLiteral("quadCameraLogin WWW_SUCCESS %1").arg(text));
    // An HTTP success is not yet a login: the body has to say so as well.
    if (!text.contains(QLatin1String("<Login>Login OK</Login>")))
        return camera;
    const QString cameraId = GetStringWithTag(text, QStringLiteral("CameraID"), 0);
    {
        // Taken only after the network wait, so other users of the record are not blocked while
        // the camera answers. Both fields change under the same lock.
        auto guard = camera->lock();
        if (reply.response) {
            if (auto key = sessionKeyFromServerHeader(reply.response->header("Server")))
                camera->session = key;
        }
        camera->cameraId = cameraId;
    }
    Log::write(QStringLiteral("quadCameraLogin cameraId %1").arg(cameraId));
    return camera;
}

// A request object is returned in either case. Without an address the failure goes through the
// failed callback, which may be empty, and refused is not called.
HttpRequest KorvexCameraAccess::getQuadViewStatus(const std::shared_ptr<NuvolanCamera>& camera,
                                                  std::function<void(const CameraStatus&)> finish,
                                                  std::function<void()> failed, std::function<void(long code)> refused)
{
    const std::optional<NuvolanCamera::Endpoint> ep = recordEndpoint(camera, "getQuadViewStatus");
    if (!ep)
        return HttpClient::failed(QStringLiteral("no camera address"), [failed](const QString&) {
            if (failed)
                failed();
        });
    return statusRequest(ep->ipAddress, ep->session, 3.0, std::move(finish), std::move(failed), std::move(refused));
}

// Returns 1 on success, the camera's own error code when it refuses, and WWW_FAIL_SEND_REQUEST
// when there is no address or the request fails.
long KorvexCameraAccess::quadRemoteAction(const std::shared_ptr<NuvolanCamera>& camera, const QString& action)
{
    const std::optional<NuvolanCamera::Endpoint> ep = recordEndpoint(camera, "quadRemoteAction");
    if (!ep)
        return WWW_FAIL_SEND_REQUEST;
    const Reply reply =
        sendAside(QStringLiteral("POST"), cameraUrl(ep->ipAddress, QStringLiteral("/CGI/RemoteControl")),
                  QStringLiteral("Cookie: Session=") + ep->session.value_or(QString()),
                  QStringLiteral("<RemoteControl><Action>%1</Action></RemoteControl>").arg(action).toUtf8());
    if (reply.result != WWW_SUCCESS)
        return WWW_FAIL_SEND_REQUEST;
    const long code = GetLongWithTag(reply.text(), QStringLiteral("ErrorCode"));
    Log::f("quadRemoteAction %s %ld", qUtf8Printable(action), code);
    // The camera reports success as ErrorCode 0, while callers here expect 1, so 0 becomes 1 and a
    // code such as 7 stays 7.
    return code == 0 ? 1 : code;
}
