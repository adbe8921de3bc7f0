// The quad view's "Sync all…": the folder (asked once, then remembered),
// every enrolled camera synced into a folder of its own beside the tiles,
// one progress window, and the summary per camera.
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "MultiSync.h"
#include "MultiSyncProgressWindow.h"
#include "NuvolanCamera.h"

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

namespace {
// Written when a folder is chosen, before a sync or from the summary, and read again at the start
// of the next sync and for the summary's text.
const QString kQuadSyncFolderKey = QStringLiteral("quad/syncFolder");
const QString kQuadByDayKey = QStringLiteral("sync/byDay");
// How often the progress window follows the cameras.
constexpr double kSyncAllTickSeconds = 0.25;

// Each call opens the same per-user store afresh. The temporary lives to the end of the caller's
// statement, and its destructor writes out a pending setValue, so no caller holds settings open.
std::unique_ptr<QSettings> quadSyncSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
                                       QStringLiteral("telmaron-sync"));
}

// One camera's lines of the summary: what arrived and what did not.
QStringList quadSummaryLines(const MultiSync::CameraResult& r)
{
    // A camera that never started gets this single line, since it has no counts or verification
    // worth printing.
    if (!r.ran && r.gone)
        return {FormatText(Localized("Quad_SyncCameraNoAnswer %@"), r.name)};
    QString line = FormatText(Localized("Quad_SyncCamera %@ %@ %@"),
                              {r.name, QString::number(r.fetched()), QString::number(r.alreadyThere())});
    const SyncVerification& v = r.verification;
    QStringList lines;
    // A complete camera is told in one line and returns here. Everything below is for a camera
    // that came up short.
    if (r.allOnDisk()) {
        lines << line + QStringLiteral("; ") + FormatText(Localized("Quad_SyncCameraAll %@"), QString::number(v.files));
        return lines;
    }
    if (r.gone)
        line += QStringLiteral("; ") + Localized("Quad_SyncCameraGone");
    lines << line;
    // The figure covers both lists, while only the missing files are named below. With 7 missing
    // and 2 unconfirmed out of 40 files, the line is given 9 and 40.
    const int missing = int(v.missing.size() + v.unconfirmed.size());
    if (missing > 0)
        lines << QStringLiteral("  ") + FormatText(Localized("Quad_SyncCameraMissing %@ %@"),
                                                   {QString::number(missing), QString::number(v.files)});
    int shown = 0;
    for (const SyncVerification::Missing& m : v.missing) {
        // Five names are printed at most. A sixth entry prints the ellipsis and ends the loop, so
        // exactly five missing files show no ellipsis.
        if (++shown > 5) {
            lines << QStringLiteral("  …");
            break;
        }
        lines << QStringLiteral("  %1: %2").arg(m.name, m.reason);
    }
    for (const QString& problem : r.listProblems)
        lines << QStringLiteral("  ") + problem;
    // At most one state line is added; the notice wins when both are set.
    if (!r.stateNotice.isEmpty())
        lines << QStringLiteral("  ") + r.stateNotice;
    else if (!r.stateError.isEmpty())
        lines << QStringLiteral("  ") + r.stateError;
    return lines;
}
}

// Lays out the whole row and not just its own button, so the photo and record buttons must already
// exist to be placed. The bar must also have its final width, as the positions are computed once,
// here.
void KorvexAppDelegate::makeQuadSyncAllButton(QWidget* bar)
{
    BtnQuadSyncAll = new QPushButton(bar);
    BtnQuadSyncAll->setObjectName(QStringLiteral("BtnQuadSyncAll"));
    BtnQuadSyncAll->setFocusPolicy(Qt::StrongFocus);
    BtnQuadSyncAll->setText(Localized("Quad_SyncAll"));
    BtnQuadSyncAll->setAccessibleName(BtnQuadSyncAll->text());
    QObject::connect(BtnQuadSyncAll, &QPushButton::clicked, this, [this] { onQuadSyncAll(); });
    // The bar's buttons side by side in their keyboard order, this one last.
    QList<QPushButton*> row{BtnQuadPhotoAll, BtnQuadRecordAll, BtnQuadSyncAll};
    // A button that was not made leaves no gap. The new button is always in the row, so the
    // division below has a divisor of at least 1.
    row.removeAll(nullptr);
    const int gap = 8;
    const int margin = 16;
    // For a bar 400 wide with three buttons: 400 - 32 - 16 = 352, and 352 / 3 gives 117 each,
    // placed at 16, 141 and 266. The pixel left by the integer division goes to the right margin.
    const int width = (bar->width() - 2 * margin - gap * int(row.size() - 1)) / int(row.size());
    for (qsizetype i = 0; i < row.size(); ++i)
        row[i]->setGeometry(margin + int(i) * (width + gap), 2, width, 32);
    if (row.size() > 1)
        QWidget::setTabOrder(row[row.size() - 2], BtnQuadSyncAll);
}

