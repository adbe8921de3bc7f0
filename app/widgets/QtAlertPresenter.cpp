/*
 * Shows alerts, folder choosers and save dialogs as modal Qt dialogs and returns the user's answer
 * as plain values. runModal builds a QMessageBox from the request, hands onShown a handle to it,
 * blocks in exec, then reads back the button, texts and check box. The handle reaches buttons and
 * fields by index, so the lists of buttons, edits and tags keep the order in which the widgets
 * were made. Typed and scripted edits both pass through filter, which ends with the rule that
 * enables the first button. The choosers return an empty string when cancelled.
 */
#include "QtAlertPresenter.h"
#include "ModalScope.h"

#include <Localization.h>
#include <RunLoopTimer.h>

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
// The open QMessageBox behind its handle.
class QtAlertHandle final : public AlertHandle {
public:
    // The box and request are held by reference and the lists hold plain pointers to the box's
    // widgets, so the handle must not be used once runModal has returned.
    QtAlertHandle(QMessageBox& box, const AlertRequest& request, QList<QAbstractButton*> buttons,
                  QList<QLineEdit*> edits, QList<int> tags)
        : m_box(box), m_request(request), m_buttons(std::move(buttons)), m_edits(std::move(edits)),
          m_tags(std::move(tags))
    {}

    int fieldCount() const override { return int(m_edits.size()); }
    QString fieldText(int index) const override { return validField(index) ? m_edits[index]->text() : QString(); }
    // Gives -1 for an unknown tag, an index that fieldText answers with an empty string; of
    // duplicate tags the first field wins.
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
        // setText emits no textEdited, so the connection made in runModal does not fire and filter
        // has to be called here.
        m_edits[index]->setText(edited);
        filter(index);
    }
    bool press(int button) override
    {
        // Tells the caller about a disabled or missing button; click() on a disabled one would
        // silently do nothing.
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
                // With "12a3" typed, the cursor at 3 and a filter that drops letters, kept is
                // "123", removed is 1 and the cursor goes to 2. A filter that lengthens the text
                // gives a negative count, which leaves the cursor where it was. The position is
                // computed before setText, because that call moves the cursor to the end.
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
        // A tag that no field carries gives -1 and keeps the button disabled. Blanks count as
        // text, since nothing is trimmed.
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
        // Checked at each event, so the guard follows a setButtonEnabled call made while the box
        // is open.
        if (m_cancel && !m_cancel->isEnabled()) {
            // An ignored close event leaves the dialog open, and returning true keeps QMessageBox
            // from handling it.
            if (event->type() == QEvent::Close) {
                event->ignore();
                return true;
            }
            // Escape can arrive as a ShortcutOverride before its KeyPress, so both are swallowed;
            // other keys pass through.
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

AlertResponse QtAlertPresenter::runModal(const AlertRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("TELMARON sync."));
    box.setText(request.message);
    box.setInformativeText(request.informative);
    box.setIcon(request.style == AlertRequest::Style::Informational ? QMessageBox::Information
                : request.style == AlertRequest::Style::Critical    ? QMessageBox::Critical
                                                                    : QMessageBox::Warning);
    if (request.checkBox) {
        auto* check = new QCheckBox(*request.checkBox, &box);
        check->setObjectName(QStringLiteral("alertCheckBox"));
        check->setAccessibleName(*request.checkBox);
        check->setChecked(request.checkBoxChecked);
        box.setCheckBox(check);
    }
    QStringList buttons = request.buttons;
    if (buttons.isEmpty())
        buttons << Localized("OK");
    // Index i stays the request's button i, whatever order the platform lays the buttons out in;
    // press and response.button rely on this.
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* b = box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        made << b;
        if (i == 0)
            box.setDefaultButton(b);
    }
    // Escape and the close box answer with the cancel button, never with a
    // button that acts.
    const int cancelIndex = request.cancelIndex();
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
        // Also cuts an initial text that is longer than the limit; zero or less keeps QLineEdit's
        // own limit.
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
    // Column 0 is left to the icon: in a grid of three columns the widget starts at column 1 and
    // spans two. Adding it to the layout also makes the box its parent, which deletes it.
    if (accessory) {
        // QMessageBox has no accessory slot: put the widget under the texts.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(accessory, grid->rowCount(), 1, 1, grid->columnCount() - 1);
        if (!edits.isEmpty())
            edits.first()->setFocus();
    }

    QtAlertHandle handle(box, request, made, edits, tags);
    // textEdited fires for the user's typing only, so the setText inside filter does not call
    // filter again.
    for (int i = 0; i < edits.size(); ++i)
        QObject::connect(edits[i], &QLineEdit::textEdited, &box, [&handle, i] { handle.filter(i); });
    // Applies the rule to the initial texts before the box shows. Where the request has such a
    // rule, it overrides the state set for firstButtonDisabled.
    handle.updateFirstButton();

    AlertResponse response;
    {
        // onShown has to run before exec, which returns only when the box has closed; later
        // changes through the handle must come from events handled while exec runs.
        ModalScope modal;
        if (request.onShown)
            request.onShown(handle);
        box.exec();
    }
    // indexOf gives -1 when no button was clicked. The fallback then takes cancelButton if it is
    // in range, else the last button: 2 for three buttons and a cancelButton of -1.
    response.button = made.indexOf(box.clickedButton());
    if (response.button < 0)
        // Closed with Escape or the close box: the cancel button.
        response.button = request.cancelButton >= 0 && request.cancelButton < buttons.size() ? request.cancelButton
                                                                                             : buttons.size() - 1;
    // Texts are filled in whichever button was pressed, so callers must look at response.button
    // first. A single-field alert returns its text both here and as the only entry of fieldValues.
    if (!edits.isEmpty())
        response.text = edits.first()->text();
    for (auto* e : edits)
        response.fieldValues << e->text();
    if (box.checkBox())
        response.checked = box.checkBox()->isChecked();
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

QString QtAlertPresenter::chooseSaveFile(const QString& title, const QString& suggestedPath, const QString& filter)
{
    QFileDialog dialog(QApplication::activeWindow(), title, suggestedPath, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Preselects the suggested name. AnyFile accepts names that do not exist yet, and the dialog
    // only returns the path without creating the file.
    dialog.selectFile(suggestedPath);
    ModalScope modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
