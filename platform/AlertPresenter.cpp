#include "AlertPresenter.h"
#include "MainThread.h"

#include "Localization.h"
#include "RunLoopTimer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QWidget>

namespace {
// A modal run: the caller waits for the answer while events are delivered.
struct ModalScope {
    ModalScope() { RunLoopTimer::enterModal(); }
    ~ModalScope() { RunLoopTimer::leaveModal(); }
    MainThread::BlockingWait wait;
};
}

AlertResponse QtAlertPresenter::runModal(const AlertRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("TELMARON sync."));
    box.setText(request.message);
    box.setInformativeText(request.informative);
    box.setIcon(request.style == AlertRequest::Style::Informational ? QMessageBox::Information
                : request.style == AlertRequest::Style::Critical    ? QMessageBox::Critical
                                                                    : QMessageBox::Warning);
    QStringList buttons = request.buttons;
    if (buttons.isEmpty())
        buttons << Localized("OK");
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* b = box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        made << b;
        if (i == 0)
            box.setDefaultButton(b);
    }
    // Escape and the close box answer with the cancel button, never with a
    // button that acts.
    const int cancelIndex =
        request.cancelButton >= 0 && request.cancelButton < made.size() ? request.cancelButton : int(made.size()) - 1;
    if (cancelIndex >= 0)
        box.setEscapeButton(made[cancelIndex]);

    QList<QLineEdit*> edits;
    QWidget* accessory = nullptr;
    if (request.accessory == AlertRequest::Accessory::SecureField ||
        request.accessory == AlertRequest::Accessory::TextField) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("alertAccessory"));
        edit->setMinimumWidth(260);
        edit->setText(request.accessoryText);
        edit->setPlaceholderText(request.accessoryPlaceholder);
        if (request.maxLength > 0)
            edit->setMaxLength(request.maxLength);
        if (request.accessory == AlertRequest::Accessory::SecureField)
            edit->setEchoMode(QLineEdit::Password);
        edits << edit;
        accessory = edit;
    } else if (request.accessory == AlertRequest::Accessory::Form) {
        accessory = new QWidget;
        auto* form = new QFormLayout(accessory);
        for (const auto& f : request.fields) {
            auto* edit = new QLineEdit(f.value);
            edit->setMinimumWidth(220);
            if (f.secure)
                edit->setEchoMode(QLineEdit::Password);
            form->addRow(f.label, edit);
            edits << edit;
        }
    }
    if (accessory) {
        // QMessageBox has no accessory slot: put the widget under the texts.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(accessory, grid->rowCount(), 1, 1, grid->columnCount() - 1);
        if (!edits.isEmpty())
            edits.first()->setFocus();
    }

    AlertResponse response;
    {
        ModalScope modal;
        box.exec();
    }
    response.button = made.indexOf(box.clickedButton());
    if (response.button < 0)
        // Closed with Escape or the close box: the cancel button.
        response.button = request.cancelButton >= 0 && request.cancelButton < buttons.size() ? request.cancelButton
                                                                                             : buttons.size() - 1;
    if (!edits.isEmpty())
        response.text = edits.first()->text();
    for (auto* e : edits)
        response.fieldValues << e->text();
    return response;
}

QString QtAlertPresenter::chooseFolder(const QString& title, const QString& startFolder, const QString& acceptLabel)
{
    QFileDialog dialog(QApplication::activeWindow(), title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    ModalScope modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool QtAlertPresenter::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void ScriptedAlertPresenter::push(AlertResponse response)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(response));
}

void ScriptedAlertPresenter::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void ScriptedAlertPresenter::pushFolder(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    m_folders.push_back(folder);
}

QList<AlertRequest> ScriptedAlertPresenter::alerts() const
{
    std::lock_guard lock(m_mutex);
    return m_alerts;
}

int ScriptedAlertPresenter::count() const
{
    std::lock_guard lock(m_mutex);
    return m_alerts.size();
}

int ScriptedAlertPresenter::countMessage(const QString& message) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& a : m_alerts)
        if (a.message == message)
            ++n;
    return n;
}

QList<QUrl> ScriptedAlertPresenter::openedUrls() const
{
    std::lock_guard lock(m_mutex);
    return m_urls;
}

void ScriptedAlertPresenter::clear()
{
    std::lock_guard lock(m_mutex);
    m_alerts.clear();
    m_queue.clear();
    m_folders.clear();
    m_urls.clear();
}

AlertResponse ScriptedAlertPresenter::runModal(const AlertRequest& request)
{
    AlertResponse response;
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_alerts << request;
        if (!m_queue.empty()) {
            response = m_queue.front();
            m_queue.pop_front();
        } else {
            handler = m_handler;
        }
    }
    if (handler)
        response = handler(request);
    ModalScope modal;
    if (response.processEventsMs > 0) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < response.processEventsMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return response;
}

QString ScriptedAlertPresenter::chooseFolder(const QString& title, const QString&, const QString&)
{
    AlertRequest r;
    r.message = title;
    std::lock_guard lock(m_mutex);
    m_alerts << r;
    if (m_folders.empty())
        return {};
    QString f = m_folders.front();
    m_folders.pop_front();
    return f;
}

bool ScriptedAlertPresenter::openUrl(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_urls << url;
    return true;
}
