#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The window of "Share stream…": the address players on this computer open,
// a Copy button, how many players are connected, and the button that starts
// or stops sharing. It shows what the controller tells it and asks it to
// start or stop; closing it leaves the sharing as it is.
class ShareStreamWindow final : public QDialog {
    Q_OBJECT
public:
    explicit ShareStreamWindow(QWidget* parent = nullptr);

    // The address while shared (empty: not shared).
    void setSharing(const QString& url);
    void setPlayers(int count);

    QLineEdit* addressField() const { return m_address; }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* playersLabel() const { return m_players; }
    QPushButton* toggleButton() const { return m_toggle; }

signals:
    void startRequested();
    void stopRequested();

private:
    QLineEdit* m_address;
    QPushButton* m_copy;
    QLabel* m_players;
    QPushButton* m_toggle;
    bool m_sharing = false;
};
