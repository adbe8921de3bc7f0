// The album's buttons: select all, delete, save to a folder (with its
// progress window and a closing summary), and opening a photo.
#include "AlbumSave.h"
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "CameraFiles.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "SaveProgressWindow.h"
#include "SetButtonTitleColor.h"
#include "myFileViewController.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QStorageInfo>
#include <QUrl>

namespace {
// A null camera and one without an address both fall back to the configured default.
QString cameraAddress(const std::shared_ptr<NuvolanCamera>& camera)
{
    return camera && !camera->getIpAddress().isEmpty() ? camera->getIpAddress() : CameraConfig::defaultAddress();
}
}

// The button's own text is the state: while it reads SelectAll a click selects, otherwise it
// clears. An empty grid takes the clearing branch too, which puts the text back to SelectAll.
void KorvexAppDelegate::onBtnSelectAllClick(QObject*)
{
    QListView* view = m_ThumbViewer->collectionView();
    if (BtnSelectAll->text() == Localized("SelectAll") && !m_ThumbViewer->images().isEmpty()) {
        view->selectAll();
        BtnSelectAll->setText(Localized("ClearAll"));
    } else {
        view->clearSelection();
        BtnSelectAll->setText(Localized("SelectAll"));
    }
    SetButtonTitleColor(BtnSelectAll, TitleColor::orange());
}

// Deletes on the camera first and takes the files out of the stored list and the grid only once
// that succeeded, so a refusal leaves the album as it was.
void KorvexAppDelegate::onBtnDeleteClick(QObject*)
{
    // The records as the user saw them when clicking: a hand-off during the
    // alert or the command must not change what is deleted.
    const QList<QVariantMap> records = selectedAlbumRecords();
    if (records.isEmpty() || !m_CamAccess)
        return;
    // The kind is fixed here because the user's tab may differ by the time the alert and the
    // command are over.
    const bool videos = TabVideo->isChecked();
    AlertRequest alert;
    alert.message = Localized(videos ? "Album_DelVideo_M" : "Album_DelPhoto_M");
    alert.informative = QString();
    alert.buttons = {Localized("Cancel"), Localized("OK")};
    alert.cancelButton = 0;
    // The index follows the order of alert.buttons: 0 is Cancel and 1 is OK. Anything but OK ends
    // here.
    if (alertPresenter().runModal(alert).button != 1)
        return;
    // Tested again because the alert ran in between and the access object may have gone meanwhile.
    if (!m_CamAccess || !m_CamAccess->DeleteFiles(records))
        return;   // they stay listed and selected

    // Files are matched by URI, not by row, since a listing may have replaced the rows in the
    // meantime.
    QSet<QString> gone;
    for (const QVariantMap& r : records)
        gone.insert(r.value(QStringLiteral("URI")).toString());
    // Takes its list by value, so the caller's list changes only where the result is assigned
    // back.
    auto without = [&gone](QList<QVariantMap> list) {
        list.removeIf(
            [&gone](const QVariantMap& r) { return gone.contains(r.value(QStringLiteral("URI")).toString()); });
        return list;
    };
    bool empty = false;
    {
        // The list worker appends under the same lock. It is held just for the list edit and
        // released before the grid is touched.
        std::lock_guard guard(videos ? m_VideoListLock : m_PhotoListLock);
        QList<QVariantMap>& list = videos ? m_VideoList : m_PtotoList;
        list = without(list);
        empty = list.isEmpty();
    }
    m_ThumbViewer->collectionView()->clearSelection();
    // If the other tab is showing now, the grid holds the other kind and is left alone.
    if (TabVideo->isChecked() == videos)
        m_ThumbViewer->setImages(without(m_ThumbViewer->images()));
    BtnSelectAll->setText(Localized("SelectAll"));
    SetButtonTitleColor(BtnSelectAll, TitleColor::gray());
    if (empty && TabVideo->isChecked() == videos)
        showAlbumEmpty(videos);
}

