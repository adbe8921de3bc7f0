// The Setup page's streaming accounts and the access-point screen: the cloud
// save, the access-point button, the Ustream help and new-account layout, and
// the access-point list with its prompts. The rules live in CloudAccounts
// and CloudAccessPoints; this file connects the widgets and alerts to them.
#include "AlertPresenter.h"
#include "CameraText.h"
#include "CloudAccessPoints.h"
#include "CloudAccounts.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "SetButtonTitleColor.h"
#include "myCloudAPViewController.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantList>

namespace {
// Moves streaming accounts and access points between the page's widgets, the shared CloudSettings
// map and the camera. Picking a network in the list changes only CloudSettings and marks the save
// button; the camera receives the change when saveCloudSettings sends a copy of the map, which
// replaces CloudSettings on success. The list is a camera scan merged with the saved APList, and
// CloudActiveHandler looks the picked name up in it to choose a prompt. While a prompt with text
// fields is open, a timer keeps its OK button in step with the text.
const QString kNone = QStringLiteral("NONE");
// The tag of the SSID field of the manual prompt (checkIDPasswdLength reads
// it), and of the password fields.
constexpr int kSsidFieldTag = 1000;
// Must differ from kSsidFieldTag: the prompts' text filter tells the fields apart by tag alone and
// treats whatever is not the SSID tag as a password.
constexpr int kPasswordFieldTag = 1001;

// The access-point button's fonts: a sans face every Linux desktop has.
const QString kTitleFamily = QStringLiteral("DejaVu Sans");
// The size at which the invitation is measured before it is fitted to the button. An active
// network's name uses kActivePoints without any fitting.
constexpr int kPlaceholderPoints = 16;
constexpr int kActivePoints = 22;

QColor yellow() { return QColor::fromRgbF(1.0f, 1.0f, 0.0f, 1.0f); }

}

bool KorvexAppDelegate::checkUstreamPasswd(const QString& text) { return CloudAccounts::checkUstreamPasswd(text); }

// ---- the cloud save ------------------------------------------------------------------

void KorvexAppDelegate::saveCloudSettings()
{
    // Everything is prepared on a copy: a refused, cancelled or failed save
    // leaves CloudSettings as the page shows it.
    QVariantMap cloud = CloudSettings;
    // The texts are handed over as typed; applyAccounts does the checking and names the field to
    // correct when it refuses.
    CloudAccounts::Fields fields;
    fields.youtubeUsername = SCYoutubeUsername->text();
    fields.youtubePassword = SCYoutubePassword->text();
    fields.ustreamNew = SCUStreamNewUser->isChecked();
    fields.ustreamEmail = SCUStreamEmail->text();
    fields.ustreamUsername = SCUStreamUsername->text();
    fields.ustreamPassword = SCUStreamPassword->text();
    fields.ustreamConfirm = SCUStreamConfirm->text();
    if (const auto refusal = CloudAccounts::applyAccounts(cloud, fields)) {
        alertPresenter().runModal(AlertRequest::ok(refusal->message, refusal->informative));
        // The field to correct first takes the keyboard.
        using F = CloudAccounts::Field;
        const F f = refusal->field;
        // The last branch has no test of its own: a value other than the five named ones lands on
        // the confirmation field, so a new Field value needs its own branch here.
        QLineEdit* field = f == F::YoutubeUsername   ? SCYoutubeUsername
                           : f == F::YoutubePassword ? SCYoutubePassword
                           : f == F::UstreamEmail    ? SCUStreamEmail
                           : f == F::UstreamUsername ? SCUStreamUsername
                           : f == F::UstreamPassword ? SCUStreamPassword
                                                     : SCUStreamConfirm;
        // Focus alone would leave a field that is scrolled out of view where it is, so the area is
        // moved to it as well.
        field->setFocus(Qt::OtherFocusReason);
        SettingsArea->ensureWidgetVisible(field);
        return;
    }

    // Trimming works on the copy and comes before the question, so after Cancel the page still has
    // its full list although the removal is already in the log.
    if (const auto removed = CloudAccounts::trimAccessPoints(cloud))
        Log::write(QStringLiteral("onSaveToCamera remove oldest one %1").arg(*removed));

    AlertRequest confirm;
    confirm.message = Localized("Setup_SaveCloud2Camera_M");
    confirm.buttons = {Localized("OK"), Localized("Cancel")};
    // The answer is an index into buttons: 0 is OK, 1 is Cancel. Without camera access the save
    // ends here with no further message.
    if (alertPresenter().runModal(confirm).button != 0 || !m_CamAccess)
        return;

    // Read before the call so that a rise during it can be seen: 4 before and 5 after means an
    // error alert was already asked for, while 4 and 4 brings up the general failure message.
    const quint64 errorAlertsBefore = m_errorAlertsAsked;
    if (!m_CamAccess->SetCloudSettings(cloud)) {
        // A camera error code has shown its own alert; a save that never got
        // an answer must not pass for one that did.
        if (m_errorAlertsAsked == errorAlertsBefore)
            alertPresenter().runModal(AlertRequest::ok(Localized("Setup_CloudSaveFailed_M")));
        return;
    }
    Log::write(QStringLiteral("SetCloudSettings success"));
    // Must come before findCloudACTIVE, which draws the button from CloudSettings and would
    // otherwise show the state before the save.
    CloudSettings = cloud;
    markCloudAPUnsaved(false);
    findCloudACTIVE();
    alertPresenter().runModal(AlertRequest::ok(Localized("Setup_ChangesAreSaved_M")));
}

