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
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {
// A modal run: the caller waits for the answer while events are delivered.
struct ModalScope {
    ModalScope() { RunLoopTimer::enterModal(); }
    ~ModalScope() { RunLoopTimer::leaveModal(); }
    MainThread::BlockingWait wait;
};

int buttonCount(const AlertRequest& request) { return request.buttons.isEmpty() ? 1 : int(request.buttons.size()); }

int cancelIndexOf(const AlertRequest& request)
{
    const int n = buttonCount(request);
    return request.cancelButton >= 0 && request.cancelButton < n ? request.cancelButton : n - 1;
}

// The open QMessageBox behind its handle.
class QtAlertHandle final : public AlertHandle {
public:
    QtAlertHandle(QMessageBox& box, const AlertRequest& request, QList<QAbstractButton*> buttons,
                  QList<QLineEdit*> edits, QList<int> tags)
        : m_box(box), m_request(request), m_buttons(std::move(buttons)), m_edits(std::move(edits)),
          m_tags(std::move(tags))
    {}

    int fieldCount() const override { return int(m_edits.size()); }
    QString fieldText(int index) const override { return validField(index) ? m_edits[index]->text() : QString(); }
    int fieldIndex(int tag) const override { return int(m_tags.indexOf(tag)); }
    int fieldTag(int index) const override { return validField(index) ? m_tags[index] : 0; }
    QString message() const override { return m_box.text(); }
    QString informative() const override { return m_box.informativeText(); }
    void setMessage(const QString& text) override { m_box.setText(text); }
    void setInformative(const QString& text) override { m_box.setInformativeText(text); }
    bool buttonEnabled(int button) const override { return validButton(button) && m_buttons[button]->isEnabled(); }
    void setButtonEnabled(int button, bool enabled) override
    {
        if (validButton(button))
            m_buttons[button]->setEnabled(enabled);
    }
    void editField(int index, const QString& edited) override
    {
        if (!validField(index))
            return;
        m_edits[index]->setText(edited);
        filter(index);
    }
    bool press(int button) override
    {
        if (!buttonEnabled(button))
            return false;
        m_buttons[button]->click();
        return true;
    }

    // The request's filter on the field's new text, keeping the cursor at
    // the same place among the characters that stay; then the first
    // button's rule.
    void filter(int index)
    {
        QLineEdit* edit = m_edits[index];
        if (m_request.textFilter) {
            const QString typed = edit->text();
            const QString kept = m_request.textFilter(typed, m_tags[index]);
            if (kept != typed) {
                const int removed = int(typed.size() - kept.size());
                const int cursor = std::clamp(edit->cursorPosition() - std::max(removed, 0), 0, int(kept.size()));
                edit->setText(kept);
                edit->setCursorPosition(cursor);
            }
        }
        updateFirstButton();
    }

    void updateFirstButton()
    {
        if (!m_request.firstButtonNeedsTextInTag)
            return;
        const int index = fieldIndex(*m_request.firstButtonNeedsTextInTag);
        setButtonEnabled(0, index >= 0 && !fieldText(index).isEmpty());
    }

private:
    bool validField(int index) const { return index >= 0 && index < m_edits.size(); }
    bool validButton(int button) const { return button >= 0 && button < m_buttons.size(); }

    QMessageBox& m_box;
    const AlertRequest& m_request;
    QList<QAbstractButton*> m_buttons;
    QList<QLineEdit*> m_edits;
    QList<int> m_tags;
};

// Escape and the close box answer with the cancel button: while that button
// is disabled they do nothing.
class EscapeGuard final : public QObject {
public:
    explicit EscapeGuard(QAbstractButton* cancel) : m_cancel(cancel) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_cancel && !m_cancel->isEnabled()) {
            if (event->type() == QEvent::Close) {
                event->ignore();
                return true;
            }
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Escape) {
                    event->accept();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* m_cancel;
};
}

