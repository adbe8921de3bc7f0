// The commands that act on the camera as a whole: finder, status, capture,
// zoom, quad scan, format and factory reset.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"
#include "Terminal.h"

#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SavedPasswords.h>
#include <SyncEngine.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QTimer>

namespace {
// Waits on the event loop (timers and sockets keep running) for ms.
void pause(int ms)
{
    // The quit comes from a timer that fires only once exec() runs, so it cannot be missed however
    // short the wait. Other handlers run meanwhile, so the controller's state may have changed
    // when this returns.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
}   // namespace

int CliApp::cmdFind()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("find takes no arguments"));
    if (!findCamera())
        return m_exit;
    m_result.insert(QStringLiteral("address"), m_address);
    m_result.insert(QStringLiteral("ssid"), m_ssid);
    m_result.insert(QStringLiteral("mac"), m_mac);
    print(QStringLiteral("address: %1").arg(m_address));
    print(QStringLiteral("ssid: %1").arg(m_ssid));
    print(QStringLiteral("mac: %1").arg(m_mac));
    return kExitOk;
}

int CliApp::cmdStatus()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("status takes no arguments"));
    // The login lasts as long as this object, so it is held to the end of the function although
    // nothing uses it by name. On failure openSession has already set m_exit.
    auto session = openSession();
    if (!session)
        return m_exit;

    // From here a callback request is turned into a blocking call. The status callback, the
    // failure callback, an alert or the 12 s guard can end the wait; these two variables tell
    // afterwards which kind of end it was.
    std::optional<CameraStatus> status;
    bool gotFailure = false;
    QEventLoop loop;
    // A reply with an error code calls neither callback; its alert ends the wait.
    m_controller->setAlertHandler([&loop](long) { QTimer::singleShot(0, &loop, &QEventLoop::quit); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(12000);
    HttpRequest request = m_access->getCameraStatus(
        true,
        [&](const CameraStatus& s) {
            status = s;
            loop.quit();
        },
        [&] {
            gotFailure = true;
            loop.quit();
        });
    // Either callback may already have run inside getCameraStatus, and a quit() before exec() has
    // no effect, so the loop would then sit until the guard fires. An early alert is not lost: its
    // zero timer fires once the loop runs.
    if (!status && !gotFailure)
        loop.exec();
    // The handler refers to loop. session was declared earlier and is therefore destroyed later
    // than loop, so an alert raised while it closes would otherwise reach a dead object.
    m_controller->setAlertHandler({});
    if (!status) {
        // The failure callback means no answer. An alert or the time-out leaves gotFailure false
        // and goes to failed(), which can name the alert's code.
        if (gotFailure)
            return noAnswer();
        return failed(QStringLiteral("the status request"));
    }

    const CameraStatus& s = *status;
    struct Field {
        const char* name;
        QJsonValue value;
    };
    // One table feeds both outputs: the text lines follow its order, while QJsonObject sorts its
    // keys. The names are what readers of --json look up, so their spelling is part of the output
    // format. The casts select the qint64 constructor of QJsonValue, as a plain long would be
    // ambiguous.
    const QList<Field> fields = {
        {"battery", static_cast<qint64>(s.battery)},
        {"adaptor", static_cast<qint64>(s.adaptor)},
        {"digitalZoom", s.digitalZoom},
        {"digitalZoomMax", s.digitalZoomMax},
        {"DZoomEnable", static_cast<qint64>(s.DZoomEnable)},
        {"recording", static_cast<qint64>(s.recording)},
        {"recordingTime", static_cast<qint64>(s.recordingTime)},
        {"remainningTime", static_cast<qint64>(s.remainningTime)},
        {"photoTimeLapse", static_cast<qint64>(s.photoTimeLapse)},
        {"videoResolution", s.videoResolution.isNull() ? QJsonValue() : QJsonValue(s.videoResolution)},
        {"photoResolution", static_cast<qint64>(s.photoResolution)},
        {"sd", static_cast<qint64>(s.sd)},
        {"space", static_cast<qint64>(s.space)},
        {"formatStatus", static_cast<qint64>(s.formatStatus)},
        {"rssid", static_cast<qint64>(s.rssid)},
        {"opticalZoom", s.opticalZoom},
        {"opticalZoomMax", s.opticalZoomMax},
        {"led", static_cast<qint64>(s.led)},
        {"loopRecording", static_cast<qint64>(s.loopRecording)},
        {"inverter", static_cast<qint64>(s.inverter)},
        {"audio", static_cast<qint64>(s.audio)},
        {"StreamType", s.StreamType},
        {"enMotionDetection", static_cast<qint64>(s.enMotionDetection)},
        {"voiceRecording", static_cast<qint64>(s.voiceRecording)},
    };
    QJsonObject json;
    for (const Field& f : fields) {
        json.insert(QLatin1String(f.name), f.value);
        print(QStringLiteral("%1: %2").arg(QLatin1String(f.name), f.value.isString() ? f.value.toString()
                                                                  : f.value.isNull()
                                                                      ? QString()
                                                                      : QString::number(f.value.toInteger())));
    }
    m_result.insert(QStringLiteral("status"), json);
    return kExitOk;
}

namespace {
// "start" 0, "stop" 1, anything else -1.
int startStop(const QStringList& args)
{
    if (args.size() != 1)
        return -1;
    // The 0 and 1 are handed on unchanged to RemoteActionRecord and RemoteActionPhotoTimeLapse, so
    // they cannot be renumbered here alone.
    if (args.first() == QLatin1String("start"))
        return 0;
    if (args.first() == QLatin1String("stop"))
        return 1;
    return -1;
}
}   // namespace

int CliApp::cmdPhoto()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("photo takes no arguments"));
    auto session = openSession();
    if (!session)
        return m_exit;
    if (!m_access->RemoteActionPhoto())
        return failed(QStringLiteral("the photo"));
    print(QStringLiteral("photo taken"));
    return kExitOk;
}

