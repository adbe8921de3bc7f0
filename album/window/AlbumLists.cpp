// The album's list workers: a pass lists one kind of file page by page with
// thumbnails and hands the growing list to the grid; the three wake rules
// (opening the album, choosing a tab, the file poll).
#include "AlbumThumbnails.h"
#include "CameraConfig.h"
#include "CameraFiles.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "NuvolanCamera.h"
#include "SetButtonTitleColor.h"
#include "myFileViewController.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>

namespace {
// Stored as the icon in place of an image when a file has no usable thumbnail.
const QString kPlaceholder = QStringLiteral("loading.png");

// Index into the arrays kept per kind, m_thumbCancel and m_albumChoice.
int kindIndex(bool videos) { return videos ? 0 : 1; }
}

void KorvexAppDelegate::updateVideoList() { listPass(true); }

void KorvexAppDelegate::updatePhotoList() { listPass(false); }

// Lists one kind of file from the camera, adds a thumbnail to each record and hands the list so
// far to the grid after each page. Widgets are touched only inside postWindowWork(); the stored
// list is shared with the window code and guarded by the lock of its kind.
void KorvexAppDelegate::listPass(bool videos)
{
    const int kind = kindIndex(videos);
    const char* const worker = videos ? "VideoListUpdateThread" : "PhotoListUpdateThread";
    std::mutex& lock = videos ? m_VideoListLock : m_PhotoListLock;
    QList<QVariantMap>& list = videos ? m_VideoList : m_PtotoList;
    if (!m_thumbnails)
        return;

    // Runs again from the start when the kind's tab was chosen anew while the
    // pass ran (switched away and back: the wake that asked is absorbed).
    for (;;) {
        // Read before the cancel flag is cleared. If the tab is chosen between the two lines, the
        // clear may wipe that cancel, but the changed number still makes wanted() false.
        const quint64 choice = m_albumChoice[kind].load();
        m_thumbCancel[kind] = false;
        // True while the app runs, this kind's tab is the current one and it has not been chosen
        // again since the round began.
        auto wanted = [&] {
            return !m_ExitApp && m_albumVideoTab.load() == videos && m_albumChoice[kind].load() == choice;
        };
        postWindowWork([this, videos] {
            if (TabVideo->isChecked() != videos)
                return;
            // What the user had selected and where the grid stood come back
            // as the new listing brings those files.
            for (const QVariantMap& r : selectedAlbumRecords())
                m_albumKeptSelection.insert(r.value(QStringLiteral("URI")).toString());
            // The larger value wins, so a restart while the grid is still short does not lose the
            // position remembered earlier.
            m_albumKeptScroll = qMax(m_albumKeptScroll, m_ThumbViewer->collectionView()->verticalScrollBar()->value());
            m_ThumbViewer->setImages({});
            AlbumListNotice->hide();
            if (currentPage() == 2)
                ShowIndicator(Localized("Loading2"), true);
        });
        {
            std::lock_guard guard(lock);
            list.clear();
        }
        if (!m_CamAccess)
            return;
        const auto camera = videoCamera();
        const QString address =
            camera && !camera->getIpAddress().isEmpty() ? camera->getIpAddress() : CameraConfig::defaultAddress();
        // Goes into the thumbnail key along with the file, so the cache can tell one camera's
        // files from another's.
        const QString mac = camera ? camera->getMACAddr() : QString();

        // The callback runs once per page; returning false asks the listing to stop, true to go
        // on.
        const CameraFileListing listing =
            CameraFiles::list(*m_CamAccess, videos, [&](const QList<CameraFileRecord>& page) {
                for (const CameraFileRecord& file : page) {
                    // Tested before each file, not just each page, because every thumbnail may
                    // need a fetch from the camera.
                    if (!wanted())
                        return false;
                    Log::write(QStringLiteral("%1 Get Http file: %2").arg(QLatin1String(worker), file.name));
                    const QString key = AlbumThumbnails::key(mac, file);
                    QImage image;
                    // A cached thumbnail spares the fetch, which makes a second listing of the
                    // same files much quicker.
                    if (const std::optional<QImage> cached = m_thumbnails->find(key)) {
                        image = *cached;
                    } else {
                        const std::optional<QByteArray> data =
                            CameraFiles::fetchThumbnail(address, file.thumbnail, &m_thumbCancel[kind]);
                        Log::f("Get file: %s, data size %ld", qUtf8Printable(file.thumbnail),
                               long(data ? data->size() : 0));
                        if (data)
                            image = AlbumThumbnails::decode(*data);
                        // A fetch cut short by a switch or quit is not remembered.
                        if (data && !image.isNull())
                            m_thumbnails->insert(key, image);
                    }
                    QVariantMap record{{QStringLiteral("name"), file.name},
                                       {QStringLiteral("URI"), file.uri},
                                       {QStringLiteral("Size"), file.size},
                                       {QStringLiteral("Time"), file.time}};
                    record.insert(QStringLiteral("icon"), image.isNull() ? QVariant(kPlaceholder) : QVariant(image));
                    // Taken only for the append. The fetch above runs without the lock, so the
                    // window is not held up by the network.
                    std::lock_guard guard(lock);
                    list.append(record);
                }
                if (!wanted())
                    return false;
                // The posted work runs later, while this worker may already be appending again, so
                // it gets a copy of its own. Each copy holds the whole list so far: with pages of
                // 20 files the grid gets 20, then 40, then 60.
                QList<QVariantMap> copy;
                {
                    std::lock_guard guard(lock);
                    copy = list;
                }
                postWindowWork([this, videos, choice, copy] { albumHandOff(videos, choice, copy); });
                return true;
            });
        // A listing that was stopped by a tab change or by quitting is cut short on purpose and
        // gets no notice.
        if (listing.any && !listing.complete && !listing.stopped && wanted()) {
            // The grid holds only what came: say so rather than pass it off as the card.
            Log::write(
                QStringLiteral("%1: %2").arg(QLatin1String(worker), CameraFiles::incompleteText(listing, videos)));
            postWindowWork([this, videos, listed = listing.listed, count = listing.count] {
                showAlbumListIncomplete(videos, listed, count);
            });
        }
        if (!listing.any) {
            Log::f("%s no files", worker);
            postWindowWork([this, videos] { showAlbumEmpty(videos); });
        } else if (wanted()) {
            // Every page may have been empty: say so rather than spin.
            postWindowWork([this, videos] {
                if (TabVideo->isChecked() != videos)
                    return;
                // Read when the window gets to this work, not when it was posted, so it reflects
                // deletions made in between.
                bool empty = false;
                {
                    std::lock_guard guard(videos ? m_VideoListLock : m_PhotoListLock);
                    empty = (videos ? m_VideoList : m_PtotoList).isEmpty();
                }
                if (empty && currentPage() == 2) {
                    ShowIndicator(QString(), false);
                    ScanningText->setText(Localized("Album_NoFile_M"));
                    ScanningText->show();
                }
            });
        }
        // Goes round again only if this tab is current and its number has moved. If the round
        // began at 3 and the user went to the other tab and back, the number is 4 and the listing
        // starts over.
        if (m_ExitApp || m_albumVideoTab.load() != videos || m_albumChoice[kind].load() == choice)
            return;
        Log::f("%s: the tab was chosen again, listing from the start", worker);
    }
}