// ---- filling from CloudSettings ------------------------------------------------------

bool KorvexAppDelegate::findCloudACTIVE()
{
    // The button is first drawn as if no network were active and then changed if one is. A network
    // that was deactivated thus leaves no name, colour or lock behind.
    QFont font(kTitleFamily);
    font.setPointSize(kPlaceholderPoints);
    const QString invitation = Localized("Click Here to Add Cloud AP");
    // Measured at kPlaceholderPoints, the same size that is passed to fittedPointSize; the two
    // must agree or the fitted size is worked out from the wrong width.
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(invitation);
    font.setPointSize(CloudAccounts::fittedPointSize(titleWidth, SCloudAPBtn->width(), kPlaceholderPoints));
    SCloudAPBtn->setFont(font);
    SCloudAPBtn->setText(invitation);
    SetButtonTitleColor(SCloudAPBtn, yellow());
    SCamLock->hide();

    const auto active = CloudAccounts::activeRecord(CloudSettings);
    if (active) {
        QFont bold(kTitleFamily);
        bold.setPointSize(kActivePoints);
        bold.setBold(true);
        SCloudAPBtn->setFont(bold);
        SCloudAPBtn->setText(active->value(QStringLiteral("SSID")).toString());
        SetButtonTitleColor(SCloudAPBtn, TitleColor::cyan());
        // Only the exact text NONE hides the lock. A missing or empty CIPHER differs from it and
        // counts as protected.
        SCamLock->setVisible(active->value(QStringLiteral("CIPHER")).toString() != kNone);
    }
    // The button's text is its accessible name; the lock says the rest.
    SCloudAPBtn->setAccessibleDescription(active && !SCamLock->isHidden() ? Localized("Password") : QString());
    return active.has_value();
}

// Call it only after CloudSettings was read from the camera, because it also clears the unsaved
// mark. A missing account or key gives an empty field. The confirmation gets the stored password
// too, so an untouched page has a matching pair.
void KorvexAppDelegate::fillCloudAccountFields()
{
    const QVariantMap ustream = CloudSettings.value(QStringLiteral("Ustream")).toMap();
    const QVariantMap youtube = CloudSettings.value(QStringLiteral("Youtube")).toMap();
    SCUStreamEmail->setText(ustream.value(QStringLiteral("EMAIL")).toString());
    SCUStreamUsername->setText(ustream.value(QStringLiteral("USERNAME")).toString());
    SCUStreamPassword->setText(ustream.value(QStringLiteral("PASSWORD")).toString());
    SCUStreamConfirm->setText(ustream.value(QStringLiteral("PASSWORD")).toString());
    SCYoutubeUsername->setText(youtube.value(QStringLiteral("USERNAME")).toString());
    SCYoutubePassword->setText(youtube.value(QStringLiteral("PASSWORD")).toString());
    // What the camera holds now is what the page shows.
    markCloudAPUnsaved(false);
}

