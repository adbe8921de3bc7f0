#pragma once
#include <QDialog>
#include <QList>

#include <MultiSync.h>

class QLabel;
class QProgressBar;
class QPushButton;

// The window of a sync of several cameras: one line per camera (its name,
// file n of m, bytes, rate and time left, or that it waits, lists or has
// ended) with a bar each, and one Cancel for all. Cancel (the button,
// Escape or the close box) calls the given cancel; the window stays until
// its owner closes it.
class MultiSyncProgressWindow final : public QDialog {
    Q_OBJECT
public:
    MultiSyncProgressWindow(const QStringList& cameraNames, std::function<void()> cancel, QWidget* parent = nullptr);

    void update(const QList<MultiSync::CameraProgress>& progress);
    // "QLT-Beach: file 2 of 16, 120 MB / 512 MB, 40 MB/s, 0:09 left"
    static QString lineText(const QString& name, const MultiSync::CameraProgress& progress);

    QLabel* lineLabel(int camera) const { return m_lines.value(camera); }
    QProgressBar* bar(int camera) const { return m_bars.value(camera); }
    QPushButton* cancelButton() const { return m_cancelButton; }
    bool cancelRequested() const { return m_cancelled; }
    // Every camera's sync has ended: the window closes.
    void allEnded();

protected:
    void reject() override;

private:
    QStringList m_names;
    std::function<void()> m_cancel;
    bool m_cancelled = false;
    bool m_done = false;
    QList<QLabel*> m_lines;
    QList<QProgressBar*> m_bars;
    QPushButton* m_cancelButton;
};
