#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

struct CameraFileRecord;

// The album's thumbnails: decoding what the camera sends into a tile-sized
// picture, and keeping the pictures of files seen before, so that switching
// the tab or coming back to the album does not fetch them again.
class AlbumThumbnails {
public:
    // The picture area of an album tile; thumbnails are scaled into it.
    static constexpr QSize kTileSize{144, 96};
    // Decoding refuses pictures that would need more memory than this.
    static constexpr int kAllocationLimitMiB = 16;
    static constexpr qsizetype kMaxEntries = 4000;

    // A valid camera thumbnail (CameraFiles::isDataValid) decoded under the
    // allocation limit and scaled to fit the tile; a null image otherwise.
    static QImage decode(const QByteArray& data, QSize tile = kTileSize);

    // The cache key of a file of a camera: its MAC, URI, size and time, so a
    // file replaced under the same name is fetched anew.
    static QString key(const QString& cameraMac, const CameraFileRecord& file);

    std::optional<QImage> find(const QString& key) const;
    // The oldest entries go when the cache is full.
    void insert(const QString& key, const QImage& image);
    qsizetype size() const;

private:
    mutable std::mutex m_mutex;   // the two list workers and the main thread
    QHash<QString, QImage> m_images;
    QStringList m_order;   // insertion order, oldest first
};
