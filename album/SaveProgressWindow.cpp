/*
 * Shows how far a save of several files has come and carries the user's cancel back to the copier.
 * For each file the caller runs beginFile(), then fileProgress() as bytes arrive, then endFile();
 * these update the counters from which paintState() redraws everything. Cancelling raises an
 * atomic flag that is read through the pointer from cancelFlag(), so the window must outlive the
 * transfer.
 */
#include "SaveProgressWindow.h"
#include "FormatText.h"
#include "Localization.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The file count is raised to at least 1 because paintState() divides by it.
SaveProgressWindow::SaveProgressWindow(int files, qint64 totalBytes, QWidget* parent)
    : QDialog(parent), m_files(qMax(1, files)), m_totalBytes(totalBytes), m_file(new QLabel(this)),
      m_name(new QLabel(this)), m_bytes(new QLabel(this)), m_overall(new QProgressBar(this)),
      m_cancelButton(new QPushButton(Localized("Cancel"), this))
{
    setObjectName(QStringLiteral("SaveProgressWindow"));
    setWindowTitle(Localized("SaveToPC"));
    setAccessibleName(Localized("SaveToPC"));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    m_file->setObjectName(QStringLiteral("SaveProgressFile"));
    m_name->setObjectName(QStringLiteral("SaveProgressName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_bytes->setObjectName(QStringLiteral("SaveProgressBytes"));
    m_overall->setObjectName(QStringLiteral("SaveProgressOverall"));
    m_overall->setAccessibleName(Localized("SaveToPC"));
    m_overall->setRange(0, 1000);
    m_cancelButton->setObjectName(QStringLiteral("SaveProgressCancel"));
    m_cancelButton->setAccessibleName(Localized("Cancel"));
    layout->addWidget(m_file);
    layout->addWidget(m_name);
    layout->addWidget(m_overall);
    layout->addWidget(m_bytes);
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel = true; });
    // The timer has to run before paintState() restarts it.
    m_sincePaint.start();
    paintState(true);
}

QString SaveProgressWindow::bytesText(qint64 bytes)
{
    // Negative sizes read as zero. Units are steps of 1024 with one decimal, so 1536 bytes is 1.5
    // kB in an English locale.
    return QLocale().formattedDataSize(qMax<qint64>(0, bytes), 1, QLocale::DataSizeTraditionalFormat);
}

void SaveProgressWindow::beginFile(int index, const QString& name)
{
    m_index = index;
    m_fileReceived = 0;
    m_fileTotal = -1;
    m_name->setText(name);
    speakAs(m_name, "Progress_Name");
    paintState(true);
}

void SaveProgressWindow::fileProgress(qint64 received, qint64 total)
{
    m_fileReceived = received;
    m_fileTotal = total;
    // The counters are stored even when painting is put off, so the next paint shows the newest
    // state.
    if (m_sincePaint.elapsed() >= kMinUpdateMs)
        paintState(false);
}

void SaveProgressWindow::endFile(qint64 bytesDone)
{
    // The finished file's size moves into the total while its running count drops to 0, so no byte
    // is counted twice.
    m_doneBytes += qMax<qint64>(0, bytesDone);
    m_fileReceived = 0;
    m_fileTotal = -1;
    // Steps past the finished file, so a bar that counts files advances: ending index 1 of 4 gives
    // 500 of 1000.
    m_index = qMin(m_index + 1, m_files);
    paintState(true);
}

void SaveProgressWindow::reject()
{
    m_cancel = true;
    QDialog::reject();
}

void SaveProgressWindow::paintState(bool force)
{
    Q_UNUSED(force);
    m_sincePaint.restart();
    ++m_updates;
    m_file->setText(FormatText(Localized("Album_SaveFile %@ %@"),
                               {QString::number(qMin(m_index + 1, m_files)), QString::number(m_files)}));
    m_bytes->setText(m_fileTotal > 0 ? QStringLiteral("%1 / %2").arg(bytesText(m_fileReceived), bytesText(m_fileTotal))
                                     : bytesText(m_fileReceived));
    double part = 0;
    // With a known total, 300 bytes done plus 200 received of 1000 gives 500. Without one, half of
    // the file at index 1 of 4 gives 1.5 / 4, or 375.
    if (m_totalBytes > 0)
        part = double(m_doneBytes + m_fileReceived) / double(m_totalBytes);
    else
        part = (m_index + (m_fileTotal > 0 ? double(m_fileReceived) / double(m_fileTotal) : 0.0)) / m_files;
    // A file larger than listed can push the share above 1, hence the bound.
    m_overall->setValue(int(qBound(0.0, part, 1.0) * 1000));
    speakAs(m_file, "Progress_File");
    speakAs(m_name, "Progress_Name");
    speakAs(m_bytes, "Progress_Bytes");
}

void SaveProgressWindow::speakAs(QLabel* label, const char* roleKey)
{
    label->setAccessibleName(label->text().isEmpty() ? Localized(roleKey) : label->text());
}
