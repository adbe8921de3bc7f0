/*
 * Looks for configured camera networks and, when one is in range, joins it, fetches files from the
 * camera's card and brings the previous connection back. watch() repeats pass(), which scans, asks
 * the schedule which networks are due and hands each to syncOne() under the camera lock. syncOne()
 * handles the Wi-Fi side and calls syncFiles() only after a successful join; both fill the same
 * AutoSyncResult, which pass() then logs, offers to the notifier and returns.
 */
#include "AutoSync.h"
#include "CameraLock.h"
#include "DesktopNotifier.h"
#include "NetworkManagerWiFi.h"
#include "NmDeviceProxy.h"
#include "SavedPasswords.h"

#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SyncEngine.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

namespace {
// Counts in steps of 1024 and ignores the user's locale, so 3 * 1024 * 1024 bytes read "3.0 MB"; a
// negative count is shown as zero.
QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(qMax<qint64>(0, bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString filesText(int n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); }

QString newFilesText(int n) { return n == 1 ? QStringLiteral("1 new file") : QStringLiteral("%1 new files").arg(n); }

// The login is always ended, also when the sync fails half-way.
class LoginScope {
public:
    explicit LoginScope(KorvexCameraAccess& access) : m_access(access) {}
    ~LoginScope()
    {
        if (m_in)
            m_access.Logout();
    }
    long login(const QString& password)
    {
        const long r = m_access.Login(password);
        // Only a result of 1 opened a session, so a refused or unanswered login is not followed by
        // a logout.
        m_in = r == 1;
        return r;
    }

private:
    KorvexCameraAccess& m_access;
    bool m_in = false;
};
}

// Keeps the configured order and also updates the entries: a network missing from this scan is
// marked as left, which makes it due as soon as it returns, however recent the last attempt.
QStringList AutoSyncSchedule::due(const QStringList& configured, const QSet<QString>& inRange, qint64 nowMs)
{
    QStringList out;
    for (const QString& ssid : configured) {
        Entry& e = m_entries[ssid];
        if (!inRange.contains(ssid)) {
            e.leftSince = true;
            continue;
        }
        // A negative time counts as never tried. A network that stays in range after an attempt at
        // 10000 ms is due again from 10000 + kRetryMs.
        if (e.lastMs < 0 || e.leftSince || nowMs - e.lastMs >= kRetryMs)
            out.append(ssid);
    }
    return out;
}

// Has to follow each attempt, successful or not; without it the network would stay due and be
// joined again on every pass.
void AutoSyncSchedule::attempted(const QString& ssid, qint64 nowMs)
{
    Entry& e = m_entries[ssid];
    e.lastMs = nowMs;
    e.leftSince = false;
}

AutoSync::AutoSync(AutoSyncSettings settings, Dependencies deps)
    : m_settings(std::move(settings)), m_deps(std::move(deps))
{
    if (m_deps.lockPath.isEmpty())
        m_deps.lockPath = CameraLock::defaultPath();
    if (m_deps.passwordFolder.isEmpty())
        m_deps.passwordFolder = SavedPasswords::defaultFolder();
    // The schedule only compares differences, so milliseconds since construction are enough and
    // changes to the system date do not matter. The lambda shares ownership of the timer and keeps
    // it alive.
    if (!m_deps.now) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        m_deps.now = [clock] { return clock->elapsed(); };
    }
}

AutoSync::~AutoSync() = default;

// Keeps the pointers only, so both flags must outlive their use here. The stop flag is not const
// because pass() also clears it.
void AutoSync::setFlags(const std::atomic<bool>* quit, std::atomic<bool>* stopSync)
{
    m_quit = quit;
    m_stopSync = stopSync;
}