// Keeps the flag, the title and the accessible description in step. The title is rebuilt from the
// localized text on each call, so repeated calls don't pile up dots.
void KorvexAppDelegate::markCloudAPUnsaved(bool unsaved)
{
    m_cloudAPUnsaved = unsaved;
    SCBtnCloudSave->setText(unsaved ? QStringLiteral("\u25CF ") + Localized("SaveToCamera")
                                    : Localized("SaveToCamera"));
    SCBtnCloudSave->setAccessibleDescription(unsaved ? Localized("Setup_CloudUnsaved_M") : QString());
}

// ---- the Ustream block ---------------------------------------------------------------

void KorvexAppDelegate::onBtnUstreamHelpClick(QObject*)
{
    alertPresenter().runModal(AlertRequest::ok(Localized("Setup_UstreamInfo_M")));
}

void KorvexAppDelegate::onBtnUStreamNewUserClick(QObject*)
{
    // The layout follows the check box and not the argument, which lets GetCameraSettings call
    // this with a null pointer after clearing the box. Positions come from the recorded original
    // frames, so switching back and forth doesn't add up shifts.
    const bool isNew = SCUStreamNewUser->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{SCLabelUStreamEmail, SCUStreamEmail, SCLabelUStreamConfirm, SCUStreamConfirm})
        w->setVisible(isNew);

    // The scroll area places its document; only the size is ours.
    QWidget* content = SettingsArea->widget() ? SettingsArea->widget() : SettingsContent;
    const QSizeF full = OriginalScrollFrame.size();
    if (isNew) {
        content->resize(full.toSize());
        SCUStreamUsername->setGeometry(m_OriginalSCUStreamUsername.toRect());
        SCLabelUStreamUsername->setGeometry(m_OriginalSCLabelUStreamUsername.toRect());
        SCUStreamPassword->setGeometry(m_OriginalSCUStreamPassword.toRect());
        SCLabelUStreamPassword->setGeometry(m_OriginalSCLabelUStreamPassword.toRect());
        SCUStreamLine->setGeometry(m_OriginalSCUStreamLine.toRect());
        SCBtnCloudSave->setGeometry(m_OriginalSCBtnSecondSave.toRect());
        return;
    }
    // The e-mail and confirmation rows are hidden: the rows below move up
    // into the gap (y grows downwards here) and the document ends earlier.
    const double gap = 2.3 * SCUStreamPassword->height();
    // The gap is computed before this line because the field gets a new frame here. The password
    // takes the user name's place and the user name takes the e-mail's. With a field 20 pixels
    // high the gap is 46, so the line, the save button and the end of the content all move up by
    // 46.
    SCUStreamPassword->setGeometry(m_OriginalSCUStreamUsername.toRect());
    SCLabelUStreamPassword->setGeometry(m_OriginalSCLabelUStreamUsername.toRect());
    // The e-mail widgets are hidden but keep their geometry, so their place can still be read.
    SCUStreamUsername->setGeometry(SCUStreamEmail->geometry());
    SCLabelUStreamUsername->setGeometry(SCLabelUStreamEmail->geometry());
    SCUStreamLine->setGeometry(m_OriginalSCUStreamLine.translated(0, -gap).toRect());
    SCBtnCloudSave->setGeometry(m_OriginalSCBtnSecondSave.translated(0, -gap).toRect());
    content->resize(QSizeF(full.width(), full.height() - gap).toSize());
}

// ---- the access-point screen -------------------------------------------------------

void KorvexAppDelegate::onBtnCloudAPSetClick(QObject*)
{
    // The list is filled before it is shown. If the scan brings no reply the screen opens all the
    // same, with the earlier entries. The tab bar is disabled here and BackToSetting enables it
    // again.
    RefreshCloudAP();
    setContentView(CloudAPList);
    tabbarDisable(true);
}

void KorvexAppDelegate::BackToSetting(QObject*)
{
    // Leaving the list neither saves nor discards: choices made there stay in CloudSettings, and
    // the save button keeps its mark.
    setContentView(CameraView);
    tabbarDisable(false);
}

