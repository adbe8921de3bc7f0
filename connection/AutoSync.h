#pragma once
#include "AutoSyncSettings.h"
#include "WiFiInterface.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class DesktopNotifier;
class KorvexCameraAccess;
class NetworkManagerWiFi;
class NuvolanCamera;

// When a configured camera is tried: when it comes into range, and again only
// after it left range and came back, or after 30 minutes in range.
class AutoSyncSchedule final {
public:
    static constexpr qint64 kRetryMs = 30 * 60 * 1000;
    // The configured networks due now, given what is in range at nowMs.
    QStringList due(const QStringList& configured, const QSet<QString>& inRange, qint64 nowMs);
    void attempted(const QString& ssid, qint64 nowMs);

private:
    struct Entry {
        qint64 lastMs = -1;
        bool leftSince = true;
    };
    QHash<QString, Entry> m_entries;
};

// How one unattended sync ended.
struct AutoSyncResult {
    enum class Kind {
        AllThere,        // every file of the card is in the folder (checked)
        NotAllThere,     // synced, but the check found files missing (list cut short, failures)
        CameraGone,      // the camera stopped answering mid-way
        Stopped,         // SIGTERM or the window's stop: ended, resumable
        WrongPassword,   // the saved password was refused (network or camera)
        NoPassword,      // no saved password for the network
        NotJoined,       // the network could not be joined
        NoCamera,        // joined, but no camera answered
        WrongCamera,     // another camera answered on that network: nothing sent
        FolderError,     // the folder cannot be made or written
    };
    QString ssid;
    Kind kind = Kind::NotJoined;
    QString text;   // the notification's sentence: "QLT-Beach: 12 new files (3.4 GB) in ~/Footage"
    QString details;
    int newFiles = 0;
    qint64 bytes = 0;
    bool previousRestored = true;   // the connection before the join is active again (or there was none)
    bool ok() const { return kind == Kind::AllThere; }
};

// The unattended sync: watches the Wi-Fi for the configured cameras and,
// when one is in range and nobody else holds the camera connection (the
// CameraLock shared with the window), remembers what the Wi-Fi device was
// connected to, joins the camera's network without taking the default
// route, finds the camera and logs in with the saved password, syncs into
// its folder (SyncEngine: resumable, "all there" only when verified), logs
// out, leaves the network and activates the previous connection again,
// whatever happened. Each sync ends in one notification and one log line.
//
// Runs on the calling (main) thread; the camera client must belong to the
// process-wide controller whose camera record is `camera`.
class AutoSync final {
public:
    struct Dependencies {
        NetworkManagerWiFi* wifi = nullptr;
        KorvexCameraAccess* access = nullptr;
        std::shared_ptr<NuvolanCamera> camera;
        QString cameraAddress;                     // where each camera answers on its own network
        DesktopNotifier* notifier = nullptr;       // none: the log line alone
        QString lockPath;                          // CameraLock::defaultPath() unless a test says otherwise
        QString passwordFolder;                    // SavedPasswords::defaultFolder() unless ...
        std::function<void(const QString&)> log;   // one line per event
        std::function<qint64()> now;               // milliseconds; a steady clock unless a test drives it
    };

    AutoSync(AutoSyncSettings settings, Dependencies deps);
    ~AutoSync();

    // quit (SIGTERM): ends the watch once the network is restored. stopSync
    // ends the sync under way (a signal handler raises it with quit, and
    // alone for the window's "stop"); it is lowered before the next sync
    // unless quitting.
    void setFlags(const std::atomic<bool>* quit, std::atomic<bool>* stopSync);

    // One look at what is in range; syncs each configured camera that is due.
    QList<AutoSyncResult> pass();
    // Passes when access points appear and at least every scanInterval, until
    // quit is raised.
    void watch(int scanIntervalMs = 60000);

    // The sentence for a sync's outcome (also the notification's).
    static QString homeShortened(const QString& folder);

private:
    AutoSyncResult syncOne(const AutoSyncCamera& camera, const WiFiNetwork& network);
    void syncFiles(const AutoSyncCamera& camera, AutoSyncResult& r);
    void say(const QString& line) const;
    bool quitting() const { return m_quit && m_quit->load(); }
    bool stopping() const { return quitting() || (m_stopSync && m_stopSync->load()); }

    AutoSyncSettings m_settings;
    Dependencies m_deps;
    AutoSyncSchedule m_schedule;
    const std::atomic<bool>* m_quit = nullptr;
    std::atomic<bool>* m_stopSync = nullptr;
    std::atomic<bool> m_noStop{false};
};
