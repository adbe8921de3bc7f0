#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <mutex>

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
    // button; -1: the last one.
    int cancelButton = -1;
};

struct AlertResponse {
    int button = 0;            // index into AlertRequest::buttons: 0 is the first
    QString text;              // the text field's value
    QStringList fieldValues;   // the form's values, in order
    int processEventsMs = 0;   // scripted only: keep the modal open this long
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
};

class QtAlertPresenter final : public AlertPresenter {
public:
    AlertResponse runModal(const AlertRequest& request) override;
    QString chooseFolder(const QString& title, const QString& startFolder, const QString& acceptLabel) override;
    bool openUrl(const QUrl& url) override;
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
    void setHandler(Handler handler);         // used when the queue is empty
    void pushFolder(const QString& folder);   // answers for chooseFolder ("" cancels)

    QList<AlertRequest> alerts() const;
    int count() const;
    int countMessage(const QString& message) const;
    QList<QUrl> openedUrls() const;
    void clear();

    AlertResponse runModal(const AlertRequest& request) override;
    QString chooseFolder(const QString& title, const QString& startFolder, const QString& acceptLabel) override;
    bool openUrl(const QUrl& url) override;

private:
    mutable std::mutex m_mutex;
    std::deque<AlertResponse> m_queue;
    std::deque<QString> m_folders;
    Handler m_handler;
    QList<AlertRequest> m_alerts;
    QList<QUrl> m_urls;
};
