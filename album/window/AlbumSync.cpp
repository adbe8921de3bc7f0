// The album's "Sync to folder…": the folder (asked once, then remembered),
// the sync with its progress window, and the closing summary.
#include "AlbumSave.h"
#include "AlertPresenter.h"
#include "AutoSyncSettings.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "SaveProgressWindow.h"
#include "SavedPasswords.h"
#include "SyncEngine.h"
#include "SyncProgressWindow.h"
#include "SyncState.h"

#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QUrl>

namespace {
// A manual sync lists the camera's files, plans them against a folder, downloads them and verifies
// the result before the closing summary. The folder stored under this key links the code here:
// askSyncFolder writes it, a sync starts from it, and the check before a format reads it to learn
// where footage should already be. Switching the unattended sync on or off hangs off the summary's
// last button.
const QString kFolderKey = QStringLiteral("sync/folder");
// Files by day (the summary's check box), for every sync.
const QString kByDayKey = QStringLiteral("sync/byDay");

// One line per kind whose listing stopped short, with why.
QStringList listShortfallLines(const SyncEngine& engine)
{
    QStringList lines;
    for (const auto& [videos, shortListing] : engine.shortListings())
        lines << FormatText(Localized("Sync_ListIncomplete %@ %@"),
                            QStringList{QString::number(shortListing.listed), QString::number(shortListing.count)}) +
                     QStringLiteral(" (%1)").arg(shortListing.problem);
    return lines;
}

// The files of the card that are not in the folder, and why (ten at most).
QStringList notThereLines(const SyncVerification& v)
{
    // Missing files are added before unconfirmed ones, so they win the space when the list is cut.
    // Twelve problems give the first ten lines and then "…"; exactly ten are shown without it.
    QStringList lines;
    for (const SyncVerification::Missing& m : v.missing)
        lines << QStringLiteral("%1: %2").arg(m.name, m.reason);
    for (const QString& name : v.unconfirmed)
        lines << QStringLiteral("%1: %2").arg(name, Localized("Sync_SizeNotConfirmed"));
    if (lines.size() > 10)
        lines = lines.mid(0, 10) << QStringLiteral("…");
    return lines;
}

// The settings of this user (tests point QSettings' user scope elsewhere).
std::unique_ptr<QSettings> syncSettings()
{
    // Callers use the object for one read or write and drop it; its destructor writes pending
    // changes out, so no caller needs to call sync().
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
                                       QStringLiteral("telmaron-sync"));
}
}

QString KorvexAppDelegate::askSyncFolder(const QString& start)
{
    const QString folder =
        alertPresenter().chooseFolder(Localized("Sync_ChooseFolder"), start, Localized("Sync_Select"));
    // A chooser closed without a choice gives an empty path; the folder remembered before then
    // stays, and the caller gets the empty path.
    if (!folder.isEmpty())
        syncSettings()->setValue(kFolderKey, folder);
    return folder;
}

