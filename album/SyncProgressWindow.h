#pragma once
#include <ModalPanel.h>
#include <QDialog>
#include <QElapsedTimer>
#include <atomic>

#include <SyncEngine.h>

class QLabel;
class QProgressBar;
class QPushButton;

// The window that a sync shows: the current file (n of m and its name), the
// bytes of the whole run, the rate and the time left, and Cancel. Cancel
// (the button, Escape or the close box) raises the flag that the sync polls.
// Painted at most 20 times a second.
class SyncProgressWindow final : public QDialog, public ModalPanel {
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

    explicit SyncProgressWindow(QWidget* parent = nullptr);

    // Before the files are known.
    void listing();
    void update(const SyncEngine::Progress& progress);

    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }
    bool cancelRequested() const { return m_cancel.load(); }
    void cancel() { m_cancel = true; }

    QLabel* fileLabel() const { return m_file; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* bytesLabel() const { return m_bytes; }
    QLabel* rateLabel() const { return m_rate; }
    QProgressBar* overallBar() const { return m_overall; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    static QString durationText(double seconds);

protected:
    void reject() override;

private:
    void speak();   // each label's spoken name follows what it shows
    QElapsedTimer m_sincePaint;
    bool m_painted = false;
    std::atomic<bool> m_cancel{false};
    QLabel* m_file;
    QLabel* m_name;
    QLabel* m_bytes;
    QLabel* m_rate;
    QProgressBar* m_overall;
    QPushButton* m_cancelButton;
};
