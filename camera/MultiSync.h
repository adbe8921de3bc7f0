#pragma once
#include "SyncEngine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KorvexCameraAccess;
class NuvolanCamera;

// Syncs several cameras in one action, each into a folder of its own under
// one folder ("FOLDER/QLT-Beach/"), each with its own address and session.
// Every camera is one SyncEngine (its own state file, resume, verification)
// run on a thread of its own, so the caller's thread stays free: the window
// keeps its tiles, status polls and previews going, the command line paints
// its progress. A camera that stops answering ends its own sync only; the
// others go on. The downloads share the cameras' one network: `atOnce`
// cameras transfer at a time (the rest wait their turn).
class MultiSync {
public:
    struct Camera {
        QString name;   // its network name, which names its folder
        QString mac;
        std::shared_ptr<NuvolanCamera> record;   // its address and session
        // The client its lists go through; none: one of its own, addressed
        // to the record, made on the sync's thread.
        KorvexCameraAccess* client = nullptr;
    };
    struct Options {
        SyncEngine::Options sync;   // kinds, again, by day, time-outs (the camera is set per camera)
        int atOnce = kDefaultAtOnce;
        bool planOnly = false;   // list and decide, change nothing on disk (a dry run)
    };
    // What a camera's plan comes to.
    struct Plan {
        int fetch = 0;
        int resume = 0;
        int present = 0;
        int beside = 0;
        int syncedBefore = 0;
        int unnamable = 0;
        qint64 bytes = 0;   // to transfer (files of known size)
        int toTransfer() const { return fetch + resume + beside; }
    };
    static Plan planOf(const QList<SyncItem>& items);
    // One camera after another: on a shared network two cameras at a time
    // were no faster (bench/multi_sync_vs_curl.sh), and one at a time
    // finishes the first camera soonest.
    static constexpr int kDefaultAtOnce = 1;

    enum class Phase { Waiting, Listing, Transferring, Ended };
    struct CameraProgress {
        Phase phase = Phase::Waiting;
        bool planned = false;   // plan holds its plan
        Plan plan;
        SyncEngine::Progress progress;
    };

    struct CameraResult {
        QString name;
        QString mac;
        QString folder;   // absolute
        SyncEngine::Listing listing = SyncEngine::Listing::NoAnswer;
        bool ran = false;         // the folder was made and the plan carried out (as far as it went)
        bool gone = false;        // it stopped answering (at the list or during a download)
        bool cancelled = false;   // the user's cancel ended it
        QStringList listProblems;
        QString stateError;
        QString stateNotice;
        QList<SyncItem> items;
        SyncVerification verification;
        qint64 bytes = 0;
        double seconds = 0;

        int count(SyncItem::Outcome outcome) const;
        int count(SyncItem::Action action) const;
        int fetched() const { return count(SyncItem::Outcome::Done); }
        int alreadyThere() const { return count(SyncItem::Action::Present) + count(SyncItem::Action::SyncedBefore); }
        int failed() const { return count(SyncItem::Outcome::Failed) + count(SyncItem::Outcome::NotTried); }
        // The check behind "all there": every listed file in its folder at its size.
        bool allOnDisk() const { return verification.allOnDisk(); }
        Plan plan() const { return planOf(items); }
        // Names of the listed files not in the folder.
        QStringList missingNames() const;
    };

    // folder: where each camera's folder goes. The cameras' folder names are
    // decided here (folderNames()).
    MultiSync(QString folder, QList<Camera> cameras, Options options);
    // Cancels what runs and waits for its threads.
    ~MultiSync();
    MultiSync(const MultiSync&) = delete;
    MultiSync& operator=(const MultiSync&) = delete;

    // A camera's name as a folder name: the name itself when it is a plain
    // file name (the one mapping of camera names to local names), otherwise
    // "=" and the hexadecimal bytes of its UTF-8 (as saved passwords are
    // named), which can neither leave the folder nor meet a plain name.
    static QString safeFolderName(const QString& cameraName);
    // The folder of each camera under folder: its safe name; cameras of the
    // same name get " (2)", " (3)", ... A folder whose state already knows a
    // camera stays that camera's, so a second sync finds its files and
    // .part files whatever the order of the cameras.
    static QStringList folderNames(const QString& folder, const QList<Camera>& cameras);
    const QStringList& folders() const { return m_folders; }   // absolute, in the cameras' order
    const QList<Camera>& cameras() const { return m_cameras; }

    // Starts the syncs (once) and returns.
    void start();
    // Waits at most msecs (< 0: until done) for every camera to end; true once all have.
    bool wait(int msecs = -1);
    bool finished() const { return m_running == 0 && m_started; }
    // Raises the cancel flag of every camera's sync: transfers stop within a
    // poll of the transport, .part files and their state stay.
    void cancel() { m_cancel = true; }
    bool cancelRequested() const { return m_cancel.load(); }
    // A snapshot of each camera's progress (any thread).
    QList<CameraProgress> progress() const;
    // Each camera's outcome; complete once finished().
    QList<CameraResult> results() const;
    bool allOnDisk() const;

private:
    void worker();
    void syncOne(int index);

    QString m_folder;
    QList<Camera> m_cameras;
    Options m_options;
    QStringList m_folders;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_next{0};
    std::atomic<int> m_running{0};
    bool m_started = false;
    mutable std::mutex m_mutex;   // m_progress, m_results
    QList<CameraProgress> m_progress;
    QList<CameraResult> m_results;
    std::mutex m_doneMutex;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
};
