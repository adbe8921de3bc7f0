/*
 * Shows a single sync in two stages: listing() runs a busy bar while the files are not yet known,
 * then update() fills the labels and the bar from each progress record. Records that follow too
 * closely are dropped unless they name another file. The button, reject() and cancel() raise the
 * same atomic flag, which the sync reads through cancelFlag(), so the window must outlive the
 * sync.
 */
#include "SyncProgressWindow.h"
#include "FormatText.h"
#include "Localization.h"
#include "SaveProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

SyncProgressWindow::SyncProgressWindow(QWidget* parent)
    : QDialog(parent), m_file(new QLabel(this)), m_name(new QLabel(this)), m_bytes(new QLabel(this)),
      m_rate(new QLabel(this)), m_overall(new QProgressBar(this)),
      m_cancelButton(new QPushButton(Localized("Cancel"), this))
{
    setObjectName(QStringLiteral("SyncProgressWindow"));
    setWindowTitle(Localized("SyncToFolder"));
    setAccessibleName(Localized("SyncToFolder"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    const struct {
        QLabel* label;
        const char* name;
    } labels[] = {{m_file, "SyncProgressFile"},
                  {m_name, "SyncProgressName"},
                  {m_bytes, "SyncProgressBytes"},
                  {m_rate, "SyncProgressRate"}};
    for (const auto& l : labels) {
        l.label->setObjectName(QLatin1String(l.name));
        // File names are shown literally, whatever characters they hold.
        l.label->setTextFormat(Qt::PlainText);
    }
    m_name->setWordWrap(true);
    m_overall->setObjectName(QStringLiteral("SyncProgressOverall"));
    m_overall->setAccessibleName(Localized("SyncToFolder"));
    m_overall->setRange(0, 1000);
    m_cancelButton->setObjectName(QStringLiteral("SyncProgressCancel"));
    m_cancelButton->setAccessibleName(Localized("Cancel"));
    layout->addWidget(m_file);
    layout->addWidget(m_name);
    layout->addWidget(m_overall);
    layout->addWidget(m_bytes);
    layout->addWidget(m_rate);
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel = true; });
    m_sincePaint.start();
    // Starts in the listing state, so the labels and their spoken names are set before the first
    // record comes.
    listing();
}

// A negative time stands for unknown and gives dashes. Hours appear only from 3600 seconds on: 9
// gives 0:09 and 3725 gives 1:02:05.
QString SyncProgressWindow::durationText(double seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 1:00 and never
    // 0:60.
    const qint64 s = qint64(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void SyncProgressWindow::listing()
{
    m_file->setText(Localized("Sync_Listing"));
    // An empty name also makes the next named file count as new in update(), so it is painted
    // without waiting.
    m_name->clear();
    m_bytes->clear();
    m_rate->clear();
    m_overall->setRange(0, 0);   // busy until the plan is known
    speak();
}

// Spoken names are set by hand and do not follow setText(), so this has to run after each change
// of the labels.
void SyncProgressWindow::speak()
{
    SaveProgressWindow::speakAs(m_file, "Progress_File");
    SaveProgressWindow::speakAs(m_name, "Progress_Name");
    SaveProgressWindow::speakAs(m_bytes, "Progress_Bytes");
    SaveProgressWindow::speakAs(m_rate, "Progress_Rate");
}

void SyncProgressWindow::update(const SyncEngine::Progress& p)
{
    // A new file is always shown; bytes at most every kMinUpdateMs.
    const bool newFile = m_name->text() != p.name;
    // m_painted lets the first record through even if it comes right after construction and has no
    // name.
    if (m_painted && !newFile && m_sincePaint.elapsed() < kMinUpdateMs)
        return;
    m_painted = true;
    m_sincePaint.restart();
    m_file->setText(FormatText(Localized("Sync_File %@ %@"),
                               {QString::number(qMin(p.fileIndex + 1, p.files)), QString::number(p.files)}));
    m_name->setText(p.name);
    m_bytes->setText(QStringLiteral("%1 / %2").arg(SaveProgressWindow::bytesText(p.bytesDone),
                                                   SaveProgressWindow::bytesText(p.bytesTotal)));
    m_rate->setText(FormatText(Localized("Sync_Rate %@ %@"),
                               {SaveProgressWindow::bytesText(qint64(p.rate)), durationText(p.secondsLeft)}));
    // Ends the busy state that listing() set; with a range of 0 to 0 no value would show.
    m_overall->setRange(0, 1000);
    // Falls back to counting files while no byte total is known, and to 0 when there are no files
    // either.
    const double part = p.bytesTotal > 0 ? double(p.bytesDone) / double(p.bytesTotal)
                                         : (p.files > 0 ? double(p.fileIndex) / p.files : 0.0);
    m_overall->setValue(int(qBound(0.0, part, 1.0) * 1000));
    speak();
}

void SyncProgressWindow::reject()
{
    // Raised before the dialog hides, so closing the window also stops the sync.
    m_cancel = true;
    QDialog::reject();
}