void KorvexAppDelegate::onQuadSyncAll()
{
    // One at a time: a second click while one runs does nothing.
    if (!bFourScreenView || quadSyncAll || m_ExitApp)
        return;
    QString folder = quadSyncSettings()->value(kQuadSyncFolderKey).toString();
    // The empty test is needed on its own, because an empty QDir path means the current directory,
    // which exists.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder =
            alertPresenter().chooseFolder(Localized("Quad_SyncAllChooseFolder"),
                                          QDir(folder).exists() ? folder : QDir::homePath(), Localized("Sync_Select"));
        // An empty answer means the chooser was cancelled. The other conditions are tested again
        // because they can change while the chooser is open.
        if (folder.isEmpty() || m_ExitApp || !bFourScreenView || quadSyncAll)
            return;
        quadSyncSettings()->setValue(kQuadSyncFolderKey, folder);
    }

    // The joined camera and each moved one, at its own address with its own session.
    QList<MultiSync::Camera> cameras;
    QStringList names;
    // Takes the first four entries at most; a shorter list simply gives fewer. Index 0 stands for
    // the joined camera, whose record comes from videoCamera() and not from the list.
    const auto listed = quadviewCameraList.mid(0, 4);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        std::shared_ptr<NuvolanCamera> record = i == 0 ? videoCamera() : listed[i];
        if (!record)
            continue;
        if (record->getIpAddress().isEmpty()) {
            if (i != 0)
                continue;   // a candidate that never got an address
            // The joined camera at the default address: a record that says so.
            auto copy = std::make_shared<NuvolanCamera>(*record);
            // The address is set on a copy, so the shared record the rest of the program uses
            // keeps its empty address.
            copy->setIpAddress(CameraConfig::defaultAddress());
            record = copy;
        }
        const QString name = record->getWifiId();
        // Both lists grow together, so the names given to the progress window have the count and
        // order of the cameras given to the sync.
        cameras << MultiSync::Camera{name, record->getMACAddr(), record, nullptr};
        names << name;
    }
    if (cameras.isEmpty())
        return;
    MultiSync::Options options;
    options.sync.byDay = quadSyncSettings()->value(kQuadByDayKey, false).toBool();
    // A non-null quadSyncAll is what marks a sync as running: the click guard, the tick, the
    // cancel callback and stopQuadSyncAll all test it.
    quadSyncAll = std::make_unique<MultiSync>(folder, cameras, options);

    // Window-modal beside the tiles: they, their status polls and previews go on.
    auto* progress = new MultiSyncProgressWindow(
        names,
        [this] {
            // The window can outlast the sync, because the tick moves quadSyncAll away before it
            // tells the window; a late cancel then does nothing.
            if (quadSyncAll)
                quadSyncAll->cancel();
        },
        window.get());
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowModality(Qt::WindowModal);
    // The window deletes itself on closing, perhaps while the sync still runs, so every later use
    // tests this member first. That needs it to become null on deletion.
    quadSyncWindow = progress;
    progress->show();
    Log::write(QStringLiteral("sync all: %1 cameras into %2").arg(cameras.size()).arg(folder));
    quadSyncAll->start();
    quadSyncAllTimer = scheduleMethod(kSyncAllTickSeconds, true, RunLoopTimer::CommonModes, OnEnding::Skip,
                                      &KorvexAppDelegate::quadSyncAllTick);
}

