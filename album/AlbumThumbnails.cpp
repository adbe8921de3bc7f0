/*
 * Turns camera bytes into small images and keeps a bounded cache of them. Decoding touches no
 * shared state and needs no lock, while find, insert and size hold the mutex for the map and the
 * order list, which must contain the same keys. Eviction goes by insertion, so a lookup does not
 * prolong an entry's life.
 */
#include "AlbumThumbnails.h"
#include "CameraFiles.h"

#include <QBuffer>
#include <QImageReader>

QImage AlbumThumbnails::decode(const QByteArray& data, QSize tile)
{
    if (!CameraFiles::isDataValid(data))
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, "jpeg");
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QImage();
    // A picture announcing more than the limit is refused before decoding;
    // a large one is decoded straight to the tile's size.
    if (qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMiB) * 1024 * 1024)
        return QImage();
    const QSize scaled = size.scaled(tile, Qt::KeepAspectRatio);
    // A 640x480 picture is decoded at 128x96 for a 144x96 tile; one smaller than the tile is not
    // enlarged.
    if (scaled.width() < size.width())
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (image.width() > tile.width() || image.height() > tile.height())
        image = image.scaled(tile, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QString AlbumThumbnails::key(const QString& cameraMac, const CameraFileRecord& file)
{
    // The separator keeps neighbouring fields apart: "ab" and "c" give another key than "a" and
    // "bc".
    return QStringList{cameraMac, file.uri, file.size, file.time}.join(QChar(0x1f));
}

std::optional<QImage> AlbumThumbnails::find(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_images.constFind(key);
    if (it == m_images.constEnd())
        return std::nullopt;
    return *it;
}

void AlbumThumbnails::insert(const QString& key, const QImage& image)
{
    std::lock_guard lock(m_mutex);
    // A replaced image keeps its place; a second order entry would evict it too early.
    if (!m_images.contains(key))
        m_order.append(key);
    m_images.insert(key, image);
    while (m_order.size() > kMaxEntries)
        m_images.remove(m_order.takeFirst());
}

qsizetype AlbumThumbnails::size() const
{
    std::lock_guard lock(m_mutex);
    return m_images.size();
}