void KorvexAppDelegate::onSyncToFolderClick(QObject*)
{
    // The refusal comes before the scope guard exists, so a second call cannot clear the flag of
    // the sync still running. The flag stays set until the summary has been answered too.
    if (!m_CamAccess || m_syncUnderWay)
        return;
    m_syncUnderWay = true;
    const auto done = qScopeGuard([this] { m_syncUnderWay = false; });
    QString folder = syncSettings()->value(kFolderKey).toString();
    // A remembered folder that no longer exists, for example on a drive that was unplugged, is
    // asked for again.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = askSyncFolder(QDir(folder).exists() ? folder : AlbumSave::mediaFolder(true));
    if (folder.isEmpty())
        return;

    // The shared pointer keeps this camera record alive for the whole sync, even if the
    // controller's own is replaced or cleared meanwhile. With no camera the engine gets an empty
    // MAC address.
    const std::shared_ptr<NuvolanCamera> camera = videoCamera();
    SyncEngine::Options options;
    options.byDay = syncSettings()->value(kByDayKey, false).toBool();
    SyncEngine engine(folder, camera ? camera->getMACAddr() : QString(), options);
    SyncProgressWindow progress(window.get());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    // The lists go through the command gate one page at a time beside the
    // list workers; the downloads use a transport of their own.
    const SyncEngine::Listing listing = engine.list(*m_CamAccess, progress.cancelFlag());
    AlertRequest summary;
    summary.style = AlertRequest::Style::Informational;
    summary.informative = QDir::toNativeSeparators(folder);
    // Without an answer there is nothing to plan or verify, so this case ends with a plain OK
    // alert.
    if (listing == SyncEngine::Listing::NoAnswer) {
        progress.hide();
        summary.message = Localized("Sync_NoAnswer");
        summary.buttons = {Localized("OK")};
        alertPresenter().runModal(summary);
        return;
    }
    if (listing == SyncEngine::Listing::Ok || listing == SyncEngine::Listing::Incomplete) {
        // What was listed is synced; an incomplete list is said below.
        engine.plan();
        engine.run(
            [this, &progress](const SyncEngine::Progress& p) {
                // Quitting (also asked during a transfer, and so put off
                // until the sync returns): stop with the .part kept.
                if (m_ExitApp || m_terminateDeferred)
                    progress.cancel();
                progress.update(p);
            },
            progress.cancelFlag(), &progress);
    }
    progress.hide();
    // With a quit pending there is no summary: an alert waiting for its answer would put the
    // termination off further.
    if (m_ExitApp || m_terminateDeferred)
        return;

    QStringList details = listShortfallLines(engine);
    // A cancel can come during the listing or during the transfer. Either way the folder is not
    // verified, and the summary makes no claim about what is in it.
    if (listing == SyncEngine::Listing::Cancelled || engine.cancelled()) {
        summary.message = Localized("Sync_Cancelled");
    } else {
        // The numbers are copied, already there, and not copied. With 7 done, 3 present, 2 synced
        // before, 1 failed and 2 not tried, they read 7, 5 and 3.
        summary.message = FormatText(
            Localized("Sync_Summary %@ %@ %@"),
            QStringList{
                QString::number(engine.count(SyncItem::Outcome::Done)),
                QString::number(engine.count(SyncItem::Action::Present) + engine.count(SyncItem::Action::SyncedBefore)),
                QString::number(engine.count(SyncItem::Outcome::Failed) + engine.count(SyncItem::Outcome::NotTried))});
        // The card's list held against the folder: "all there" only when it is.
        const SyncVerification v = engine.verify();
        const QString shown = QDir::toNativeSeparators(folder);
        // If verify() neither confirms everything nor names a file, no verdict line is added.
        if (v.allOnDisk()) {
            details << FormatText(Localized("Sync_AllThere %@ %@"), QStringList{QString::number(v.files), shown});
        } else if (!v.missing.isEmpty() || !v.unconfirmed.isEmpty()) {
            details << FormatText(
                Localized("Sync_NotAllThere %@ %@ %@"),
                QStringList{QString::number(v.missing.size() + v.unconfirmed.size()), QString::number(v.files), shown});
            details << notThereLines(v);
        }
    }
    // A state file moved aside is said as such; any other trouble with it as it is.
    if (!engine.stateNotice().isEmpty())
        details << engine.stateNotice();
    else if (!engine.stateError().isEmpty())
        details << engine.stateError();
    details.prepend(QDir::toNativeSeparators(folder));
    summary.informative = details.join(QLatin1Char('\n'));
    // The answer comes back as an index into this list, so the order must match the tests on it
    // below. The unattended sync's button is appended last, as index 3, and only when the network
    // name is known and its settings loaded.
    summary.buttons = {Localized("OK"), Localized("OpenFolder"), Localized("Sync_ChangeFolder")};
    // This camera and this folder for the unattended sync: on, or off again.
    const QString ssid = camera ? camera->getWifiId() : QString();
    AutoSyncSettings autoSync;
    const bool autoSyncKnown = !ssid.isEmpty() && autoSync.load();
    if (autoSyncKnown) {
        // Comparing QDir objects rather than strings keeps a trailing slash from making the same
        // folder look different. An entry for another folder still offers turning on.
        const std::optional<AutoSyncCamera> entry = autoSync.find(ssid);
        summary.buttons << (entry && QDir(entry->folder) == QDir(folder) ? Localized("AutoSync_TurnOff")
                                                                         : Localized("AutoSync_TurnOn"));
    }
    summary.cancelButton = 0;
    summary.checkBox = Localized("Sync_ByDay");
    summary.checkBoxChecked = options.byDay;
    Log::write(QStringLiteral("sync: %1").arg(summary.message));
    const AlertResponse response = alertPresenter().runModal(summary);
    // The check box is saved whichever button was pressed, and before the buttons are acted on,
    // because toggleAutoSync reads this setting back. The sync just finished used the old value.
    if (response.checked)
        syncSettings()->setValue(kByDayKey, *response.checked);
    const int answer = response.button;
    if (answer == 1)
        alertPresenter().openUrl(QUrl::fromLocalFile(folder));
    else if (answer == 2)
        askSyncFolder(folder);
    else if (answer == 3 && autoSyncKnown)
        toggleAutoSync(ssid, folder);
}

