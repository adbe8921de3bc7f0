#pragma once
#include "CameraFiles.h"
#include "SyncState.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class KorvexCameraAccess;
class ModalPanel;
class NuvolanCamera;

// One camera file in a sync: what was decided for it and how it went.
struct SyncItem {
    enum class Action {
        Fetch,          // not in the folder: download it
        Resume,         // its ".part" is there: ask for the rest
        KeepBeside,     // a file of another size has its name: download under a free name
        Present,        // the folder has it (same name, same size): nothing to do
        SyncedBefore,   // synced earlier, since renamed or deleted by the user: left alone
        Unnamable,      // its camera name cannot be a file name here
    };
    enum class Outcome { Pending, Done, Skipped, Failed, Cancelled, NotTried };

    CameraFileRecord file;
    bool video = true;
    Action action = Action::Fetch;
    QString local;          // its name in the folder
    qint64 size = -1;       // as listed; -1: unknown
    qint64 partBytes = 0;   // the bytes of its ".part" when resuming
    Outcome outcome = Outcome::Pending;
    QString error;              // plain words when failed
    qint64 transferred = 0;     // bytes received in this run
    qint64 learnedSize = -1;    // listed without a size: what it came to (this run or an earlier one)
    bool unconfirmed = false;   // placed, but nothing but the connection's end said it was whole

    bool needsTransfer() const
    {
        return action == Action::Fetch || action == Action::Resume || action == Action::KeepBeside;
    }
    QString key(const QString& mac) const { return SyncState::key(mac, file.uri, size, file.time); }
    // The size it must have in the folder, or -1 when none is known.
    qint64 expectedSize() const { return size >= 0 ? size : learnedSize; }
};

// The card's list held against the folder: what is there at its size, and
// what is not and why.
struct SyncVerification {
    struct Missing {
        QString name;     // the camera's name
        QString reason;   // plain words
        qint64 size = -1;
    };
    bool listComplete = false;
    int files = 0;    // listed
    int onDisk = 0;   // in the folder at the listed (or learned) size
    QList<Missing> missing;
    QStringList unconfirmed;   // in the folder, but the camera never gave a size to check
    qint64 bytesMissing = 0;   // of the missing files whose size is known
    // Every file of the card is in the folder at its size, and the list was whole.
    bool allOnDisk() const { return listComplete && missing.isEmpty() && unconfirmed.isEmpty(); }
    // "All 212 files of the card are in ~/Footage (same size)", or how many
    // are missing.
    QString summary(const QString& folder) const;
};

// Brings a camera's files into a folder: lists the card, decides per file
// against the folder and its state file, downloads what is new (resuming a
// ".part" with a Range request), and never replaces a file that is there.
// Runs on the calling thread and blocks it; the lists go through the command
// client (and its gate, one page at a time), the downloads on a transport of
// their own with the current camera's session, so a long download never holds
// the gate. A raised cancel flag ends it within a poll of the transport
// (20 ms).
class SyncEngine {
public:
    struct Options {
        bool videos = true;
        bool photos = true;
        bool again = false;   // fetch again what was synced and has since gone
        // A download gives up when no byte has arrived for this long.
        double stallTimeOut = CameraFiles::kSaveTimeOut;
        // The bytes free for new files in a folder (negative: unknown).
        std::function<qint64(const QString& folder)> freeSpace;
        // New files go into a folder per day ("2014-02-03/V0001.MP4") by the
        // time the camera lists for them. Files the state knows stay where
        // they are, and a download under way resumes where it began.
        bool byDay = false;
        // The camera whose files these are (its address and session) when it
        // is not the controller's current one; such a camera that stops
        // answering is not reported as the current camera.
        std::shared_ptr<NuvolanCamera> camera;
    };

    struct Progress {
        int fileIndex = 0;   // among the files to transfer, from 0
        int files = 0;
        QString name;
        qint64 fileBytes = 0;   // of the current file, its .part included
        qint64 fileSize = -1;
        qint64 bytesDone = 0;      // received in this run
        qint64 bytesTotal = 0;     // to receive in this run (files of unknown size not counted)
        double rate = 0;           // bytes per second so far
        double secondsLeft = -1;   // -1: not known yet
    };

