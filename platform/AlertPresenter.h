#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class AlertHandle;

// One modal alert: message, informative text, buttons (the first is the
// default) and an optional accessory view.
struct AlertRequest {
    enum class Accessory { None, SecureField, TextField, Form };
    enum class Style { Warning, Informational, Critical };
    struct Field {   // one row of a small form
        QString label;
        QString value;
        bool secure = false;
        int tag = 0;
    };

    QString message;
    QString informative;
    QStringList buttons;   // empty means one localized "OK"
    Style style = Style::Warning;
    Accessory accessory = Accessory::None;
    QString accessoryText;   // initial text of a secure or plain text field
    QString accessoryPlaceholder;
    int accessoryTag = 0;
    int maxLength = 0;     // 0: unlimited
    QList<Field> fields;   // Accessory::Form
    // The answer when the alert is closed with Escape or its close box: this
    // button; -1: the last one. While that button is disabled, Escape and the
    // close box do nothing (an alert whose only button waits cannot be
    // dismissed before it is enabled).
    int cancelButton = -1;

    // A check box under the texts (an option that goes with the answer):
    // its label, or none; and whether it starts checked.
    std::optional<QString> checkBox;
    bool checkBoxChecked = false;

    // The first button starts disabled (a count-down enables it later
    // through the handle).
    bool firstButtonDisabled = false;
    // The first button is enabled exactly while the accessory field with
    // this tag holds text (checked on every change; disabled at the start
    // when it is empty).
    std::optional<int> firstButtonNeedsTextInTag;
    // Applied to an accessory field's text on every edit (typing, pasting,
    // deleting): gets the text as edited and the field's tag, returns what
    // the field keeps. The cursor stays where the user was typing.
    std::function<QString(const QString& typed, int fieldTag)> textFilter;
    // Called once when the alert opens, with a handle that stays valid until
    // the alert closes: the caller's timers read the fields, change the
    // texts and enable buttons through it. Whatever keeps the handle must
    // drop it (stop its timers) once runModal has returned.
    std::function<void(AlertHandle&)> onShown;

    // A message with one button ("OK" in the user's language unless named).
    static AlertRequest ok(const QString& message, const QString& informative = QString(),
                           const QString& button = QString());

    int buttonCount() const { return buttons.isEmpty() ? 1 : int(buttons.size()); }
    // The button that Escape and the close box answer with.
    int cancelIndex() const
    {
        const int n = buttonCount();
        return cancelButton >= 0 && cancelButton < n ? cancelButton : n - 1;
    }
};

// The open alert, seen from its caller's timers (and from tests).
// Fields are the accessory's text fields in order: the single field is 0.
class AlertHandle {
public:
    virtual ~AlertHandle() = default;
    virtual int fieldCount() const = 0;
    virtual QString fieldText(int index) const = 0;
    // The field with that tag, or -1.
    virtual int fieldIndex(int tag) const = 0;
    virtual int fieldTag(int index) const = 0;
    virtual QString message() const = 0;
    virtual QString informative() const = 0;
    virtual void setMessage(const QString& text) = 0;
    virtual void setInformative(const QString& text) = 0;
    virtual bool buttonEnabled(int button) const = 0;
    virtual void setButtonEnabled(int button, bool enabled) = 0;
    // As the user would: the field's whole text after one edit (a keystroke,
    // a paste, a deletion), passed through the request's filter.
    virtual void editField(int index, const QString& edited) = 0;
    // Types the characters one keystroke at a time at the end of the field.
    void typeInto(int index, const QString& characters);
    // Presses the button; false (and the alert stays open) when it is
    // disabled or does not exist.
    virtual bool press(int button) = 0;
};

struct AlertResponse {
    int button = 0;            // index into AlertRequest::buttons: 0 is the first
    QString text;              // the text field's value
    QStringList fieldValues;   // the form's values, in order
    int processEventsMs = 0;   // scripted only: keep the modal open this long
    // The check box as it was left (scripted: as the request had it unless given).
    std::optional<bool> checked = std::nullopt;
};

// Modal alerts, the folder chooser and opening a URL. Main thread only. Who
// shows alerts is given one explicitly (the controller through its
// dependencies), so tests answer them with a scripted presenter.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual AlertResponse runModal(const AlertRequest& request) = 0;
    // Returns the chosen folder, or an empty string when the user cancelled.
    // Folders only, one at a time; new folders may be made. acceptLabel: the
    // confirm button's text (empty: the system's).
    virtual QString chooseFolder(const QString& title, const QString& startFolder,
                                 const QString& acceptLabel = QString()) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    // Asks where to save one file: returns the chosen path, or an empty
    // string when the user cancelled. suggestedPath: the folder and default
    // name offered; filter: e.g. "PNG (*.png)". An existing file is replaced
    // only once the user agreed to.
    virtual QString chooseSaveFile(const QString& title, const QString& suggestedPath, const QString& filter) = 0;

    // Shows AlertRequest::ok and waits until it is closed.
    void showOK(const QString& message, const QString& informative = QString(), const QString& button = QString())
    {
        runModal(AlertRequest::ok(message, informative, button));
    }
};

// Answers from a queue (or a handler) and records every alert, so GUI flows
// run end to end in tests. Each answer is given inside a real modal run: the
// modal state is entered, events are processed for processEventsMs, then left.
class ScriptedAlertPresenter final : public AlertPresenter {
public:
    using Handler = std::function<AlertResponse(const AlertRequest&)>;

    void push(AlertResponse response);
    void pushButton(int button) { push(AlertResponse{button, {}, {}, 0}); }
    void pushText(const QString& text, int button = 0) { push(AlertResponse{button, text, {}, 0}); }
    // An answer given by acting on the open alert: act types, waits for
    // timers and presses a button through the handle. The pressed button is
    // the answer and the fields' texts are the handle's; when act pressed
    // none, the first button answers with the fields as they are.
    using Act = std::function<void(AlertHandle&)>;
    void pushAct(Act act);
    void setHandler(Handler handler);   // used when the queue is empty
    // Answers for chooseFolder ("" cancels); each chooser is recorded as an
    // alert: its title as message, the folder it starts in as informative.
    void pushFolder(const QString& folder);
    // Answers for chooseSaveFile ("" cancels); without one it cancels. The
    // suggested paths asked with are kept.
    void pushSaveFile(const QString& path);
    QStringList suggestedSavePaths() const;

    QList<AlertRequest> alerts() const;
    int count() const;
    int countMessage(const QString& message) const;
    QList<QUrl> openedUrls() const;
    // Every edit of an accessory field, as typed and as the filter left it.
    struct Edit {
        int fieldTag = 0;
        QString typed;
        QString kept;
    };
    QList<Edit> edits() const;
    void clear();

    AlertResponse runModal(const AlertRequest& request) override;
    QString chooseFolder(const QString& title, const QString& startFolder, const QString& acceptLabel) override;
    bool openUrl(const QUrl& url) override;
    QString chooseSaveFile(const QString& title, const QString& suggestedPath, const QString& filter) override;

private:
    mutable std::mutex m_mutex;
    struct Answer {
        AlertResponse response;
        Act act;
    };
    std::deque<Answer> m_queue;
    std::deque<QString> m_folders;
    std::deque<QString> m_saveFiles;
    QStringList m_suggestedSavePaths;
    Handler m_handler;
    QList<AlertRequest> m_alerts;
    QList<QUrl> m_urls;
    QList<Edit> m_edits;
    friend class ScriptedAlertHandle;
};
