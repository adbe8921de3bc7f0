#pragma once
#include <ModalPanel.h>
#include <QDialog>
#include <QElapsedTimer>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

// The window that a save shows while it copies: file n of m, its name, the
// bytes of this file, an overall bar and Cancel. Cancel (the button, Escape
// or closing the window) raises the flag that the transfer polls. Updates
// are painted at most 20 times a second.
class SaveProgressWindow final : public QDialog, public ModalPanel {
    Q_OBJECT
public:
    // Shown application-modal while a transfer waits; closing it cancels.
    void showModal() override
    {
        setWindowModality(Qt::ApplicationModal);
        show();
    }
    void hideModal() override { hide(); }
    bool isShown() const override { return isVisible(); }

    static constexpr int kMinUpdateMs = 50;

    // totalBytes: the selection's known size (0: unknown, the bar counts files).
    SaveProgressWindow(int files, qint64 totalBytes, QWidget* parent = nullptr);

    // A new file begins (index from 0).
    void beginFile(int index, const QString& name);
    // Bytes of the current file so far (total -1: unknown). Throttled.
    void fileProgress(qint64 received, qint64 total);
    // The current file is over (saved, skipped or failed).
    void endFile(qint64 bytesDone);

    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }
    bool cancelRequested() const { return m_cancel.load(); }

    QLabel* fileLabel() const { return m_file; }
    QLabel* bytesLabel() const { return m_bytes; }
    QProgressBar* overallBar() const { return m_overall; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    int updatesPainted() const { return m_updates; }

    static QString bytesText(qint64 bytes);
    // A status label is spoken by what it shows (its localized text), or by
    // what it is for (roleKey, localized) while it shows nothing.
    static void speakAs(QLabel* label, const char* roleKey);

protected:
    void reject() override;   // Escape and the close box

private:
    void paintState(bool force);

    int m_files;
    qint64 m_totalBytes;
    int m_index = 0;
    qint64 m_doneBytes = 0;   // of the files before the current one
    qint64 m_fileReceived = 0;
    qint64 m_fileTotal = -1;
    QElapsedTimer m_sincePaint;
    int m_updates = 0;
    std::atomic<bool> m_cancel{false};
    QLabel* m_file;
    QLabel* m_name;
    QLabel* m_bytes;
    QProgressBar* m_overall;
    QPushButton* m_cancelButton;
};
