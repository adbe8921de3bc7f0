#pragma once
#include <QMainWindow>
#include <functional>

class QStackedWidget;

// The application's one window. Its content is one screen at a time; closing
// asks the controller first.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Asked when the user closes the window; false keeps it open.
    void setShouldClose(std::function<bool()> fn) { m_shouldClose = std::move(fn); }
    // Told once the window is about to close (after shouldClose agreed).
    void setWillClose(std::function<void()> fn) { m_willClose = std::move(fn); }

    void addScreen(QWidget* screen);
    void setContentView(QWidget* screen);
    QWidget* contentView() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QStackedWidget* m_screens;
    std::function<bool()> m_shouldClose;
    std::function<void()> m_willClose;
};