// Copies the selected files one by one into a chosen folder, asking where a target needs it, and
// ends with a summary. The records and the kind are read before the copying starts; AlbumSave
// keeps the plan and the tallies, and the progress window supplies the cancel flag.
void KorvexAppDelegate::onSaveFileBtnClick(QObject*)
{
    const QList<QVariantMap> records = selectedAlbumRecords();
    if (records.isEmpty())
        return;
    const QString folder = alertPresenter().chooseFolder(
        QStringLiteral("Select save folder"), AlbumSave::mediaFolder(TabVideo->isChecked()), QStringLiteral("Select"));
    if (folder.isEmpty())
        return;
    AlbumSave save(records, folder, TabVideo->isChecked());
    // These names are not among save.items(), so the loop never meets them, but the summary adds
    // them to its total.
    for (const QString& name : save.unmappable())
        Log::write(QStringLiteral("onSaveFileBtnClick: %1 cannot be a file name, skipped").arg(name));

    // What the list says the files need, against what the folder has.
    const QStorageInfo storage(folder);
    // The test is passed over when the volume or its free space cannot be read. Otherwise a
    // selection of 700 MB with 512 MB free stops here, before any file is written.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && save.knownBytes() > storage.bytesAvailable()) {
        AlertRequest alert;
        alert.message = FormatText(Localized("Album_NoSpace_M %@ %@"),
                                   QStringList{SaveProgressWindow::bytesText(save.knownBytes()),
                                               SaveProgressWindow::bytesText(storage.bytesAvailable())});
        alert.informative = folder;
        alert.buttons = {Localized("OK")};
        alertPresenter().runModal(alert);
        return;
    }

    SaveProgressWindow progress(int(save.items().size()), save.knownBytes(), window.get());
    QStringList unconfirmed;
    // The flag is tested before each file, so a cancel raised between two files keeps the next one
    // from starting.
    for (int i = 0; i < save.items().size() && !progress.cancelRequested(); ++i) {
        const AlbumSave::Item& item = save.items()[i];
        progress.beginFile(i, item.name);
        AlbumSave::Step step = save.stepFor(item);
        if (step == AlbumSave::Step::Ask) {
            AlertRequest alert;
            alert.message = item.target;
            alert.informative = QStringLiteral("Replace the file?");
            alert.buttons = {QStringLiteral("Replace All"), QStringLiteral("No"), QStringLiteral("Replace")};
            alert.cancelButton = AlbumSave::No;
            const int button = alertPresenter().runModal(alert).button;
            Log::f("Result = %d", AlbumSave::loggedResult(button));
            // The answer is turned into a step again, so a refusal joins the skip branch below and
            // a replacement goes on to the copy.
            step = save.answer(button);
        }
        if (step == AlbumSave::Step::Skip) {
            save.skipped(item);
            // A skipped file still adds its listed size, so the bar moves past it.
            progress.endFile(item.size);
            continue;
        }
        QString error;
        // The callback, the flag and the window pointer all refer to the local progress object,
        // which lives until this function returns.
        const CameraFiles::SaveResult result = CameraFiles::save(
            item.uri, item.target,
            [&progress](qint64 received, qint64 total) { progress.fileProgress(received, total); },
            progress.cancelFlag(), &progress, &error, item.size);
        switch (result) {
        case CameraFiles::SaveResult::Saved:
            save.saved(item);
            break;
        case CameraFiles::SaveResult::SavedUnconfirmed:
            // There, but the camera gave no size to hold it against: said so.
            save.saved(item);
            unconfirmed << QStringLiteral("%1: %2").arg(item.name, error);
            break;
        case CameraFiles::SaveResult::Cancelled:
            save.cancelled();
            break;
        // Both are recorded with their error text, and the loop goes on with the next file.
        case CameraFiles::SaveResult::NoSpace:
        case CameraFiles::SaveResult::Failed:
            save.failed(item, error);
            break;
        }
        progress.endFile(item.size);
    }
    // Catches a cancel raised outside a transfer, for example while a replace question was open,
    // when no copy returned Cancelled.
    if (progress.cancelRequested())
        save.cancelled();
    // Hidden rather than closed, because closing goes through reject() and would raise the cancel
    // flag.
    progress.hide();

    // The summary, with the ways on from here.
    AlertRequest summary;
    summary.style = AlertRequest::Style::Informational;
    // The total covers names that could not be mapped: 9 items and 1 such name with 8 saved reads
    // as 8 and 10.
    summary.message = save.wasCancelled()
                          ? Localized("Album_SaveCancelled")
                          : FormatText(Localized("Album_SaveSummary %@ %@"),
                                       QStringList{QString::number(save.savedCount()),
                                                   QString::number(save.items().size() + save.unmappable().size())});
    QStringList details;
    if (save.skippedCount() || save.failedCount())
        details << FormatText(Localized("Album_SaveDetails %@ %@"),
                              QStringList{QString::number(save.skippedCount()), QString::number(save.failedCount())});
    details << save.failures() << unconfirmed;
    summary.informative = details.join(QLatin1Char('\n'));
    summary.buttons = {Localized("OK"), Localized("OpenFolder")};
    // Play is offered only if a video was saved. It is appended last, so OK and OpenFolder keep
    // indexes 0 and 1 and Play gets 2.
    const bool canPlay = !save.lastSavedVideo().isEmpty();
    if (canPlay)
        summary.buttons << Localized("Play");
    summary.cancelButton = 0;
    const int answer = alertPresenter().runModal(summary).button;
    if (answer == 1)
        alertPresenter().openUrl(QUrl::fromLocalFile(folder));
    else if (answer == 2 && canPlay)
        alertPresenter().openUrl(QUrl::fromLocalFile(save.lastSavedVideo()));
}

void KorvexAppDelegate::Playback(const QString&, const QString& uri)
{
    if (!TabPhoto->isChecked())
        return;   // videos are not opened
    // The photo is not downloaded here: its URL on the camera is handed to openUrl().
    const QUrl url = KorvexCameraAccess::cameraUrl(cameraAddress(videoCamera()), uri);
    if (!url.isValid()) {
        Log::write(QStringLiteral("Playback: no address for %1").arg(uri));
        return;
    }
    alertPresenter().openUrl(url);
}
