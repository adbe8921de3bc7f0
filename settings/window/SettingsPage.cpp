// The Setup page: filling from the camera, the fields, date and time, the
// mode and sound radios, saving to the camera, format and factory reset. The
// rules live in CameraSettingsForm; this file connects them to the widgets,
// the alerts and the camera.
#include "AlertPresenter.h"
#include "CameraSettingsForm.h"
#include "CameraText.h"
#include "CloudAccounts.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "myDTString.h"
#include "myFileViewController.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

namespace Form = CameraSettingsForm;

namespace {
const QString kAppName = QStringLiteral("TELMARON sync.");
// What a radio of the Endless mode shows when it is on at a resolution that
// does not offer it.
const QString kEndlessAlternateImage = QStringLiteral("btn_radio_0.png");

QList<QRadioButton*> videoButtons(const KorvexAppDelegate& c)
{
    return {c.SCMVideo,        c.SCMVideoEndlessREC, c.SCMVideoTimeLpase,
            c.SCMVideoEffects, c.SCMVideoPhoto,      c.SCMVideoHighSpeed};
}

QList<QRadioButton*> photoButtons(const KorvexAppDelegate& c)
{
    return {c.SCMPhoto, c.SCMPhotoBurst, c.SCMPhotoTimeLapse};
}

// Turns on the button at index (none for -1) and off the others.
void selectOnly(const QList<QRadioButton*>& group, qsizetype index)
{
    for (qsizetype i = 0; i < group.size(); ++i)
        group[i]->setChecked(i == index);
}

// The mode value of the button that is on, or nullopt when none is.
std::optional<QString> selectedMode(const QList<QRadioButton*>& group, const QStringList& values)
{
    for (qsizetype i = 0; i < group.size(); ++i)
        if (group[i]->isChecked())
            return values.value(i);
    return std::nullopt;
}

AlertRequest okCancelQuestion(const QString& message)
{
    AlertRequest alert = AlertRequest::ok(message);
    alert.buttons = {Localized("OK"), Localized("Cancel")};
    alert.cancelButton = 1;
    return alert;
}
}

// ---- filling ------------------------------------------------------------------

void KorvexAppDelegate::GetCameraSettings()
{
    // A save button is only offered for what was read: saving what the page
    // shows after a failed read would overwrite the camera with stale values
    // (the cloud save would erase its accounts and access points).
    SCBtnCameraSave->setEnabled(false);
    SCBtnCloudSave->setEnabled(false);
    // A new Ustream account is asked for only by switching it on during this
    // visit: a save must never ask the camera to create the account it holds.
    if (SCUStreamNewUser->isChecked()) {
        SCUStreamNewUser->setChecked(false);
        onBtnUStreamNewUserClick(nullptr);
    }

    // Only the four keys are asked for (a name and password left over from a
    // cancelled save must not become part of the query).
    Settings = QVariantMap{{QStringLiteral("Time"), QString()},
                           {QStringLiteral("Sound"), QString()},
                           {QStringLiteral("VIDEO_MODE"), QString()},
                           {QStringLiteral("PHOTO_MODE"), QString()}};

    const auto camera = videoCamera();
    if (!camera)
        return;   // the application is ending
    SCCameraID->setText(camera->getCameraId());
    SCCameraName->setText(camera->getWifiId());
    beforeChangeCName = camera->getWifiId();
    SCPassword->setText(camera->getPassword());
    SCConfirm->setText(camera->getPassword());
    SCShowPassword->setChecked(false);   // each visit starts with the passwords hidden

    if (!m_CamAccess || !m_CamAccess->GetCameraSettings(Settings)) {
        Log::write(QStringLiteral("GetCameraSettings fail"));
        return;
    }
    Log::write(QStringLiteral("GetCameraSettings success"));
    SetDateTimeTexts(Settings.value(QStringLiteral("Time")).toDateTime());
    onSoundBtnsClick(Settings.value(QStringLiteral("Sound")).toString() == QLatin1String("ON") ? SCSoundON
                                                                                               : SCSoundOFF);
    if (Form::endlessUnavailable(videoResolution) &&
        SCMVideoEndlessREC->property("alternateImage").toString() != kEndlessAlternateImage) {
        // Stays for the rest of the run.
        SCMVideoEndlessREC->setProperty("alternateImage", kEndlessAlternateImage);
        SCMVideoEndlessREC->setStyleSheet(
            QStringLiteral("QRadioButton::indicator:checked { image: url(:/images/%1); }").arg(kEndlessAlternateImage));
    }
    // The camera's own modes are shown as they are, Endless at a resolution
    // that does not offer it too: only the user's choice of it is refused.
    selectOnly(videoButtons(*this),
               Form::modeIndexForValue(Form::videoModes(), Settings.value(QStringLiteral("VIDEO_MODE")).toString()));
    selectOnly(photoButtons(*this),
               Form::modeIndexForValue(Form::photoModes(), Settings.value(QStringLiteral("PHOTO_MODE")).toString()));
    SCBtnCameraSave->setEnabled(true);

    // The account's session is read too, so that a save writes it back.
    CloudSettings = CloudAccounts::emptyCloud();
    if (!m_CamAccess->GetCloudSettings(CloudSettings)) {
        Log::write(QStringLiteral("GetCloudSettings fail"));
        return;
    }
    Log::write(QStringLiteral("GetCloudSettings success"));
    SCBtnCloudSave->setEnabled(true);
    findCloudACTIVE();
    fillCloudAccountFields();
}