void KorvexAppDelegate::RefreshCloudAP()
{
    if (!m_CamAccess)
        return;
    // An empty optional means no answer came. An answer with empty text is different and still
    // goes through the parse and the merge.
    const std::optional<QString> reply = m_CamAccess->ScanAP();
    if (!reply)
        return;   // the list keeps what it shows
    Log::write(QStringLiteral("RefreshCloudAP %1").arg(*reply));
    // The saved networks come from CloudSettings, not from a new read of the camera, so choices
    // that are not saved yet already count in the list.
    const QList<AccessPointEntry> entries = CloudAccessPoints::mergeAndSortAP(
        CloudAccessPoints::parseScan(*reply), CloudSettings.value(QStringLiteral("APList")).toList());
    QList<QVariantMap> list;
    for (const AccessPointEntry& e : entries)
        list << e.toMap();
    // CloudActiveHandler reads name, TYPE, icon, CIPHER, status and canActivate back from these
    // maps, so a key renamed in toMap must be renamed there too.
    m_CloudAPViewer->setWifilist(list);
    m_CloudAPViewer->collectionView()->clearSelection();
}

void KorvexAppDelegate::checkIDPasswdLength(RunLoopTimer* timer)
{
    // The prompt's handle travels as an untyped raw pointer, so the timer must end before the
    // handle does. CloudActiveHandler sees to that right after runModal returns.
    auto* prompt = timer ? static_cast<AlertHandle*>(timer->userInfo().value<void*>()) : nullptr;
    if (!prompt)
        return;
    // A prompt whose informative text is the localized "Password" has a single field, index 0. The
    // manual form has two, and its SSID field is found by tag; an index below 0 keeps OK disabled.
    // The form's password isn't looked at, since an open network has none.
    int field = 0;
    if (prompt->informative() != Localized("Password"))
        field = prompt->fieldIndex(kSsidFieldTag);
    prompt->setButtonEnabled(0, field >= 0 && !prompt->fieldText(field).isEmpty());
}