// Polls the running sync, and on the first tick that finds it finished takes it over, closes the
// progress and shows the summary.
void KorvexAppDelegate::quadSyncAllTick()
{
    if (!quadSyncAll) {
        RunLoopTimer::invalidateAndClear(quadSyncAllTimer);
        return;
    }
    // Updated before the finished test, so the window also gets the final figures.
    if (quadSyncWindow)
        quadSyncWindow->update(quadSyncAll->progress());
    if (!quadSyncAll->finished())
        return;
    // The timer must end before the modal alert below, or ticks could arrive while it is open.
    RunLoopTimer::invalidateAndClear(quadSyncAllTimer);
    // Every thread has ended: the sync is over whatever happens next.
    std::unique_ptr<MultiSync> sync = std::move(quadSyncAll);
    // The results are read only after this wait.
    sync->wait();
    if (quadSyncWindow)
        quadSyncWindow->allEnded();
    if (m_ExitApp)
        return;

    const QList<MultiSync::CameraResult> results = sync->results();
    const QString folder = quadSyncSettings()->value(kQuadSyncFolderKey).toString();
    AlertRequest summary;
    summary.style = AlertRequest::Style::Informational;
    // Cancelling takes precedence: a cancelled sync is reported as cancelled even if all files are
    // on disk.
    summary.message = sync->cancelRequested() ? Localized("Sync_Cancelled")
                      : sync->allOnDisk()     ? Localized("Quad_SyncAllDone")
                                              : Localized("Quad_SyncAllNotAll");
    QStringList details{QDir::toNativeSeparators(folder)};
    for (const MultiSync::CameraResult& r : results)
        details << quadSummaryLines(r);
    summary.informative = details.join(QLatin1Char('\n'));
    // The order fixes the button numbers tested below: 0 is OK, 1 opens the folder, 2 changes it.
    // Change them together.
    summary.buttons = {Localized("OK"), Localized("OpenFolder"), Localized("Sync_ChangeFolder")};
    summary.cancelButton = 0;
    summary.checkBox = Localized("Sync_ByDay");
    summary.checkBoxChecked = quadSyncSettings()->value(kQuadByDayKey, false).toBool();
    // Logged before the alert opens. The "not there" figure counts missing files only, whereas the
    // summary adds the unconfirmed ones.
    for (const MultiSync::CameraResult& r : results)
        Log::write(QStringLiteral("sync all: %1: %2 fetched, %3 not there%4")
                       .arg(r.name)
                       .arg(r.fetched())
                       .arg(r.verification.missing.size())
                       .arg(r.gone ? QStringLiteral(", stopped answering") : QString()));
    const AlertResponse answer = alertPresenter().runModal(summary);
    // Stored whichever button was pressed. It takes effect at the next sync, which reads it when
    // building its options.
    if (answer.checked)
        quadSyncSettings()->setValue(kQuadByDayKey, *answer.checked);
    if (answer.button == 1) {
        alertPresenter().openUrl(QUrl::fromLocalFile(folder));
    } else if (answer.button == 2) {
        // Only the next sync uses the new folder; nothing is moved. Cancelling the chooser keeps
        // the old one.
        const QString chosen =
            alertPresenter().chooseFolder(Localized("Quad_SyncAllChooseFolder"), folder, Localized("Sync_Select"));
        if (!chosen.isEmpty())
            quadSyncSettings()->setValue(kQuadSyncFolderKey, chosen);
    }
}

// Ends a running sync early and without a summary. The timer goes first so that no tick handles
// the sync being torn down, and cancel comes before the reset so that the transfers are told to
// end before their owner is destroyed.
void KorvexAppDelegate::stopQuadSyncAll()
{
    RunLoopTimer::invalidateAndClear(quadSyncAllTimer);
    if (quadSyncAll) {
        Log::write(QStringLiteral("sync all: stopped"));
        quadSyncAll->cancel();
        // Each transfer ends within a poll of its transport; the .part files stay.
        quadSyncAll.reset();
    }
    if (quadSyncWindow)
        quadSyncWindow->allEnded();
}