int CliApp::cmdRecord()
{
    // Arguments are checked before openSession, so a mistyped command ends without a login.
    const int action = startStop(m_args);
    if (action < 0)
        return usage(QStringLiteral("say record start or record stop"));
    auto session = openSession();
    if (!session)
        return m_exit;
    if (!m_access->RemoteActionRecord(action))
        return failed(action == 0 ? QStringLiteral("starting the recording")
                                  : QStringLiteral("stopping the recording"));
    m_result.insert(QStringLiteral("recording"), action == 0);
    print(action == 0 ? QStringLiteral("recording started") : QStringLiteral("recording stopped"));
    return kExitOk;
}

int CliApp::cmdTimelapse()
{
    const int action = startStop(m_args);
    if (action < 0)
        return usage(QStringLiteral("say timelapse start or timelapse stop"));
    auto session = openSession();
    if (!session)
        return m_exit;
    if (!m_access->RemoteActionPhotoTimeLapse(action))
        return failed(action == 0 ? QStringLiteral("starting the time-lapse")
                                  : QStringLiteral("stopping the time-lapse"));
    m_result.insert(QStringLiteral("timeLapse"), action == 0);
    print(action == 0 ? QStringLiteral("time-lapse started") : QStringLiteral("time-lapse stopped"));
    return kExitOk;
}

int CliApp::cmdZoom()
{
    const bool in = m_args == QStringList{QStringLiteral("in")};
    if (!in && m_args != QStringList{QStringLiteral("out")})
        return usage(QStringLiteral("say zoom in or zoom out"));
    auto session = openSession();
    if (!session)
        return m_exit;
    // The zoom commands give no result: a refusal shows as an alert, a lost
    // camera as a transport failure.
    in ? m_access->ZoomIn() : m_access->ZoomOut();
    if (m_controller->lastAlertCode() || m_controller->unreachable())
        return failed(QStringLiteral("the zoom"));
    const QString factor = m_access->GetDigitalZoom();
    m_result.insert(QStringLiteral("digitalZoom"), factor);
    print(QStringLiteral("digital zoom: %1X").arg(factor));
    return kExitOk;
}

int CliApp::cmdQuad()
{
    if (m_args != QStringList{QStringLiteral("scan")})
        return usage(QStringLiteral("say quad scan"));
    const std::optional<double> limit = secondsOption(QStringLiteral("timeout"), 15);
    if (!limit)
        return m_exit;
    const double seconds = *limit;
    auto session = openSession();
    if (!session)
        return m_exit;
    const long rescan = m_access->GetQuadviewScanAPRescan();
    // Only 1 counts as a started scan. A negative value is itself an error code and goes to
    // failedCode; a 0 carries none and goes to failed().
    if (rescan != 1)
        return rescan < 0 ? failedCode(rescan) : failed(QStringLiteral("the scan"));

    // The camera needs a moment to scan; until then its result is empty.
    QElapsedTimer clock;
    clock.start();
    QuadView view;
    // The result is looked at before the time limit, so one that arrives late still counts. With
    // the default 15 s, a check at 14900 ms passes, the pause lasts to about 15200 ms, and one
    // more request is made before the limit ends the loop. The wait can thus overrun by a pause
    // and a request.
    for (;;) {
        view = m_access->GetQuadviewScanAP();
        if (view.totalQuadViewScan >= 1)
            break;
        if (m_controller->lastAlertCode() || m_controller->unreachable())
            return failed(QStringLiteral("the scan"));
        if (InterruptCancels::raised())
            return interrupted();
        if (clock.elapsed() > seconds * 1000)
            return fail(kExitFailed, 0, QStringLiteral("the camera gave no scan result within %1 s").arg(seconds));
        pause(300);
    }
    QJsonArray cameras;
    // The list may be null even when the count is 1 or more. That and an empty list both end as a
    // success, with an empty array in the result.
    if (view.quadViewScanList)
        for (const auto& camera : *view.quadViewScanList) {
            cameras.append(camera->getWifiId());
            print(camera->getWifiId());
        }
    if (cameras.isEmpty())
        print(QStringLiteral("no other cameras around"));
    m_result.insert(QStringLiteral("cameras"), cameras);
    return kExitOk;
}

