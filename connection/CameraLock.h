#pragma once
#include <QString>
#include <optional>

// Who holds the camera connection: the window or the unattended sync. A
// lock file in the user's runtime folder (flock, released by the kernel when
// the holder dies), so the two never join a camera over each other. The file
// names its holder (process id and what it does) for the one that waits.
class CameraLock final {
public:
    struct Holder {
        qint64 pid = 0;
        QString what;   // "window", or "autosync QLT-Beach"
        // The camera network an automatic sync is on, or "".
        QString autoSyncSsid() const;
    };

    // $XDG_RUNTIME_DIR/telmaron-camera.lock (the runtime location Qt finds).
    static QString defaultPath();

    explicit CameraLock(QString path = defaultPath());
    ~CameraLock();
    CameraLock(const CameraLock&) = delete;
    CameraLock& operator=(const CameraLock&) = delete;

    // Takes the lock without waiting and names the holder; false when another
    // holds it (or the file cannot be opened safely).
    bool tryLock(const QString& what);
    void unlock();
    bool locked() const { return m_fd >= 0; }
    // The last tryLock could not open the lock file at all (no runtime
    // folder, not ours): nobody can hold it, so there is nothing to wait for.
    bool unavailable() const { return m_unavailable; }

    // The current holder, or nullopt when nobody holds the lock.
    static std::optional<Holder> holder(const QString& path = defaultPath());

private:
    QString m_path;
    int m_fd = -1;
    bool m_unavailable = false;
};
