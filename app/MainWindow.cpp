/*
 * Keeps the screens in a stack and passes a close request through two optional callbacks.
 */
#include "MainWindow.h"

#include <QCloseEvent>
#include <QStackedWidget>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_screens(new QStackedWidget(this))
{
    setCentralWidget(m_screens);
}

void MainWindow::addScreen(QWidget* screen) { m_screens->addWidget(screen); }

void MainWindow::setContentView(QWidget* screen)
{
    // setCurrentWidget only accepts a page already in the stack, so a new screen is added first.
    if (m_screens->indexOf(screen) < 0)
        m_screens->addWidget(screen);
    m_screens->setCurrentWidget(screen);
}

QWidget* MainWindow::contentView() const { return m_screens->currentWidget(); }

void MainWindow::closeEvent(QCloseEvent* event)
{
    // With no callback set, closing is always accepted.
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_willClose)
        m_willClose();
}