    // Ok: the whole card; Incomplete: a kind's listing stopped short (what
    // came is planned, nothing is decided about the rest: listProblems());
    // NoAnswer: the first count did not come.
    enum class Listing { Ok, Incomplete, NoAnswer, Cancelled };

    SyncEngine(QString folder, QString cameraMac, Options options);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // The card's files of the chosen kinds through access (and its gate).
    // cancel also ends a command under way; on the main thread user input
    // reaches the windows while it waits (a modal progress window's Cancel).
    Listing list(KorvexCameraAccess& access, const std::atomic<bool>* cancel = nullptr);
    bool listComplete() const { return m_listProblems.isEmpty(); }
    // One line per kind whose listing stopped short (CameraFiles::incompleteText).
    const QStringList& listProblems() const { return m_listProblems; }
    // Those listings themselves (true: videos).
    const QList<std::pair<bool, CameraFileListing>>& shortListings() const { return m_shortListings; }
    const QList<CameraFileRecord>& videos() const { return m_videos; }
    const QList<CameraFileRecord>& photos() const { return m_photos; }

    // Reads the folder's state and decides per listed file; changes nothing
    // on disk (a dry run ends here). False when the state file is damaged,
    // a link or not a plain file (it is then taken as empty; stateError()
    // says why, run() moves it aside, and the plan stands).
    bool plan();
    // The decision alone, over given files: what plan() does after reading.
    static QList<SyncItem> decide(const QList<std::pair<CameraFileRecord, bool>>& files, const QString& folder,
                                  const SyncState& state, const QString& mac, bool again, bool byDay = false);
    // The day folder ("2014-02-03") of a time as the camera lists it
    // ("2014/02/03 09:05:00"), or a null text when it names no valid day.
    static QString dayFolder(const QString& cameraTime);
    // "V0001.MP4", 2 -> "V0001 (2).MP4"
    static QString numberedName(const QString& local, int n);

    const QList<SyncItem>& items() const { return m_items; }
    QString stateError() const { return m_stateError; }
    // What run() did about an unusable state file ("... moved aside to ...").
    QString stateNotice() const { return m_stateNotice; }

    // Makes the folder, moves an unusable state file aside, and downloads
    // what the plan says. window: shown application-modal while a transfer
    // waits (main thread). Ends early on cancel or when the camera stops
    // answering (the rest are NotTried). False when the folder cannot be
    // made (stateError() says why; nothing was fetched).
    bool run(const std::function<void(const Progress&)>& progress = {}, const std::atomic<bool>* cancel = nullptr,
             ModalPanel* window = nullptr);

    bool cancelled() const { return m_cancelled; }
    bool cameraGone() const { return m_cameraGone; }
    int count(SyncItem::Outcome outcome) const;
    int count(SyncItem::Action action) const;
    // Every listed file is in the folder (or was synced and left alone).
    bool allInFolder() const;
    // The list (as listed) against the folder as it is now: after run(), or
    // after plan() alone for a check without downloads.
    SyncVerification verify() const;
    qint64 bytesReceived() const { return m_bytesDone; }

private:
    void fetch(qsizetype index, const std::function<void(const Progress&)>& progress, const std::atomic<bool>* cancel,
               ModalPanel* window);
    // Waits for the file being flushed, then names it.
    void finishFlushing();
    bool placeFile(SyncItem& item, const QString& part);
    // Writes the state file when force, or when it changed and the last
    // write is a second old: a card of thousands of small files does not
    // rewrite it for each.
    void saveState(bool force = false);

    QString m_folder;
    QString m_mac;
    Options m_options;
    QList<CameraFileRecord> m_videos;
    QList<CameraFileRecord> m_photos;
    QList<SyncItem> m_items;
    SyncState m_state;
    QString m_stateError;
    QString m_stateNotice;
    QStringList m_listProblems;
    QList<std::pair<bool, CameraFileListing>> m_shortListings;
    bool m_cancelled = false;
    bool m_cameraGone = false;
    Progress m_progress;
    qint64 m_bytesDone = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastSave;
    bool m_stateDirty = false;
    // The last finished file while its bytes go to disk (at most one).
    struct Flushing {
        qsizetype index;
        int fd;
        QString part;
        std::future<int> done;
    };
    std::optional<Flushing> m_flushing;
};