void KorvexAppDelegate::toggleAutoSync(const QString& ssid, const QString& folder)
{
    // The settings are loaded afresh and tested in the same way as for the button's label, so the
    // action matches what was offered.
    AutoSyncSettings settings;
    if (!settings.load())
        return;
    const std::optional<AutoSyncCamera> entry = settings.find(ssid);
    AlertRequest note;
    note.style = AlertRequest::Style::Informational;
    if (entry && QDir(entry->folder) == QDir(folder)) {
        settings.remove(ssid);
        note.message = FormatText(Localized("AutoSync_Off %@"), ssid);
    } else {
        // Unattended, nobody can type it: only a saved password will do.
        const std::optional<QString> saved = SavedPasswords(SavedPasswords::defaultFolder()).readPassword(ssid);
        if (!saved || saved->isEmpty()) {
            // Returning here leaves the stored settings untouched, since nothing has been set or
            // saved yet.
            alertPresenter().showOK(Localized("AutoSync_NoPassword"));
            return;
        }
        AutoSyncCamera camera;
        camera.ssid = ssid;
        // An absolute path does not depend on the working directory of whoever reads it later.
        camera.folder = QDir(folder).absolutePath();
        camera.byDay = syncSettings()->value(kByDayKey, false).toBool();
        settings.set(camera);
        note.message = FormatText(Localized("AutoSync_On %@"), ssid);
    }
    QString error;
    // The change counts only once it is saved; on failure the user sees the error instead of the
    // on or off note.
    if (!settings.save(&error)) {
        alertPresenter().showOK(error);
        return;
    }
    Log::write(QStringLiteral("autosync: %1").arg(note.message));
    note.buttons = {Localized("OK")};
    alertPresenter().runModal(note);
}

// True lets the format go ahead, false calls it off. The card is listed and compared with the sync
// folder, but nothing is downloaded here; where no comparison is possible, the answer is true.
bool KorvexAppDelegate::formatKeepsUnsyncedFootage()
{
    const QString folder = syncSettings()->value(kFolderKey).toString();
    const std::shared_ptr<NuvolanCamera> camera = videoCamera();
    const QString mac = camera ? camera->getMACAddr() : QString();
    if (!m_CamAccess || folder.isEmpty() || mac.isEmpty() || !QDir(folder).exists())
        return true;
    SyncState state;
    if (!state.load(folder) || !state.knowsCamera(mac))
        return true;   // this camera was never synced there

    SyncEngine engine(folder, mac, {});
    SyncProgressWindow progress(window.get());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.listing();
    progress.show();
    const SyncEngine::Listing listing = engine.list(*m_CamAccess, progress.cancelFlag());
    progress.hide();
    // A cancelled check leaves it unknown what the format would erase, so the format is called off
    // as well.
    if (listing == SyncEngine::Listing::Cancelled || m_ExitApp || m_terminateDeferred)
        return false;
    if (listing == SyncEngine::Listing::NoAnswer)
        return true;   // the format itself will not be answered either
    engine.plan();
    const SyncVerification v = engine.verify();
    if (v.allOnDisk())
        return true;

    AlertRequest alert;
    alert.message =
        FormatText(Localized("Format_NotSynced %@ %@ %@"),
                   QStringList{QString::number(v.missing.size() + v.unconfirmed.size()),
                               SaveProgressWindow::bytesText(v.bytesMissing), QDir::toNativeSeparators(folder)});
    // A listing that stopped short is explained first, then the files concerned.
    alert.informative = (listShortfallLines(engine) + notThereLines(v)).join(QLatin1Char('\n'));
    alert.buttons = {Localized("Format_SyncFirst"), Localized("Format_Anyway"), Localized("Cancel")};
    alert.cancelButton = 2;
    Log::f("Format: %d files of the card are not in the sync folder", int(v.missing.size() + v.unconfirmed.size()));
    const int answer = alertPresenter().runModal(alert).button;
    // Choosing to sync first still returns false, even if that sync copies everything: the format
    // has to be asked for again.
    if (answer == 0) {
        onSyncToFolderClick(nullptr);
        return false;
    }
    return answer == 1;
}