// Replaces the grid's rows with the longer list and puts selection and scroll position back, so
// that a growing listing does not disturb the user.
void KorvexAppDelegate::albumHandOff(bool videos, quint64 choice, const QList<QVariantMap>& list)
{
    // A hand-off of the other kind, or of a listing that was started over.
    if (TabVideo->isChecked() != videos || m_albumChoice[kindIndex(videos)].load() != choice)
        return;
    QListView* view = m_ThumbViewer->collectionView();
    // Collected before setImages() replaces the rows, and by URI, because row numbers may stand
    // for other files afterwards.
    QSet<QString> selected;
    for (const QVariantMap& r : selectedAlbumRecords())
        selected.insert(r.value(QStringLiteral("URI")).toString());
    // The scroll bar clamps what it is given. With 900 remembered and a maximum of 300 so far, the
    // grid goes to 300 and 900 is kept for a later page.
    const int scroll = qMax(view->verticalScrollBar()->value(), m_albumKeptScroll);
    m_ThumbViewer->setImages(list);
    // The selection before the listing began is given back once per file.
    const QList<QVariantMap> shown = m_ThumbViewer->images();
    // Gathered first and applied in one call, so the selection changes once and not row by row.
    QItemSelection keep;
    for (int row = 0; row < shown.size(); ++row) {
        const QString uri = shown[row].value(QStringLiteral("URI")).toString();
        if (selected.contains(uri) || m_albumKeptSelection.remove(uri))
            keep.select(view->model()->index(row, 0), view->model()->index(row, 0));
    }
    view->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    view->verticalScrollBar()->setValue(scroll);
    if (view->verticalScrollBar()->maximum() >= m_albumKeptScroll)
        m_albumKeptScroll = 0;   // reached
    if (currentPage() == 2)
        ShowIndicator(QString(), false);
}

// Does nothing when the user has moved to the other tab or another page, since the work may run
// long after it was posted.
void KorvexAppDelegate::showAlbumEmpty(bool videos)
{
    if (TabVideo->isChecked() != videos || currentPage() != 2)
        return;
    ShowIndicator(QString(), false);
    ScanningText->setText(Localized("Album_NoFile_M"));
    ScanningText->show();
}