int CliApp::cmdFormat()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("format takes no arguments"));
    // Taken from the option's presence, not its value: an empty value is then refused as not being
    // a folder, instead of quietly switching the check off.
    const bool guarded = optionSet(QStringLiteral("only-if-synced"));
    const QString folder = optionValue(QStringLiteral("only-if-synced"));
    if (guarded && !QFileInfo(folder).isDir())
        return usage(QStringLiteral("%1 is not a folder").arg(folder));
    auto session = openSession();
    if (!session)
        return m_exit;
    if (guarded) {
        // The whole card against the folder, before anything is sent.
        SyncEngine engine(folder, m_mac, {});
        m_controller->resetErrors();
        const SyncEngine::Listing listing = engine.list(*m_access);
        // Only a listing without an answer or a cancelled one ends here. One that stopped short
        // goes on to verify(), shows up as listComplete being false and is refused below with the
        // engine's own account of the problem.
        if (listing == SyncEngine::Listing::NoAnswer || listing == SyncEngine::Listing::Cancelled)
            return failed(QStringLiteral("listing the files"));
        engine.plan();
        const SyncVerification v = engine.verify();
        QJsonArray missing;
        for (const SyncVerification::Missing& m : v.missing) {
            missing.append(QJsonObject{{QStringLiteral("name"), m.name}, {QStringLiteral("reason"), m.reason}});
            print(QStringLiteral("not in the folder: %1 (%2)").arg(m.name, m.reason));
        }
        // Unconfirmed files are printed and counted but do not enter the "missing" array. With 3
        // missing and 2 unconfirmed the message says 5 files and the array holds 3, so a reader of
        // the JSON has to go by "allOnDisk".
        for (const QString& name : v.unconfirmed)
            print(QStringLiteral("not confirmed: %1 (size not confirmed by the camera)").arg(name));
        m_result.insert(QStringLiteral("allOnDisk"), v.allOnDisk());
        m_result.insert(QStringLiteral("listComplete"), v.listComplete);
        m_result.insert(QStringLiteral("missing"), missing);
        if (!v.allOnDisk()) {
            // Counts from a partial listing would mislead, so its problems are given instead. The
            // C locale keeps the size independent of the user's settings: 1536 bytes read 1.5 kB.
            // Size and folder go into one arg() call so that a folder name containing %2 is not
            // itself filled in.
            const QString why =
                !v.listComplete
                    ? engine.listProblems().join(QStringLiteral("; "))
                    : QStringLiteral("%1 files (%2) on the memory card are not in %3")
                          .arg(v.missing.size() + v.unconfirmed.size())
                          .arg(QLocale::c().formattedDataSize(v.bytesMissing, 1, QLocale::DataSizeTraditionalFormat),
                               QDir::toNativeSeparators(folder));
            return fail(kExitFailed, 0, why + QStringLiteral("; nothing was formatted"));
        }
        print(v.summary(QDir(folder).absolutePath()));
    }
    // Asked only after the folder check has passed, and after openSession, which fills in the
    // m_ssid shown in the question. Nothing has been erased up to this point.
    if (!confirmed(QStringLiteral("Erase every file on the memory card of %1?").arg(m_ssid)))
        return fail(kExitFailed, 0, QStringLiteral("not confirmed; nothing was changed"));
    if (!m_access->FormatSD())
        return failed(QStringLiteral("formatting the memory card"));
    print(QStringLiteral("memory card formatted"));
    return kExitOk;
}

int CliApp::cmdReset()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("reset takes no arguments"));
    auto session = openSession();
    if (!session)
        return m_exit;
    if (!confirmed(QStringLiteral("Restore the factory settings of %1?").arg(m_ssid)))
        return fail(kExitFailed, 0, QStringLiteral("not confirmed; nothing was changed"));
    if (!m_access->setDefault())
        return failed(QStringLiteral("restoring the factory settings"));
    // The camera is back on its factory network name and password: move the
    // saved entry along so that the next join works without typing.
    const QString network = m_camera->getCameraId();
    // The entry moved is the joined network's, never one the camera names.
    const std::optional<QString> joined = joinedNetwork();
    // Without a joined network there is no entry to move, and without a MAC the factory password
    // cannot be derived. In these cases the saved passwords stay as they are and the reset still
    // counts as done.
    if (joined && !network.isEmpty() && !m_mac.isEmpty())
        SavedPasswords(SavedPasswords::defaultFolder())
            .updateSSIDPasswd(*joined, network, SavedPasswords::MACtoPassword(m_mac));
    // The name read after the reset is reported, since m_ssid still holds the one the camera had
    // when it was found.
    m_result.insert(QStringLiteral("ssid"), network);
    print(QStringLiteral("factory settings restored; the camera's network is now %1").arg(network));
    return kExitOk;
}
