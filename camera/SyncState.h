#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// What a sync folder remembers of the cameras' files: those synced (so that
// one the user renamed or deleted is not fetched again) and those whose
// download is under way in a ".part" file (so that the next run continues the
// right file). Kept in the folder as ".telmaron-sync.json", written whole
// through a temporary file made inside the folder that is renamed over the
// name itself: never through a symbolic link, never onto anything that is not
// a plain file.
class SyncState {
public:
    static constexpr const char* kFileName = ".telmaron-sync.json";

    // A camera file is told apart by its camera, path, listed size and time:
    // after a format the camera counts its names from the start again, but
    // the new file differs in size or time. A file listed without a size has
    // -1 as its size for good (one key per file); the size its download came
    // to is kept apart.
    struct Entry {
        QString mac;
        QString uri;
        qint64 size = -1;   // as listed
        QString time;
        QString local;              // its name in the folder (isLocalPath)
        QDateTime synced;           // when it was put there (UTC); invalid for a partial one
        qint64 learnedSize = -1;    // listed without a size: what its download came to
        bool unconfirmed = false;   // nothing but the connection's end said it was whole
        // The size the file in the folder must have, or -1 when none is known.
        qint64 expectedSize() const { return size >= 0 ? size : learnedSize; }
    };

    static QString key(const QString& mac, const QString& uri, qint64 size, const QString& time);
    // A file's place in the folder as the state may name it: a plain name,
    // or a plain name in a day's folder ("2014-02-03/V0001.MP4"). Nothing
    // else, so that no entry can lead out of the folder.
    static bool isLocalPath(const QString& local);
    // "2014-02-03" for a day folder's name, else false.
    static bool isDayFolder(QStringView name);
    static QString key(const Entry& e) { return key(e.mac, e.uri, e.size, e.time); }

    // Reads the folder's state; a missing file (or folder) is an empty state.
    // False (and an empty state) when the file is unreadable, damaged, a
    // symbolic link or not a plain file; error says why, and unusable()
    // tells that it is in the way of the next save (moveAside()).
    bool load(const QString& folder, QString* error = nullptr);
    bool unusable() const { return m_unusable; }
    // Moves what is at the state file's name (a damaged file, a link, a
    // folder) aside to ".telmaron-sync.json.damaged-<time>", the link itself
    // and never its target. The new name, or a null text (error says why).
    QString moveAside(QString* error = nullptr);
    // Writes the state atomically into the folder given to load().
    bool save(QString* error = nullptr) const;
    QString path() const;
    // Every synced entry (in no particular order).
    QList<Entry> syncedEntries() const { return m_synced.values(); }

    const Entry* synced(const QString& key) const;
    const Entry* partial(const QString& key) const;
    // The key of the partial download that writes "local.part", or empty.
    QString partialOwner(const QString& local) const;

    void markPartial(const Entry& e);
    void markSynced(const Entry& e);   // also ends its partial entry
    void dropPartial(const QString& key);

    // Whether any file of the camera with this MAC was synced or is under way here.
    bool knowsCamera(const QString& mac) const;

    qsizetype syncedCount() const { return m_synced.size(); }
    qsizetype partialCount() const { return m_partial.size(); }

private:
    QString m_folder;
    bool m_unusable = false;
    QHash<QString, Entry> m_synced;
    QHash<QString, Entry> m_partial;
};
