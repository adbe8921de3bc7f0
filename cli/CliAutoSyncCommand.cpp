// autosync: the cameras synced by themselves when near, and the watcher.
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"

#include <AutoSync.h>
#include <AutoSyncSettings.h>
#include <DesktopNotifier.h>
#include <KorvexCameraAccess.h>
#include <NetworkManagerWiFi.h>
#include <SavedPasswords.h>

#include <QDBusConnection>
#include <QDir>
#include <QJsonArray>

#include <csignal>
#include <cstdio>

namespace {
// Raised by SIGTERM and SIGINT (with g_interrupted) and by SIGUSR1 (the
// window asking for the camera): ends the sync under way.
std::atomic<bool> g_stopSync{false};

// Only stores to atomics, as little else is allowed inside a signal handler. Both flags are
// needed: g_stopSync ends the sync under way, g_interrupted marks the whole run as ending.
extern "C" void onQuit(int)
{
    g_interrupted.store(true);
    g_stopSync.store(true);
}

// Leaves g_interrupted alone, so that SIGUSR1 can be told apart from a request to quit.
extern "C" void onStopSync(int) { g_stopSync.store(true); }

// Installs the watcher's handlers for its lifetime. Unlike a single
// command's, a second TERM does not kill at once: the network is being
// restored, and systemd's own time-out ends a watcher that hangs.
class WatcherSignals {
public:
    // Keeps the old action of each signal for the destructor. g_stopSync is cleared before the
    // handlers go in; cleared later, it could wipe out a signal that had just arrived.
    WatcherSignals()
    {
        g_stopSync = false;
        // The braces zero the struct, so sa_flags is 0: the handler stays installed after the
        // first signal, and a blocking system call it breaks into may return EINTR instead of
        // being restarted.
        struct sigaction quit {};
        quit.sa_handler = onQuit;
        sigemptyset(&quit.sa_mask);
        sigaction(SIGTERM, &quit, &m_term);
        sigaction(SIGINT, &quit, &m_int);
        struct sigaction stop {};
        stop.sa_handler = onStopSync;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGUSR1, &stop, &m_usr1);
    }
    ~WatcherSignals()
    {
        sigaction(SIGTERM, &m_term, nullptr);
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGUSR1, &m_usr1, nullptr);
    }
    WatcherSignals(const WatcherSignals&) = delete;
    WatcherSignals& operator=(const WatcherSignals&) = delete;

private:
    struct sigaction m_term {};
    struct sigaction m_int {};
    struct sigaction m_usr1 {};
};

// One line per event, flushed at once: the journal shows it as it happens
// (on stderr when stdout carries the JSON document).
bool g_logToStderr = false;
void logLine(const QString& line)
{
    FILE* stream = g_logToStderr ? stderr : stdout;
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
}

