#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One save of the album's selection into a folder: which files go where, what
// the user answered about files that exist, and how it went. No widgets: the
// controller asks and shows, this decides and counts.
class AlbumSave {
public:
    struct Item {
        QString name;       // as the camera lists it
        QString uri;        // the file on the camera
        QString target;     // folder/local file name
        qint64 size = -1;   // bytes, when the list said
    };
    enum class Step { Save, Ask, Skip };
    // The answers of the "exists" alert, in its button order.
    enum Answer { ReplaceAll = 0, No = 1, Replace = 2 };

    // records: the selection's records ("name", "URI", "Size") in ascending
    // index order, taken when the user clicked. Names that cannot be a file
    // name in the folder are left out (unmappable()).
    AlbumSave(const QList<QVariantMap>& records, const QString& folder, bool videos);

    const QList<Item>& items() const { return m_items; }
    const QStringList& unmappable() const { return m_unmappable; }
    bool videos() const { return m_videos; }
    QString folder() const { return m_folder; }
    // The sizes of the items the list gave one for; unknown ones count 0.
    qint64 knownBytes() const;

    // Something is at path: a file, a folder, or a symbolic link (a dangling
    // one too), which a save would replace.
    static bool targetExists(const QString& path);
    // Save, or ask first: a file exists there and "Replace All" was not given.
    Step stepFor(const Item& item) const;
    // The user's answer to the alert for an existing file; "Replace All"
    // stops the asking for the rest of this save.
    Step answer(int button);
    // The number logged for an answer: 1 Replace All, 0 No, -1 Replace.
    static int loggedResult(int button);
    // Whether "Play" may hand a saved file to the desktop: a known video or
    // picture type only (what the camera named it decides nothing else).
    static bool isPlayable(const QString& path);
    // Where a folder chooser starts: the user's Videos (or Pictures) folder
    // when it exists, the home folder otherwise; never the working folder.
    static QString mediaFolder(bool videos);

    void saved(const Item& item);
    void skipped(const Item& item);
    void failed(const Item& item, const QString& why);
    void cancelled() { m_cancelled = true; }

    int savedCount() const { return m_saved; }
    int skippedCount() const { return m_skipped + int(m_unmappable.size()); }
    int failedCount() const { return int(m_failures.size()); }
    bool wasCancelled() const { return m_cancelled; }
    const QStringList& failures() const { return m_failures; }   // "name: why"
    // The last video saved, to offer playing it.
    QString lastSavedVideo() const { return m_lastVideo; }

private:
    QList<Item> m_items;
    QStringList m_unmappable;
    QString m_folder;
    bool m_videos;
    bool m_replaceAll = false;
    int m_saved = 0;
    int m_skipped = 0;
    bool m_cancelled = false;
    QStringList m_failures;
    QString m_lastVideo;
};
