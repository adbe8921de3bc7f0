#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// What a sync folder remembers of the cameras' files: those synced (so that
// one the user renamed or deleted is not fetched again) and those whose
// download is under way in a ".part" file (so that the next run continues the
// right file). Kept in the folder as ".telmaron-sync.json", written whole
// through a temporary file that replaces it.
class SyncState {
public:
    static constexpr const char* kFileName = ".telmaron-sync.json";

    // A camera file is told apart by its camera, path, size and time: after
    // a format the camera counts its names from the start again, but the
    // new file differs in size or time.
    struct Entry {
        QString mac;
        QString uri;
        qint64 size = -1;
        QString time;
        QString local;      // its name in the folder
        QDateTime synced;   // when it was put there (UTC); invalid for a partial one
    };

    static QString key(const QString& mac, const QString& uri, qint64 size, const QString& time);
    static QString key(const Entry& e) { return key(e.mac, e.uri, e.size, e.time); }

    // Reads the folder's state; a missing file is an empty state. False (and
    // an empty state) when the file is unreadable or damaged; error says why.
    bool load(const QString& folder, QString* error = nullptr);
    // Writes the state atomically into the folder given to load().
    bool save(QString* error = nullptr) const;
    QString path() const;

    const Entry* synced(const QString& key) const;
    const Entry* partial(const QString& key) const;
    // The key of the partial download that writes "local.part", or empty.
    QString partialOwner(const QString& local) const;

    void markPartial(const Entry& e);
    void markSynced(const Entry& e);   // also ends its partial entry
    void dropPartial(const QString& key);

    qsizetype syncedCount() const { return m_synced.size(); }
    qsizetype partialCount() const { return m_partial.size(); }

private:
    QString m_folder;
    QHash<QString, Entry> m_synced;
    QHash<QString, Entry> m_partial;
};