// ---- the fields -----------------------------------------------------------------

void KorvexAppDelegate::controlTextDidChange(QLineEdit* field)
{
    using CameraText::Field;
    std::optional<Field> kind;
    if (field == SCCameraName)
        kind = Field::CameraName;
    else if (field == SCPassword || field == SCConfirm)
        kind = Field::CameraPassword;
    else if (field == SCYoutubeUsername || field == SCYoutubePassword)
        kind = Field::YoutubeAccount;
    else if (field == SCUStreamEmail || field == SCUStreamUsername || field == SCUStreamPassword ||
             field == SCUStreamConfirm)
        kind = Field::UstreamAccount;
    if (!kind)
        return;

    const QString typed = field->text();
    const Form::FieldEdit edit = Form::filterEdit(*kind, typed, field->cursorPosition(), beforeChangeCName);
    if (edit.text != typed) {
        field->setText(edit.text);
        field->setCursorPosition(edit.cursor);
    }
    if (field == SCCameraName)
        beforeChangeCName = field->text();
}

void KorvexAppDelegate::controlTextDidEndEditing(QLineEdit* field, int movement)
{
    if (movement != 17)   // only the Tab key scrolls
        return;
    const bool newUser = SCUStreamNewUser->isChecked();
    const double y0 = newUser ? 1474.0 : 1474.0 - 2.3 * SCUStreamPassword->height();
    if (field == SCConfirm) {
        // The content's positions count upwards from its bottom edge.
        const QWidget* content = SCYoutubeUsername->parentWidget();
        const QRect frame = SCYoutubeUsername->geometry();
        const double frameY = content->height() - (frame.y() + frame.height());
        scrollSettingsToY(frameY - window->frameGeometry().height() / 2.0);
    } else if (field == SCUStreamConfirm || (field == SCUStreamPassword && !newUser)) {
        scrollSettingsToY(y0);
    }
}

// ---- date and time --------------------------------------------------------------

void KorvexAppDelegate::SetDateTimeTexts(const QDateTime& date)
{
    m_shownDateTime = date;
    SCCameraDate->setText(Form::dateText(date));
    SCCameraTime->setText(Form::timeText(date));
}

void KorvexAppDelegate::onDateTimeClick()
{
    if (m_shownDateTime.isValid())
        SCDateTimePicker->setDateTime(m_shownDateTime.toLocalTime());
    SCDTConfig->show();
    SCDTConfig->raise();
}

void KorvexAppDelegate::onDateTimeConfigClosed(QAbstractButton* sender)
{
    if (sender == SCDTConfigOK)
        SetDateTimeTexts(SCDateTimePicker->dateTime());
    SCDTConfig->hide();
}

