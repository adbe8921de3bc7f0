// The album's "Sync to folder…": the folder (asked once, then remembered),
// the sync with its progress window, and the closing summary.
#include "AlertPresenter.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "SyncEngine.h"
#include "SyncProgressWindow.h"
#include "TextFormat.h"

#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QUrl>

namespace {
const QString kFolderKey = QStringLiteral("sync/folder");

// The settings of this user (tests point QSettings' user scope elsewhere).
std::unique_ptr<QSettings> syncSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
                                       QStringLiteral("telmaron-sync"));
}
}

QString KorvexAppDelegate::askSyncFolder(const QString& start)
{
    const QString folder =
        alertPresenter().chooseFolder(Localized("Sync_ChooseFolder"), start, Localized("Sync_Select"));
    // A cancelled chooser returns an empty path, and the folder remembered before is then kept.
    if (!folder.isEmpty())
        syncSettings()->setValue(kFolderKey, folder);
    return folder;
}

void KorvexAppDelegate::onSyncToFolderClick(QObject*)
{
    if (!m_CamAccess || m_syncUnderWay)
        return;
    // Set before the first dialog, since dialogs keep handling events and a second click could
    // otherwise start another sync. The scope guard clears it on every return below, so it also
    // covers the summary and its folder chooser.
    m_syncUnderWay = true;
    const auto done = qScopeGuard([this] { m_syncUnderWay = false; });
    QString folder = syncSettings()->value(kFolderKey).toString();
    // A remembered folder that is gone, such as one on an unplugged drive, leads to a new
    // question, with the old path as the starting point.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = askSyncFolder(folder);
    if (folder.isEmpty())
        return;

    const std::shared_ptr<NuvolanCamera> camera = videoCamera();
    SyncEngine engine(folder, camera ? camera->getMACAddr() : QString(), {});
    SyncProgressWindow progress(window.get());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    // The lists go through the command gate one page at a time beside the
    // list workers; the downloads use a transport of their own.
    const SyncEngine::Listing listing = engine.list(*m_CamAccess, progress.cancelFlag());
    AlertRequest summary;
    summary.style = AlertRequest::Style::Informational;
    summary.informative = QDir::toNativeSeparators(folder);
    if (listing == SyncEngine::Listing::NoAnswer) {
        progress.hide();
        summary.message = Localized("Sync_NoAnswer");
        summary.buttons = {Localized("OK")};
        alertPresenter().runModal(summary);
        return;
    }
    // A cancelled listing skips planning and transfer but still goes on to the summary, which
    // reports the cancel.
    if (listing == SyncEngine::Listing::Ok) {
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
    // No summary when the application is quitting, since a modal alert would hold up the exit.
    if (m_ExitApp || m_terminateDeferred)
        return;

    QStringList details;
    for (const SyncItem& i : engine.items())
        if (i.outcome == SyncItem::Outcome::Failed || i.outcome == SyncItem::Outcome::NotTried)
            details << QStringLiteral("%1: %2").arg(i.file.name,
                                                    i.error.isEmpty() ? Localized("Sync_NotTried") : i.error);
    // With 13 failed items the list shows the first 10 and an ellipsis. The state error is added
    // after this cut, so it is always shown.
    if (details.size() > 10)
        details = details.mid(0, 10) << QStringLiteral("…");
    if (!engine.stateError().isEmpty())
        details << engine.stateError();
    if (listing == SyncEngine::Listing::Cancelled || engine.cancelled()) {
        summary.message = Localized("Sync_Cancelled");
    } else {
        // The placeholders take, in order, files transferred, files already there and files not
        // obtained. With 5 done, 2 present, 1 synced before, 1 failed and 0 not tried they read 5,
        // 3 and 1.
        summary.message = FormatText(
            Localized("Sync_Summary %@ %@ %@"),
            QStringList{
                QString::number(engine.count(SyncItem::Outcome::Done)),
                QString::number(engine.count(SyncItem::Action::Present) + engine.count(SyncItem::Action::SyncedBefore)),
                QString::number(engine.count(SyncItem::Outcome::Failed) + engine.count(SyncItem::Outcome::NotTried))});
    }
    details.prepend(QDir::toNativeSeparators(folder));
    // Replaces the folder-only text set earlier, which serves the alert for a camera that gave no
    // answer.
    summary.informative = details.join(QLatin1Char('\n'));
    summary.buttons = {Localized("OK"), Localized("OpenFolder"), Localized("Sync_ChangeFolder")};
    summary.cancelButton = 0;
    Log::write(QStringLiteral("sync: %1").arg(summary.message));
    // The answer is an index into the buttons above, so their order and the tests below must
    // change together. Changing the folder only stores it for the next sync; nothing is
    // transferred now.
    const int answer = alertPresenter().runModal(summary).button;
    if (answer == 1)
        alertPresenter().openUrl(QUrl::fromLocalFile(folder));
    else if (answer == 2)
        askSyncFolder(folder);
}