// The first argument picks the action; add, list and remove work on stored data and return, and
// only run builds the watcher. m_args still holds the action itself, hence a size of 2 for add and
// remove (action and network name) and of 1 for list and run.
int CliApp::cmdAutoSync()
{
    const QString action = m_args.value(0);
    AutoSyncSettings settings;
    QString error;
    // add is let past a failed load so that mistakes in its command line are reported first. The
    // kept error text then stops it before set and save, so a settings file that could not be read
    // is not overwritten.
    if (!settings.load(&error) && action != QLatin1String("add"))
        return fail(kExitFailed, 0, error);

    if (action == QLatin1String("add")) {
        if (m_args.size() != 2)
            return usage(QStringLiteral("autosync add takes the camera's network name"));
        if (!optionSet(QStringLiteral("to")))
            return usage(QStringLiteral("autosync add needs --to DIR"));
        if (!error.isEmpty())
            return fail(kExitFailed, 0, error + QStringLiteral(" (remove or repair it first)"));
        AutoSyncCamera camera;
        camera.ssid = m_args.at(1);
        // Stored as an absolute path because the watcher may run from another working directory:
        // --to cam typed in /home/u is kept as /home/u/cam.
        camera.folder = QDir(optionValue(QStringLiteral("to"))).absolutePath();
        camera.videos = optionSet(QStringLiteral("videos"));
        camera.photos = optionSet(QStringLiteral("photos"));
        if (!camera.videos && !camera.photos)
            camera.videos = camera.photos = true;
        camera.byDay = optionSet(QStringLiteral("by-day"));
        camera.device = optionValue(QStringLiteral("device"));
        // Unattended, nobody can type a password: only a saved one will do.
        const SavedPasswords store(SavedPasswords::defaultFolder());
        const std::optional<QString> saved = store.readPassword(camera.ssid);
        if (!saved || saved->isEmpty())
            return fail(kExitFailed, 0,
                        QStringLiteral("no saved password for %1: join it once in the window so that its password "
                                       "is saved, then add it")
                            .arg(camera.ssid));
        settings.set(camera);
        if (!settings.save(&error))
            return fail(kExitFailed, 0, error);
        print(QStringLiteral("%1 is synced into %2 whenever it is near (while 'telmaron-cli autosync run' or its "
                             "service runs)")
                  .arg(camera.ssid, camera.folder));
        return kExitOk;
    }
    if (action == QLatin1String("list")) {
        if (m_args.size() != 1)
            return usage(QStringLiteral("autosync list takes no names"));
        QJsonArray list;
        for (const AutoSyncCamera& c : settings.cameras()) {
            const QString kinds = c.videos && c.photos ? QStringLiteral("videos and photos")
                                  : c.videos           ? QStringLiteral("videos")
                                                       : QStringLiteral("photos");
            print(QStringLiteral("%1 -> %2 (%3%4%5)")
                      .arg(c.ssid, c.folder, kinds, c.byDay ? QStringLiteral(", by day") : QString(),
                           c.device.isEmpty() ? QString() : QStringLiteral(", on %1").arg(c.device)));
            list.append(QJsonObject{{QStringLiteral("ssid"), c.ssid},
                                    {QStringLiteral("folder"), c.folder},
                                    {QStringLiteral("videos"), c.videos},
                                    {QStringLiteral("photos"), c.photos},
                                    {QStringLiteral("byDay"), c.byDay},
                                    {QStringLiteral("device"), c.device}});
        }
        m_result.insert(QStringLiteral("cameras"), list);
        return kExitOk;
    }
    if (action == QLatin1String("remove")) {
        if (m_args.size() != 2)
            return usage(QStringLiteral("autosync remove takes the camera's network name"));
        // An unknown name ends here, before save, so the settings file stays as it was.
        if (!settings.remove(m_args.at(1)))
            return fail(kExitFailed, 0, QStringLiteral("%1 is not synced automatically").arg(m_args.at(1)));
        if (!settings.save(&error))
            return fail(kExitFailed, 0, error);
        print(QStringLiteral("%1 is no longer synced automatically").arg(m_args.at(1)));
        return kExitOk;
    }
    if (action != QLatin1String("run"))
        return usage(QStringLiteral("autosync takes add, list, remove or run"));
    if (m_args.size() != 1)
        return usage(QStringLiteral("autosync run takes no names"));

    // Must be set before the first logLine, or that line would end up in the stream of the JSON
    // document.
    g_logToStderr = m_json;
    // Declared before the objects below and so destroyed after them: the handlers are still in
    // place while the watcher and the network object are torn down.
    const WatcherSignals signalsCaught;
    NetworkManagerWiFi wifi;
    DesktopNotifier notifier;
    AutoSync::Dependencies deps;
    // The watcher gets plain pointers to wifi and notifier, so both have to be declared before it
    // and outlive it.
    deps.wifi = &wifi;
    deps.access = m_access.get();
    deps.camera = m_camera;
    deps.cameraAddress = m_address;
    deps.notifier = &notifier;
    deps.log = logLine;
    AutoSync watcher(settings, deps);
    watcher.setFlags(&g_interrupted, &g_stopSync);
    if (settings.cameras().isEmpty())
        logLine(QStringLiteral("no camera is set up for the automatic sync ('telmaron-cli autosync add SSID --to "
                               "DIR')"));
    // Without --once a signal is the normal way to end the watch, so the exit code is 0. In the
    // single pass further down an interrupt counts as a failure.
    if (!optionSet(QStringLiteral("once"))) {
        logLine(QStringLiteral("watching for %1 camera(s)").arg(settings.cameras().size()));
        watcher.watch();
        logLine(QStringLiteral("ended"));
        return kExitOk;
    }
    m_controller->resetErrors();
    const QList<AutoSyncResult> results = watcher.pass();
    QJsonArray out;
    bool allOk = true;
    for (const AutoSyncResult& r : results) {
        // One camera that failed, or whose sync left the previous network unrestored, fails the
        // whole pass: ok and restored for the first, ok but not restored for the second gives
        // false. An empty result list leaves it true and the exit code 0.
        allOk = allOk && r.ok() && r.previousRestored;
        out.append(QJsonObject{{QStringLiteral("ssid"), r.ssid},
                               {QStringLiteral("ok"), r.ok()},
                               {QStringLiteral("text"), r.text},
                               {QStringLiteral("newFiles"), r.newFiles},
                               {QStringLiteral("bytes"), double(r.bytes)},
                               {QStringLiteral("previousRestored"), r.previousRestored}});
    }
    m_result.insert(QStringLiteral("syncs"), out);
    // Tested after the results are in m_result, so an interrupted pass still hands over what it
    // collected, and before allOk, so that the interrupt is what gets reported.
    if (InterruptCancels::raised())
        return interrupted();
    return allOk ? kExitOk : fail(kExitFailed, 0, QStringLiteral("not every camera in range was synced"));
}