void KorvexAppDelegate::CloudActiveHandler(const QString& name)
{
    const QList<QVariantMap> list = m_CloudAPViewer->wifilist();
    // The search stops at the first match, so of two entries with the same name the upper one is
    // used.
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size() && index < 0; ++i)
        if (list[i].value(QStringLiteral("name")).toString() == name)
            index = i;
    const QVariantMap entry = index >= 0 ? list[index] : QVariantMap();
    // A name that isn't in the list gives an empty entry of type Other, without icon or cipher. It
    // therefore ends up at the form that asks for SSID and password.
    const int type = index >= 0 ? entry.value(QStringLiteral("TYPE")).toInt() : int(AccessPointEntry::Other);
    // Protection is judged by the icon alone: an entry without one gets the cipher NONE even if it
    // carries another CIPHER value.
    const bool isProtected = !entry.value(QStringLiteral("icon")).toString().isEmpty();
    QString cipher = isProtected ? entry.value(QStringLiteral("CIPHER")).toString() : kNone;
    // Only the first row can count as active, so this relies on the merge placing the active
    // network at the top. The status is compared as localized text and must be written with the
    // same key.
    const bool active = index == 0 && entry.value(QStringLiteral("status")).toString() == Localized("Active");
    const bool saved = type == AccessPointEntry::SavedInRange || type == AccessPointEntry::SavedOutOfRange;

    auto refreshLater = [this] {
        markCloudAPUnsaved(true);
        // After the handler and its prompt have returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_ExitApp)
                    return;   // quitting: no scan of a camera being left
                // Emptied first because RefreshCloudAP keeps the old rows when the scan fails, and
                // those would still show the status from before the change. The button is redrawn
                // from CloudSettings either way.
                m_CloudAPViewer->setWifilist({});
                m_CloudAPViewer->collectionView()->clearSelection();
                RefreshCloudAP();
                findCloudACTIVE();
            },
            Qt::QueuedConnection);
    };

    // An active network is only offered for deactivation; its password can't be edited from here.
    if (active) {
        AlertRequest a;
        a.message = name;
        a.buttons = {Localized("Delete"), Localized("Cancel")};
        if (alertPresenter().runModal(a).button == 0) {
            CloudAccounts::deactivateAll(CloudSettings);
            refreshLater();
        }
        return;
    }
    // A missing canActivate counts as true, so only an explicit false refuses. The test stands
    // after the active branch so that an active network with such a name can still be switched
    // off.
    if (index >= 0 && !entry.value(QStringLiteral("canActivate"), true).toBool()) {
        // Its name cannot go into the camera's document unescaped.
        alertPresenter().runModal(AlertRequest::ok(name, Localized("CloudAP_NameNotAllowed_M")));
        return;
    }

    // The prompts' fields take what the Setup page's fields take; OK waits
    // for the text that is needed.
    auto filter = [](const QString& typed, int tag) {
        return CameraText::filterTyped(tag == kSsidFieldTag ? CameraText::Field::AccessPointSsid
                                                            : CameraText::Field::AccessPointPassword,
                                       typed, QString());
    };
    // The handle exists only once the prompt is shown, so the timer starts from onShown. An
    // earlier timer is ended first, as it would carry the handle of another prompt. It fires every
    // half second in the modal mode because runModal is still waiting.
    auto watch = [this](AlertHandle& handle) {
        RunLoopTimer::invalidateAndClear(checkIDPasswdTimer);
        checkIDPasswdTimer = RunLoopTimer::schedule(
            0.5, true, RunLoopTimer::ModalPanelMode, [this](RunLoopTimer* t) { checkIDPasswdLength(t); },
            QVariant::fromValue(static_cast<void*>(&handle)), this);
    };

    AlertRequest prompt;
    prompt.message = name;
    prompt.buttons = {Localized("OK"), Localized("Cancel")};
    // A saved network that is not active can also be forgotten.
    const int forgetButton = saved ? 2 : -1;
    if (saved) {
        // Appended last so that OK and Cancel keep the indexes 0 and 1 and Forget gets 2, the
        // value held in forgetButton.
        prompt.buttons << Localized("Forget");
        prompt.cancelButton = 1;
    }
    QString password;
    QString ssid = name;
    // An unprotected entry of type Other gets the form with SSID and password, and a protected one
    // gets a single password field. What remains, an unprotected entry of another type, gets only
    // the buttons and needs no timer.
    if (!isProtected && type == AccessPointEntry::Other) {
        prompt.accessory = AlertRequest::Accessory::Form;
        prompt.fields = {{Localized("Network SSID"), QString(), false, kSsidFieldTag},
                         {Localized("Password"), QString(), true, kPasswordFieldTag}};
        prompt.firstButtonNeedsTextInTag = kSsidFieldTag;
        prompt.textFilter = filter;
        prompt.onShown = watch;
    } else if (isProtected) {
        // More than a caption: checkIDPasswdLength compares this text to recognise the prompt with
        // one field.
        prompt.informative = Localized("Password");
        prompt.accessory = AlertRequest::Accessory::SecureField;
        prompt.accessoryTag = kPasswordFieldTag;
        // A saved network starts with its stored password, so OK alone is enough to activate it
        // again.
        prompt.accessoryText = saved ? CloudAccounts::savedPassword(CloudSettings, name) : QString();
        prompt.firstButtonNeedsTextInTag = kPasswordFieldTag;
        prompt.textFilter = filter;
        prompt.onShown = watch;
    }
    const AlertResponse answer = alertPresenter().runModal(prompt);
    // Must come before the answer is handled: the prompt has closed, and the timer still carries
    // the pointer to its handle.
    RunLoopTimer::invalidateAndClear(checkIDPasswdTimer);

    if (answer.button == forgetButton) {
        // The unsaved mark and the new scan follow only when forget reports that it changed
        // something.
        if (CloudAccounts::forget(CloudSettings, name))
            refreshLater();
        return;
    }
    if (answer.button != 0)
        return;   // Cancel changes nothing
    if (!isProtected && type == AccessPointEntry::Other) {
        // The indexes follow the order of prompt.fields: 0 is the SSID, 1 the password. A missing
        // value reads as empty text, so an incomplete answer stops at the SSID test. That test is
        // needed even though OK waits for text, because keepAllowed may leave nothing.
        ssid = CameraText::keepAllowed(answer.fieldValues.value(0));
        password = CameraText::keepAllowed(answer.fieldValues.value(1));
        if (ssid.isEmpty())
            return;
        // The cipher of a typed network isn't known. Without a password it is NONE, an open
        // network; with one it is left empty, which differs from NONE.
        cipher = password.isEmpty() ? kNone : QString();
    } else if (isProtected) {
        password = CameraText::keepAllowed(answer.text);
        if (password.isEmpty())
            return;   // a protected network needs its password
    }
    // An unprotected entry of another type arrives here with its own name, an empty password and
    // NONE. The call works on CloudSettings directly, so refreshLater must follow to set the
    // unsaved mark and redraw the list and the button.
    CloudAccounts::activate(CloudSettings, ssid, password, cipher);
    refreshLater();
}
