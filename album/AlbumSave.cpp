/*
 * Holds the decisions and the tally of one save, without copying files itself. The constructor
 * turns the records into items with a target path and sets unusable names aside. For each item the
 * caller asks stepFor, passes the user's choice to answer when the step is Ask, and reports the
 * outcome through saved, skipped or failed. A "Replace All" is remembered in m_replaceAll and
 * changes what stepFor returns for later items.
 */
#include "AlbumSave.h"
#include "KorvexCameraAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

AlbumSave::AlbumSave(const QList<QVariantMap>& records, const QString& folder, bool videos)
    : m_folder(folder), m_videos(videos)
{
    const QDir dir(folder);
    for (const QVariantMap& r : records) {
        const QString name = r.value(QStringLiteral("name")).toString();
        const QString local = KorvexCameraAccess::localFileName(name);
        // Only a name that is its own file name: nothing that reads as a
        // path, and nothing that maps two camera names to one file.
        if (local.isEmpty() || local != name) {
            m_unmappable.append(name);
            continue;
        }
        bool ok = false;
        const qint64 size = r.value(QStringLiteral("Size")).toString().toLongLong(&ok);
        // A size that is missing or not a number becomes -1, so it stays distinct from a real size
        // of 0.
        m_items.append({name, r.value(QStringLiteral("URI")).toString(), dir.filePath(local), ok ? size : -1});
    }
}

qint64 AlbumSave::knownBytes() const
{
    qint64 total = 0;
    // Sizes of 500, -1 and 700 add up to 1200, so the total is a lower bound when some are
    // unknown.
    for (const Item& i : m_items)
        total += qMax<qint64>(0, i.size);
    return total;
}

bool AlbumSave::targetExists(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one, hence the separate link test.
    return info.isSymLink() || info.exists();
}

AlbumSave::Step AlbumSave::stepFor(const Item& item) const
{
    return targetExists(item.target) && !m_replaceAll ? Step::Ask : Step::Save;
}

AlbumSave::Step AlbumSave::answer(int button)
{
    switch (button) {
    case ReplaceAll:
        m_replaceAll = true;
        return Step::Save;
    case Replace:
        return Step::Save;
    // No and unexpected button numbers both land here, so an unclear answer does not overwrite a
    // file.
    default:
        return Step::Skip;
    }
}

int AlbumSave::loggedResult(int button)
{
    switch (button) {
    case ReplaceAll:
        return 1;
    case Replace:
        return -1;
    default:
        return 0;
    }
}

void AlbumSave::saved(const Item& item)
{
    ++m_saved;
    if (m_videos && isPlayable(item.target))
        m_lastVideo = item.target;
}

void AlbumSave::skipped(const Item&) { ++m_skipped; }

void AlbumSave::failed(const Item& item, const QString& why)
{
    m_failures.append(item.name + QStringLiteral(": ") + why);
}

bool AlbumSave::isPlayable(const QString& path)
{
    static const QStringList kTypes = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                       QStringLiteral("3gp"), QStringLiteral("avi"), QStringLiteral("mkv"),
                                       QStringLiteral("mts"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("png")};
    return kTypes.contains(QFileInfo(path).suffix().toLower());
}

QString AlbumSave::mediaFolder(bool videos)
{
    const QString folder =
        QStandardPaths::writableLocation(videos ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation);
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}
