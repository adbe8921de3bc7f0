/*
 * Answers modal alerts and file choosers from queued data instead of a user, and records what was
 * asked. runModal notes the request, takes the oldest queued answer or else the handler's, and
 * lets callbacks work on a widget-free handle that applies the request's filter and button rules.
 * Answers must therefore be queued before the code under test opens its alert. The queues and
 * records share one mutex, which is not held while callbacks run, because they may call back into
 * the presenter.
 */
#include "AlertPresenter.h"
#include "Localization.h"
#include "ModalScope.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <vector>

// Reads the field again for each character, so the filter's result is the base for the next one.
// With a filter that keeps digits, "1a2" gives the edits "1", "1a" (kept as "1") and "12".
void AlertHandle::typeInto(int index, const QString& characters)
{
    for (const QChar c : characters)
        editField(index, fieldText(index) + c);
}

// The scripted alert's state: its fields, texts and buttons, no widgets.
class ScriptedAlertHandle final : public AlertHandle {
public:
    // The request is held by reference and must outlive the handle. Texts and tags are filled in
    // step, so one index serves both.
    ScriptedAlertHandle(const AlertRequest& request, ScriptedAlertPresenter& presenter)
        : m_request(request), m_presenter(presenter), m_message(request.message), m_informative(request.informative),
          m_enabled(size_t(request.buttonCount()), true)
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
        // Runs last, so when both rules are set, the text in the tagged field decides over
        // firstButtonDisabled.
        updateFirstButton();
    }

    int fieldCount() const override { return int(m_texts.size()); }
    // An index out of range gives an empty string, not a failure.
    QString fieldText(int index) const override { return m_texts.value(index); }
    int fieldIndex(int tag) const override { return int(m_tags.indexOf(tag)); }
    int fieldTag(int index) const override { return m_tags.value(index); }
    QString message() const override { return m_message; }
    QString informative() const override { return m_informative; }
    void setMessage(const QString& text) override { m_message = text; }
    void setInformative(const QString& text) override { m_informative = text; }
    bool buttonEnabled(int button) const override
    {
        // The sign is tested before the cast, since -1 would turn into a huge size_t.
        return button >= 0 && size_t(button) < m_enabled.size() && m_enabled[size_t(button)];
    }
    void setButtonEnabled(int button, bool enabled) override
    {
        if (button >= 0 && size_t(button) < m_enabled.size())
            m_enabled[size_t(button)] = enabled;
    }
    void editField(int index, const QString& edited) override
    {
        // A press freezes the fields, so the texts returned are those at the moment of the press.
        if (index < 0 || index >= m_texts.size() || m_pressed)
            return;
        // The filter runs before the lock is taken, so it may itself query the presenter.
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
        // The first press wins. m_pressed is an optional, so button 0 counts as pressed too.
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
        // A tag that no field carries gives index -1 and keeps the button disabled.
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
    // The empty act marks a ready-made response; runModal then leaves its button and texts as
    // given.
    m_queue.push_back(Answer{std::move(response), {}});
}

void ScriptedAlertPresenter::pushAct(Act act)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Answer{AlertResponse{}, std::move(act)});
}

void ScriptedAlertPresenter::setHandler(Handler handler)
{
    // runModal works on its own copy, so a handler may replace itself while it runs.
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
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
    // Choosers go into the same list as alerts, so count() and countMessage() include them.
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

// Drops records and pending answers but leaves the handler installed.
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
        // The lock ends with this block: the handler, onShown and act may push answers or edit
        // fields, which lock the same non-recursive mutex and would deadlock.
        std::lock_guard lock(m_mutex);
        m_alerts << request;
        // A queued answer goes before the handler. With neither, the default response presses
        // button 0.
        if (!m_queue.empty()) {
            response = m_queue.front().response;
            act = std::move(m_queue.front().act);
            m_queue.pop_front();
        } else {
            handler = m_handler;
        }
    }
    // The handler answers before the modal state is entered and before onShown is called.
    if (handler)
        response = handler(request);
    ScriptedAlertHandle handle(request, *this);
    ModalScope modal;
    if (request.onShown)
        request.onShown(handle);
    // Follows onShown, so the act finds the texts and buttons as the caller has set them up.
    if (act)
        act(handle);
    // Lets the caller's timers fire while the handle is alive. An answer from pushAct has 0 here
    // and skips the loop.
    if (response.processEventsMs > 0) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < response.processEventsMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    // Only an act's answer is read back from the handle; text repeats the first field, or is empty
    // without fields.
    if (act) {
        response.button = handle.pressed().value_or(0);
        response.fieldValues = handle.texts();
        response.text = response.fieldValues.value(0);
    }
    // Without a check box no state is reported; with one, a missing answer takes its initial
    // state, so a box that starts checked comes back as true.
    if (!request.checkBox)
        response.checked.reset();
    else if (!response.checked)
        response.checked = request.checkBoxChecked;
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
    // An empty queue acts as a cancelled chooser.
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
    // The list is never empty, so cancelIndex() is 0 and Escape gives the same answer as the
    // button.
    alert.buttons = {button.isEmpty() ? Localized("OK") : button};
    return alert;
}