void KorvexAppDelegate::showAlbumListIncomplete(bool videos, long listed, long count)
{
    if (TabVideo->isChecked() != videos)
        return;
    const QString text = FormatText(Localized("Album_ListIncomplete %@ %@"),
                                    QStringList{QString::number(listed), QString::number(count)});
    AlbumListNotice->setText(text);
    AlbumListNotice->setAccessibleName(text);
    AlbumListNotice->show();
    // Brings the notice in front of its sibling widgets; it stays until the next pass for the
    // shown tab hides it.
    AlbumListNotice->raise();
}

void KorvexAppDelegate::onAlbumTypeSelected(QAbstractButton* sender)
{
    // Any sender other than TabPhoto, null included, chooses videos.
    const bool videos = sender != TabPhoto;
    QPushButton* chosen = videos ? TabVideo : TabPhoto;
    QPushButton* other = videos ? TabPhoto : TabVideo;
    chosen->setChecked(true);
    SetButtonTitleColor(chosen, TitleColor::orange());
    other->setChecked(false);
    SetButtonTitleColor(other, TitleColor::gray());

    // A pass under way ends at its next test, its thumbnail fetch at once;
    // this kind lists again from the start.
    m_albumVideoTab = videos;
    // Counts up even when the tab was already chosen, so clicking it again starts a new listing.
    // Tab and number change before the fetches are cancelled and the workers woken, so a worker
    // that reacts finds the new values.
    ++m_albumChoice[kindIndex(videos)];
    cancelAlbumTransfers();
    (videos ? m_GetVideoList : m_GetPhotoList) = true;
    // The request flag is set first, so the woken worker finds it.
    m_workers.wake();

    m_ThumbViewer->collectionView()->clearSelection();
    // A choice of tab starts afresh: nothing remembered from an earlier listing is given back to
    // the new one.
    m_albumKeptSelection.clear();
    m_albumKeptScroll = 0;
    BtnSelectAll->setText(Localized("SelectAll"));
    SetButtonTitleColor(BtnSelectAll, TitleColor::gray());
}

// Arms a single shot of 5 seconds after dropping any pending one, so no more than one timer waits.
// The next is armed when the camera's answer or failure is in, which keeps polls from overlapping.
void KorvexAppDelegate::scheduleFilePoll()
{
    RunLoopTimer::invalidateAndClear(checkFileTimer);
    checkFileTimer = RunLoopTimer::schedule(
        5.0, false, RunLoopTimer::CommonModes, [this](RunLoopTimer* t) { checkFiles(t); }, {}, this);
}

void KorvexAppDelegate::checkFiles(RunLoopTimer*)
{
    RunLoopTimer::invalidateAndClear(checkFileTimer);
    // Returns without arming the timer again, so polling ends here until scheduleFilePoll() is
    // next called.
    if (currentPage() != 2 || !m_CamAccess)
        return;
    // The answer may come after this object is gone; the guarded pointer is then null and both
    // callbacks do nothing.
    QPointer<KorvexAppDelegate> self(this);
    m_CamAccess->GetFileNumbers(
        videoCamera(),
        [self](long videos, long photos, bool changed) {
            if (!self || self->m_ExitApp)
                return;
            if (self->TabVideo->isChecked()) {
                std::lock_guard guard(self->m_VideoListLock);
                // A new listing needs both a reported change and a differing count: 12 files held
                // and 13 reported with changed set asks for one. The lock is needed because the
                // worker may be appending.
                if (self->m_VideoList.size() != videos && changed)
                    self->m_GetVideoList = true;
            } else {
                std::lock_guard guard(self->m_PhotoListLock);
                if (self->m_PtotoList.size() != photos && changed)
                    self->m_GetPhotoList = true;
            }
            self->m_workers.wake();
            self->scheduleFilePoll();
        },
        [self] {
            // A failed query arms the timer too, so one lost answer does not end the polling.
            if (self && !self->m_ExitApp)
                self->scheduleFilePoll();
        });
}

// Raises the flags of both kinds, as a fetch of either may be running. listPass() lowers its own
// at the start of each round.
void KorvexAppDelegate::cancelAlbumTransfers()
{
    m_thumbCancel[0] = true;
    m_thumbCancel[1] = true;
}

// Returns copies of the selected records in grid order, so callers can keep them while the grid
// changes.
QList<QVariantMap> KorvexAppDelegate::selectedAlbumRecords() const
{
    const QList<QVariantMap> shown = m_ThumbViewer->images();
    QList<int> rows;
    for (const QModelIndex& i : m_ThumbViewer->collectionView()->selectionModel()->selectedIndexes())
        rows.append(i.row());
    // The selection may come in any order, and std::unique removes only neighbouring duplicates,
    // so sorting comes first: 7, 2, 2 becomes 2, 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<QVariantMap> out;
    for (int row : rows)
        if (row >= 0 && row < shown.size())
            out.append(shown[row]);
    return out;
}