void KorvexAppDelegate::onApplyNowTime(QObject*) { SetDateTimeTexts(QDateTime::currentDateTime()); }

void KorvexAppDelegate::onShowPasswordClick(bool shown)
{
    for (QLineEdit* f : {SCPassword, SCConfirm})
        f->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

// ---- radios -------------------------------------------------------------------------

void KorvexAppDelegate::onVideoModeSelected(QAbstractButton* sender)
{
    const QList<QRadioButton*> group = videoButtons(*this);
    if (sender == SCMVideoEndlessREC && Form::endlessUnavailable(videoResolution)) {
        SCMVideoEndlessREC->setChecked(false);
        alertPresenter().runModal(AlertRequest::ok(Localized("Setup_EndlessErr_M")));
        return;
    }
    // Clicking the button that is on keeps it on.
    selectOnly(group, group.indexOf(static_cast<QRadioButton*>(sender)));
}

void KorvexAppDelegate::onPhotoModeSelected(QAbstractButton* sender)
{
    const QList<QRadioButton*> group = photoButtons(*this);
    selectOnly(group, group.indexOf(static_cast<QRadioButton*>(sender)));
}

void KorvexAppDelegate::onSoundBtnsClick(QAbstractButton* sender)
{
    SCSoundON->setChecked(sender == SCSoundON);
    SCSoundOFF->setChecked(sender == SCSoundOFF);
}

// ---- saving -------------------------------------------------------------------------

void KorvexAppDelegate::onSaveToCamera(QAbstractButton* sender)
{
    if (sender == SCBtnCloudSave) {
        if (SCBtnCloudSave->isEnabled())   // only what was read is saved back
            saveCloudSettings();
        return;
    }
    if (sender != SCBtnCameraSave || !SCBtnCameraSave->isEnabled())
        return;

    const auto camera = videoCamera();
    if (!camera)
        return;
    const QString name = SCCameraName->text();
    const QString password = SCPassword->text();
    const Form::IdentityCheck identity =
        Form::checkIdentity(name, password, SCConfirm->text(), camera->getWifiId(), camera->getPassword());
    if (identity.problem != Form::IdentityProblem::None) {
        alertPresenter().runModal(AlertRequest::ok(Localized(Form::problemKey(identity.problem)) + QLatin1Char('\n')));
        QLineEdit* named = identity.problem == Form::IdentityProblem::NameLength       ? SCCameraName
                           : identity.problem == Form::IdentityProblem::PasswordLength ? SCPassword
                                                                                       : SCConfirm;
        named->setFocus(Qt::OtherFocusReason);
        named->selectAll();
        return;
    }

    // What is sent; Settings takes it over once the camera confirmed it.
    QVariantMap request = Settings;
    if (identity.saveID)
        request.insert(QStringLiteral("IDPassword"),
                       QVariantMap{{QStringLiteral("ID"), name}, {QStringLiteral("Password"), password}});
    const Form::TimeChoice time = Form::chooseTime(Settings.value(QStringLiteral("Time")), m_shownDateTime,
                                                   SCCameraDate->text(), SCCameraTime->text());
    if (time.saveTime)
        request.insert(QStringLiteral("Time"), time.time);
    request.insert(QStringLiteral("Sound"), QLatin1String(SCSoundON->isChecked() ? "ON" : "OFF"));
    if (const auto mode = selectedMode(videoButtons(*this), Form::videoModes()))
        request.insert(QStringLiteral("VIDEO_MODE"), *mode);
    if (const auto mode = selectedMode(photoButtons(*this), Form::photoModes()))
        request.insert(QStringLiteral("PHOTO_MODE"), *mode);

    const bool endsLink = identity.saveID && identity.identityChanged;
    const QString question =
        endsLink ? FormatText(Localized("Setup_Save2Camera_M_2 %@"), kAppName) : Localized("Setup_Save2Camera_M");
    if (alertPresenter().runModal(okCancelQuestion(question)).button != 0)
        return;
    if (!m_CamAccess || !m_CamAccess->SetCameraSettings(request, identity.saveID, time.saveTime))
        return;   // the command core has shown any camera error
    Settings = request;

    // The joined network's entry moves; the camera's own word for its name
    // never chooses a saved secret.
    const QString joined = joinedNetwork();
    updateSSIDPasswd(joined.isEmpty() ? name : joined, name, password);
    alertPresenter().runModal(AlertRequest::ok(endsLink ? FormatText(Localized("Setup_SaveSuccess_M_2 %@"), kAppName)
                                                        : Localized("Setup_ChangesAreSaved_M")));
    if (identity.saveID)
        camera->setPassword(password);
    if (endsLink)
        returnToRefresh();   // the computer's link to the camera's network is gone
}

// ---- format and reset ---------------------------------------------------------------

void KorvexAppDelegate::onBtnFormatClick(QObject*)
{
    // Nothing that is not yet in the sync folder goes without being asked.
    if (!formatKeepsUnsyncedFootage())
        return;
    if (alertPresenter().runModal(okCancelQuestion(Localized("Setup_FormatSD_M"))).button != 0)
        return;
    if (!m_CamAccess || !m_CamAccess->FormatSD()) {
        Log::write(QStringLiteral("onBtnFormatClick FormatSD something wrong"));
        return;
    }
    m_ThumbViewer->setImages({});

    AlertRequest countDownAlert = AlertRequest::ok(Localized("Format"));
    countDownAlert.informative = QStringLiteral("3");
    countDownAlert.firstButtonDisabled = true;
    QPointer<RunLoopTimer> timer;
    countDownAlert.onShown = [this, &timer](AlertHandle& handle) {
        timer = RunLoopTimer::schedule(
            1.0, true, RunLoopTimer::CommonModes, [this](RunLoopTimer* t) { countDown(t); },
            QVariant::fromValue(static_cast<void*>(&handle)), this);
    };
    alertPresenter().runModal(countDownAlert);
    // The handle ends with the alert, however it was closed.
    RunLoopTimer::invalidateAndClear(timer);
}

void KorvexAppDelegate::countDown(RunLoopTimer* timer)
{
    auto* alert = static_cast<AlertHandle*>(timer->userInfo().value<void*>());
    if (!alert)
        return;
    const Form::CountDownStep step = Form::countDownStep(alert->informative());
    alert->setInformative(step.informative);
    if (step.completed) {
        alert->setMessage(Localized("Setup_FormatCompleted_M"));
        alert->setButtonEnabled(0, true);
        timer->invalidate();
    }
}

void KorvexAppDelegate::onBtnResetClick(QObject*)
{
    const auto camera = videoCamera();
    if (!camera)
        return;
    const QString cameraId = camera->getCameraId();
    const QString mac = camera->getMACAddr();
    const QString wifiId = camera->getWifiId();
    const bool alreadyDefault = Form::alreadyDefault(cameraId, mac, wifiId, camera->getPassword());

    const QString question = alreadyDefault ? Localized("Setup_RestoreDefaultSetting_M")
                                            : FormatText(Localized("Setup_RestoreDefaultSetting_M_2 %@"), kAppName);
    if (alertPresenter().runModal(okCancelQuestion(question)).button != 0)
        return;
    if (!m_CamAccess || !m_CamAccess->setDefault()) {
        Log::write(QStringLiteral("onBtnResetClick setDefault something wrong"));
        return;
    }
    // The camera now uses its factory identity; without its ID or MAC that
    // identity is unknown and the saved passwords stay as they are.
    const QString joined = joinedNetwork();
    if (Form::factoryIdentityKnown(cameraId, mac) && !joined.isEmpty())
        updateSSIDPasswd(joined, cameraId, MACtoPassword(mac));
    else
        Log::write(QStringLiteral("onBtnResetClick camera ID or MAC unknown: saved passwords left as they are"));

    alertPresenter().runModal(AlertRequest::ok(alreadyDefault
                                                   ? Localized("Setup_RestoreSuccess_M")
                                                   : FormatText(Localized("Setup_RestoreSuccess_M_2 %@"), kAppName)));
    if (alreadyDefault) {
        tabbarDisable(true);
        GetCameraSettings();
        tabbarDisable(false);
    } else {
        returnToRefresh();
    }
}