QString AutoSync::homeShortened(const QString& folder)
{
    const QString abs = QDir(folder).absolutePath();
    const QString home = QDir::homePath();
    if (abs == home)
        return QStringLiteral("~");
    // The slash keeps sibling folders apart: with the home /home/ann, /home/ann/Footage becomes
    // ~/Footage, but /home/anna stays whole.
    if (abs.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + abs.mid(home.size());
    return abs;
}

void AutoSync::say(const QString& line) const
{
    if (m_deps.log)
        m_deps.log(line);
}

QList<AutoSyncResult> AutoSync::pass()
{
    QList<AutoSyncResult> results;
    WiFiError error;
    const QList<WiFiNetwork> visible = m_deps.wifi->scan(&error);
    // Returns before the schedule is asked. An empty list from a failed scan would mark every
    // camera as out of range and make it due again at once.
    if (error.isError()) {
        if (error.code != WiFiInterface::kCancelled)
            say(QStringLiteral("Wi-Fi scan failed: %1").arg(error.message));
        return results;
    }
    QSet<QString> inRange;
    for (const WiFiNetwork& n : visible)
        inRange.insert(n.ssid);
    QStringList configured;
    for (const AutoSyncCamera& c : m_settings.cameras())
        configured << c.ssid;
    for (const QString& ssid : m_schedule.due(configured, inRange, m_deps.now())) {
        if (quitting())
            break;
        const AutoSyncCamera camera = *m_settings.find(ssid);
        // due() returns only names found in this scan, so the loop finds a match; if several
        // access points share the name, the last one listed is used.
        WiFiNetwork network;
        for (const WiFiNetwork& n : visible)
            if (n.ssid == ssid)
                network = n;
        CameraLock lock(m_deps.lockPath);
        if (!lock.tryLock(QStringLiteral("autosync %1").arg(ssid))) {
            const auto holder = CameraLock::holder(m_deps.lockPath);
            say(QStringLiteral("%1: in range, but the camera connection is in use (%2); trying later")
                    .arg(ssid, holder ? holder->what : QStringLiteral("locked")));
            continue;   // not an attempt: the next pass looks again
        }
        // Clears a stop request left from an earlier sync, which would otherwise end this one too.
        // When quitting, the flag is left as it is.
        if (m_stopSync && !quitting())
            m_stopSync->store(false);
        AutoSyncResult r = syncOne(camera, network);
        // The lock covers the whole join, sync and return to the previous network, and is given up
        // before the notice goes out.
        lock.unlock();
        // The clock is read again here, so the retry wait counts from the end of the attempt and
        // not from its start.
        m_schedule.attempted(ssid, m_deps.now());
        say(r.text + (r.details.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.details)));
        if (!m_deps.notifier || !m_deps.notifier->notify(r.text, r.details))
            say(QStringLiteral("(no desktop notification service; this line is the only notice)"));
        results.append(r);
    }
    return results;
}

// Past the password check, every outcome runs through the restore step at the end, so a failed
// join also gets the previous connection back.
AutoSyncResult AutoSync::syncOne(const AutoSyncCamera& camera, const WiFiNetwork& network)
{
    AutoSyncResult r;
    r.ssid = camera.ssid;
    auto ends = [&](AutoSyncResult::Kind kind, const QString& what) {
        r.kind = kind;
        r.text = QStringLiteral("%1: %2").arg(camera.ssid, what);
    };

    const SavedPasswords store(m_deps.passwordFolder);
    const std::optional<QString> password = store.readPassword(camera.ssid);
    // Checked before the Wi-Fi is touched, so this early return has nothing to undo.
    if (!password || password->isEmpty()) {
        ends(AutoSyncResult::Kind::NoPassword, QStringLiteral("no saved password; nothing was joined"));
        return r;
    }

    NetworkManagerWiFi& wifi = *m_deps.wifi;
    wifi.setInterfaceName(camera.device);
    // Has to be read before the join, which may replace this connection; it decides later what to
    // leave and what to restore.
    const std::optional<NetworkManagerWiFi::ActiveProfile> previous = wifi.activeProfile();
    say(QStringLiteral("%1: in range; joining it without the default route%2")
            .arg(camera.ssid, previous ? QStringLiteral(" (connected to %1 now)").arg(previous->id) : QString()));

    // SIGTERM and the window's stop end a join under way too.
    QTimer stopWatch;
    // The timer fires every 50 ms while join() processes events; this lets only the first tick
    // that sees the stop send a cancel.
    bool cancelSent = false;
    QObject::connect(&stopWatch, &QTimer::timeout, &stopWatch, [&] {
        if (!cancelSent && stopping()) {
            cancelSent = true;
            wifi.cancelPending();
        }
    });
    stopWatch.start(50);

    wifi.setNeverDefault(true);
    WiFiError joinError;
    const int code = wifi.join(network, *password, &joinError);
    // Cleared right after the join so that the setting does not reach connections made later
    // through the same object.
    wifi.setNeverDefault(false);
    stopWatch.stop();

    if (code == WiFiInterface::kInvalidKey) {
        ends(AutoSyncResult::Kind::WrongPassword, QStringLiteral("the saved password was refused"));
    } else if (code == WiFiInterface::kCancelled || (code != WiFiInterface::kSuccess && stopping())) {
        ends(AutoSyncResult::Kind::Stopped, QStringLiteral("stopped before the camera was joined"));
    } else if (code != WiFiInterface::kSuccess) {
        ends(AutoSyncResult::Kind::NotJoined, QStringLiteral("its network could not be joined"));
        r.details = joinError.message;
    } else {
        const std::optional<NetworkManagerWiFi::ActiveProfile> joined = wifi.activeProfile();
        say(QStringLiteral("%1: joined").arg(camera.ssid));
        syncFiles(camera, r);
        // Leaves the network only if this join brought it up. If the camera's connection was
        // already active before, both active values match and it stays up.
        if (joined && (!previous || joined->active != previous->active)) {
            wifi.deactivate(joined->active);
            say(QStringLiteral("%1: left").arg(camera.ssid));
        }
        // The profile made for the camera goes, its key with it.
        wifi.forgetJoinedProfiles();
    }

    if (previous) {
        const std::optional<NetworkManagerWiFi::ActiveProfile> now = wifi.activeProfile();
        // Compares the saved profile and not the active connection, since NetworkManager gives
        // each activation a new active object.
        if (now && now->profile == previous->profile) {
            r.previousRestored = true;
        } else {
            WiFiError restoreError;
            r.previousRestored = wifi.activateProfile(previous->profile, &restoreError) == WiFiInterface::kSuccess;
            say(r.previousRestored
                    ? QStringLiteral("%1: active again").arg(previous->id)
                    : QStringLiteral("%1 could not be activated again: %2").arg(previous->id, restoreError.message));
        }
        // Appended after any join or sync details, so the notice keeps the first problem and also
        // tells that the user's own network is not back.
        if (!r.previousRestored)
            r.details += (r.details.isEmpty() ? QString() : QStringLiteral("; ")) +
                         QStringLiteral("%1 could not be activated again").arg(previous->id);
    }
    wifi.setInterfaceName(QString());
    return r;
}