void AlertHandle::typeInto(int index, const QString& characters)
{
    for (const QChar c : characters)
        editField(index, fieldText(index) + c);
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
    const int cancelIndex = cancelIndexOf(request);
    box.setEscapeButton(made[cancelIndex]);
    if (request.firstButtonDisabled)
        made[0]->setEnabled(false);
    EscapeGuard guard(made[cancelIndex]);
    box.installEventFilter(&guard);

    QList<QLineEdit*> edits;
    QList<int> tags;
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
        tags << request.accessoryTag;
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
            tags << f.tag;
        }
    }
    if (accessory) {
        // QMessageBox has no accessory slot: put the widget under the texts.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(accessory, grid->rowCount(), 1, 1, grid->columnCount() - 1);
        if (!edits.isEmpty())
            edits.first()->setFocus();
    }

    QtAlertHandle handle(box, request, made, edits, tags);
    for (int i = 0; i < edits.size(); ++i)
        QObject::connect(edits[i], &QLineEdit::textEdited, &box, [&handle, i] { handle.filter(i); });
    handle.updateFirstButton();

    AlertResponse response;
    {
        ModalScope modal;
        if (request.onShown)
            request.onShown(handle);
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

// The scripted alert's state: its fields, texts and buttons, no widgets.
class ScriptedAlertHandle final : public AlertHandle {
public:
    ScriptedAlertHandle(const AlertRequest& request, ScriptedAlertPresenter& presenter)
        : m_request(request), m_presenter(presenter), m_message(request.message), m_informative(request.informative),
          m_enabled(size_t(buttonCount(request)), true)
    {
        if (request.accessory == AlertRequest::Accessory::SecureField ||
            request.accessory == AlertRequest::Accessory::TextField) {
            m_texts << request.accessoryText;
            m_tags << request.accessoryTag;
        } else if (request.accessory == AlertRequest::Accessory::Form) {
            for (const auto& f : request.fields) {
                m_texts << f.value;
                m_tags << f.tag;
            }
        }
        if (request.firstButtonDisabled)
            m_enabled[0] = false;
        updateFirstButton();
    }

    int fieldCount() const override { return int(m_texts.size()); }
    QString fieldText(int index) const override { return m_texts.value(index); }
    int fieldIndex(int tag) const override { return int(m_tags.indexOf(tag)); }
    int fieldTag(int index) const override { return m_tags.value(index); }
    QString message() const override { return m_message; }
    QString informative() const override { return m_informative; }
    void setMessage(const QString& text) override { m_message = text; }
    void setInformative(const QString& text) override { m_informative = text; }
    bool buttonEnabled(int button) const override
    {
        return button >= 0 && size_t(button) < m_enabled.size() && m_enabled[size_t(button)];
    }
    void setButtonEnabled(int button, bool enabled) override
    {
        if (button >= 0 && size_t(button) < m_enabled.size())
            m_enabled[size_t(button)] = enabled;
    }
    void editField(int index, const QString& edited) override
    {
        if (index < 0 || index >= m_texts.size() || m_pressed)
            return;
        const QString kept = m_request.textFilter ? m_request.textFilter(edited, m_tags[index]) : edited;
        m_texts[index] = kept;
        {
            std::lock_guard lock(m_presenter.m_mutex);
            m_presenter.m_edits << ScriptedAlertPresenter::Edit{m_tags[index], edited, kept};
        }
        updateFirstButton();
    }
    bool press(int button) override
    {
        if (m_pressed || !buttonEnabled(button))
            return false;
        m_pressed = button;
        return true;
    }

    std::optional<int> pressed() const { return m_pressed; }
    QStringList texts() const { return m_texts; }

private:
    void updateFirstButton()
    {
        if (!m_request.firstButtonNeedsTextInTag)
            return;
        const int index = fieldIndex(*m_request.firstButtonNeedsTextInTag);
        m_enabled[0] = index >= 0 && !m_texts[index].isEmpty();
    }

    const AlertRequest& m_request;
    ScriptedAlertPresenter& m_presenter;
    QString m_message;
    QString m_informative;
    QStringList m_texts;
    QList<int> m_tags;
    std::vector<bool> m_enabled;
    std::optional<int> m_pressed;
};

void ScriptedAlertPresenter::push(AlertResponse response)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Answer{std::move(response), {}});
}

void ScriptedAlertPresenter::pushAct(Act act)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Answer{AlertResponse{}, std::move(act)});
}

void ScriptedAlertPresenter::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

QString QtAlertPresenter::chooseSaveFile(const QString& title, const QString& suggestedPath, const QString& filter)
{
    QFileDialog dialog(QApplication::activeWindow(), title, suggestedPath, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(suggestedPath);
    ModalScope modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void ScriptedAlertPresenter::pushSaveFile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_saveFiles.push_back(path);
}

QStringList ScriptedAlertPresenter::suggestedSavePaths() const
{
    std::lock_guard lock(m_mutex);
    return m_suggestedSavePaths;
}

QString ScriptedAlertPresenter::chooseSaveFile(const QString& title, const QString& suggestedPath, const QString&)
{
    AlertRequest r;
    r.message = title;
    std::lock_guard lock(m_mutex);
    m_alerts << r;
    m_suggestedSavePaths << suggestedPath;
    if (m_saveFiles.empty())
        return {};
    QString f = m_saveFiles.front();
    m_saveFiles.pop_front();
    return f;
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

QList<ScriptedAlertPresenter::Edit> ScriptedAlertPresenter::edits() const
{
    std::lock_guard lock(m_mutex);
    return m_edits;
}

void ScriptedAlertPresenter::clear()
{
    std::lock_guard lock(m_mutex);
    m_alerts.clear();
    m_edits.clear();
    m_queue.clear();
    m_folders.clear();
    m_saveFiles.clear();
    m_suggestedSavePaths.clear();
    m_urls.clear();
}

AlertResponse ScriptedAlertPresenter::runModal(const AlertRequest& request)
{
    AlertResponse response;
    Act act;
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_alerts << request;
        if (!m_queue.empty()) {
            response = m_queue.front().response;
            act = std::move(m_queue.front().act);
            m_queue.pop_front();
        } else {
            handler = m_handler;
        }
    }
    if (handler)
        response = handler(request);
    ScriptedAlertHandle handle(request, *this);
    ModalScope modal;
    if (request.onShown)
        request.onShown(handle);
    if (act)
        act(handle);
    if (response.processEventsMs > 0) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < response.processEventsMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    if (act) {
        response.button = handle.pressed().value_or(0);
        response.fieldValues = handle.texts();
        response.text = response.fieldValues.value(0);
    }
    return response;
}

QString ScriptedAlertPresenter::chooseFolder(const QString& title, const QString& startFolder, const QString&)
{
    // The folder it starts in is kept as the request's informative text.
    AlertRequest r;
    r.message = title;
    r.informative = startFolder;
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

AlertRequest AlertRequest::ok(const QString& message, const QString& informative, const QString& button)
{
    AlertRequest alert;
    alert.message = message;
    alert.informative = informative;
    alert.buttons = {button.isEmpty() ? Localized("OK") : button};
    return alert;
}
