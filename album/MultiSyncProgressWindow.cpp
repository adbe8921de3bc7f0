/*
 * Shows the syncs of several cameras in one dialog, with a text line and a bar for each name. Row
 * i takes its state from record i of the list given to update(), so names and records must keep
 * the same order. Cancel marks the request and calls the callback but leaves the window open;
 * allEnded() is the way out, since it sets the flag that lets reject() close the dialog.
 */
#include "MultiSyncProgressWindow.h"
#include "FormatText.h"
#include "Localization.h"
#include "SaveProgressWindow.h"
#include "SyncProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

MultiSyncProgressWindow::MultiSyncProgressWindow(const QStringList& cameraNames, std::function<void()> cancel,
                                                 QWidget* parent)
    : QDialog(parent), m_names(cameraNames), m_cancel(std::move(cancel)),
      m_cancelButton(new QPushButton(Localized("Cancel"), this))
{
    setObjectName(QStringLiteral("MultiSyncProgressWindow"));
    setWindowTitle(Localized("Quad_SyncAllTitle"));
    setAccessibleName(Localized("Quad_SyncAllTitle"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        auto* line = new QLabel(this);
        line->setObjectName(QStringLiteral("MultiSyncLine%1").arg(i + 1));
        // A camera name with markup characters in it is shown as it stands, not read as rich text.
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("MultiSyncBar%1").arg(i + 1));
        bar->setAccessibleName(m_names[i]);
        bar->setRange(0, 1000);
        bar->setValue(0);
        layout->addWidget(line);
        layout->addWidget(bar);
        m_lines << line;
        m_bars << bar;
    }
    m_cancelButton->setObjectName(QStringLiteral("MultiSyncCancel"));
    m_cancelButton->setAccessibleName(Localized("Cancel"));
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        // Set before the callback runs, so code called from it already sees cancelRequested() as
        // true.
        m_cancelled = true;
        if (m_cancel)
            m_cancel();
    });
    // Default records, one per name, give each row its text and bar before the first real update.
    update(QList<MultiSync::CameraProgress>(m_names.size()));
}

QString MultiSyncProgressWindow::lineText(const QString& name, const MultiSync::CameraProgress& c)
{
    const SyncEngine::Progress& p = c.progress;
    switch (c.phase) {
    case MultiSync::Phase::Waiting:
        return FormatText(Localized("Quad_SyncWaiting %@"), name);
    case MultiSync::Phase::Listing:
        return FormatText(Localized("Quad_SyncListing %@"), name);
    case MultiSync::Phase::Ended:
        return FormatText(Localized("Quad_SyncEnded %@"), name);
    case MultiSync::Phase::Transferring:
        break;
    }
    // fileIndex counts from 0 and is shown from 1: index 1 of 16 reads as file 2. qMin keeps an
    // index that has reached 16 from reading as 17.
    return FormatText(Localized("Quad_SyncLine %@ %@ %@ %@ %@ %@ %@"),
                      {name, QString::number(qMin(p.fileIndex + 1, p.files)), QString::number(p.files),
                       SaveProgressWindow::bytesText(p.bytesDone), SaveProgressWindow::bytesText(p.bytesTotal),
                       SaveProgressWindow::bytesText(qint64(p.rate)), SyncProgressWindow::durationText(p.secondsLeft)});
}

void MultiSyncProgressWindow::update(const QList<MultiSync::CameraProgress>& progress)
{
    // The shorter list sets the end: records beyond the rows are ignored, and rows without a
    // record keep what they showed.
    for (qsizetype i = 0; i < m_lines.size() && i < progress.size(); ++i) {
        const MultiSync::CameraProgress& c = progress[i];
        const QString text = lineText(m_names[i], c);
        m_lines[i]->setText(text);
        m_lines[i]->setAccessibleName(text);
        const SyncEngine::Progress& p = c.progress;
        if (c.phase == MultiSync::Phase::Listing) {
            m_bars[i]->setRange(0, 0);   // busy until the plan is known
            continue;
        }
        // Listing leaves the range at 0 to 0, so it must be restored before a value can show.
        m_bars[i]->setRange(0, 1000);
        // Bytes decide when their total is known, else files: 120 of 512 bytes gives 234 of 1000,
        // and file index 1 of 16 gives 62.
        const double part = c.phase == MultiSync::Phase::Ended ? 1.0
                            : p.bytesTotal > 0                 ? double(p.bytesDone) / double(p.bytesTotal)
                            : p.files > 0                      ? double(p.fileIndex) / p.files
                                                               : 0.0;
        m_bars[i]->setValue(int(qBound(0.0, part, 1.0) * 1000));
    }
}

void MultiSyncProgressWindow::allEnded()
{
    // Must precede close(), which ends up in reject().
    m_done = true;
    close();
}

void MultiSyncProgressWindow::reject()
{
    // Escape and the close box cancel as the button does; the window stays
    // until every camera's sync has ended.
    if (m_done)
        QDialog::reject();
    else
        m_cancelButton->click();
}