// Expects the camera's network to be joined. Checks who answers, logs in, lists, plans, runs and
// verifies in that order; each early return sets the result's kind and text first.
void AutoSync::syncFiles(const AutoSyncCamera& camera, AutoSyncResult& r)
{
    auto ends = [&](AutoSyncResult::Kind kind, const QString& what) {
        r.kind = kind;
        r.text = QStringLiteral("%1: %2").arg(camera.ssid, what);
    };
    KorvexCameraAccess& access = *m_deps.access;
    m_deps.camera->setIpAddress(m_deps.cameraAddress);
    access.setWiFiCamURL(
        KorvexCameraAccess::cameraUrl(m_deps.cameraAddress, QString()).toString(QUrl::StripTrailingSlash));
    if (!access.CheckCameraExist()) {
        ends(AutoSyncResult::Kind::NoCamera, QStringLiteral("the camera did not answer"));
        return;
    }
    // The saved password goes only to the camera of the network joined.
    if (m_deps.camera->getWifiId() != camera.ssid) {
        ends(AutoSyncResult::Kind::WrongCamera,
             QStringLiteral("another camera (%1) answered on its network; nothing was sent")
                 .arg(m_deps.camera->getWifiId().left(64)));
        return;
    }
    const SavedPasswords store(m_deps.passwordFolder);
    // Logs out on every return below, and so before syncOne() leaves the camera's network.
    LoginScope session(access);
    const long login = session.login(store.readPassword(camera.ssid).value_or(QString()));
    // -1 means the password was refused and 1 that the login worked; any other value is treated as
    // no answer.
    if (login == -1) {
        ends(AutoSyncResult::Kind::WrongPassword, QStringLiteral("the saved password was refused"));
        return;
    }
    if (login != 1) {
        ends(AutoSyncResult::Kind::NoCamera, QStringLiteral("the camera did not answer"));
        return;
    }

    // The engine gets a valid flag even if setFlags() was never given one.
    const std::atomic<bool>* cancel = m_stopSync ? m_stopSync : &m_noStop;
    SyncEngine::Options options;
    options.videos = camera.videos;
    options.photos = camera.photos;
    options.byDay = camera.byDay;
    SyncEngine engine(camera.folder, m_deps.camera->getMACAddr(), options);
    const QString shown = homeShortened(camera.folder);
    switch (engine.list(access, cancel)) {
    case SyncEngine::Listing::Ok:
    // A partial list is still worth syncing; listComplete() below keeps the result from claiming
    // that everything is there.
    case SyncEngine::Listing::Incomplete:
        break;
    case SyncEngine::Listing::Cancelled:
        ends(AutoSyncResult::Kind::Stopped, QStringLiteral("stopped while listing the card; nothing was fetched"));
        return;
    case SyncEngine::Listing::NoAnswer:
        ends(AutoSyncResult::Kind::NoCamera, QStringLiteral("the camera did not answer"));
        return;
    }
    // The counts logged next come from the plan, so it has to be made first. Files to be kept
    // beside an existing one count as fetches.
    engine.plan();
    say(QStringLiteral("%1: %2 to fetch, %3 to resume")
            .arg(camera.ssid)
            .arg(engine.count(SyncItem::Action::Fetch) + engine.count(SyncItem::Action::KeepBeside))
            .arg(engine.count(SyncItem::Action::Resume)));
    const bool ran = engine.run({}, cancel);
    r.newFiles = engine.count(SyncItem::Outcome::Done);
    r.bytes = engine.bytesReceived();
    // False means that the run could not take place, so there is nothing to verify; stateError()
    // gives the reason.
    if (!ran) {
        ends(AutoSyncResult::Kind::FolderError, QStringLiteral("nothing was synced: %1").arg(engine.stateError()));
        return;
    }
    const SyncVerification v = engine.verify();
    // Files that could not be confirmed count as not there: 2 missing and 1 unconfirmed are
    // reported as 3.
    const int notThere = int(v.missing.size() + v.unconfirmed.size());
    // "12 new files (3.4 GB) in ~/Footage"
    const QString arrived = QStringLiteral("%1 (%2) in %3").arg(newFilesText(r.newFiles), sizeText(r.bytes), shown);
    // The order matters: a stop or a lost camera also leaves files missing, so these causes are
    // named first. A shortened list comes before allOnDisk(), as files that were never listed
    // cannot be vouched for.
    if (engine.cancelled()) {
        ends(AutoSyncResult::Kind::Stopped,
             QStringLiteral("stopped; %1; the next sync continues where this one stopped").arg(arrived));
    } else if (engine.cameraGone()) {
        ends(AutoSyncResult::Kind::CameraGone,
             QStringLiteral("the camera stopped answering; %1; %2 not synced yet").arg(arrived, filesText(notThere)));
    } else if (!engine.listComplete()) {
        ends(AutoSyncResult::Kind::NotAllThere,
             QStringLiteral("the card's list was cut short; %1 were not synced").arg(filesText(notThere)));
        r.details = engine.listProblems().join(QStringLiteral("; "));
    } else if (!v.allOnDisk()) {
        ends(AutoSyncResult::Kind::NotAllThere,
             QStringLiteral("%1; %2 of the card not there").arg(arrived, filesText(notThere)));
    } else {
        ends(AutoSyncResult::Kind::AllThere, arrived);
        r.details = v.summary(shown);
    }
    // Fills in only when no branch above gave details; at most five missing files are named, to
    // keep the notice short.
    if (r.details.isEmpty()) {
        QStringList lines;
        for (const SyncVerification::Missing& m : v.missing.mid(0, 5))
            lines << QStringLiteral("%1: %2").arg(m.name, m.reason);
        r.details = lines.join(QStringLiteral("; "));
    }
}

// Makes the first pass at once and then one per wake-up. The loop, timers and proxy are built anew
// each round, so the device path is looked up again after each pass.
void AutoSync::watch(int scanIntervalMs)
{
    while (!quitting()) {
        pass();
        if (quitting())
            break;
        // Until the next scan, a new access point or the end.
        QEventLoop loop;
        QTimer next;
        next.setSingleShot(true);
        QObject::connect(&next, &QTimer::timeout, &loop, &QEventLoop::quit);
        next.start(scanIntervalMs);
        // Wakes the loop within about 100 ms of a quit request, which sets a plain flag and sends
        // no signal of its own.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (quitting())
                loop.quit();
        });
        poll.start(100);
        std::unique_ptr<NmWirelessProxy> wireless;
        const QString device = m_deps.wifi->devicePath();
        // Without a device there are no access point signals, and the next pass waits for the
        // interval timer.
        if (!device.isEmpty()) {
            wireless = std::make_unique<NmWirelessProxy>(device, m_deps.wifi->bus());
            QObject::connect(wireless.get(), &NmWirelessProxy::AccessPointAdded, &loop, [&] {
                // Let a burst of new access points settle into one pass.
                next.start(500);
            });
        }
        loop.exec();
    }
}
