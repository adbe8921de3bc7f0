#pragma once
#include "CameraText.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// The rules of the Setup page's camera block, apart from its widgets.
namespace CameraSettingsForm {

// ---- date and time --------------------------------------------------------
// "yyyy/MM/dd" and "hh:mm AP" (12-hour clock with the current locale's AM/PM
// marker), in the computer's time zone; "" for an invalid date.
QString dateText(const QDateTime& when);
QString timeText(const QDateTime& when);
// The date the two texts stand for (current locale, then the C locale's
// "AM"/"PM"); invalid when they do not read as one.
QDateTime readDateTexts(const QString& date, const QString& time);

// Whether a save sets the camera's clock, and to what. cameraTime is what the
// camera reported (a QDateTime or nothing); shown is the date the texts were
// last written from. The clock is sent only when the texts, to the minute,
// differ from the camera's time; what is sent is the date behind the texts.
struct TimeChoice {
    bool saveTime = false;
    QDateTime time;
};
TimeChoice chooseTime(const QVariant& cameraTime, const QDateTime& shown, const QString& dateText,
                      const QString& timeText);

// ---- modes ---------------------------------------------------------------
// The values of the video and the photo mode buttons, in the page's order.
const QStringList& videoModes();   // "VIDEO", "ENDLESS_REC", ...
const QStringList& photoModes();   // "PHOTO", "BURST", "PHOTO_TIME_LAPSE"
inline const QString kEndlessMode = QStringLiteral("ENDLESS_REC");
// Endless recording is not offered at these video resolutions.
bool endlessUnavailable(const QString& videoResolution);
// The button index a mode read from the camera selects: an empty value the
// first button, an unknown one none (-1).
int modeIndexForValue(const QStringList& modes, const QString& value);

// ---- the camera's Wi-Fi identity -------------------------------------------
enum class IdentityProblem { None, NameLength, PasswordLength, PasswordsDiffer };
struct IdentityCheck {
    bool saveID = false;            // a new name or password goes with the save
    bool identityChanged = false;   // the camera's network changes: the link ends
    IdentityProblem problem = IdentityProblem::None;
};
// The name, password and confirmation as typed against the camera's own. A
// new name needs 1 to 32 characters; password fields that differ from the
// camera's password (also along with a new name) need 8 to 32 characters and
// must equal each other. The first failing check is the problem.
IdentityCheck checkIdentity(const QString& name, const QString& password, const QString& confirm,
                            const QString& cameraName, const QString& cameraPassword);
// The message key of a problem ("" for none).
QString problemKey(IdentityProblem problem);

// ---- typing --------------------------------------------------------------
// A field's text and cursor after one edit, as CameraText::filterTyped keeps
// it: the cursor stays after the character the user typed (characters that
// were dropped before it move it back), at the end of a restored "QLT-", and
// where it was before an edit that was undone.
struct FieldEdit {
    QString text;
    int cursor = 0;
};
FieldEdit filterEdit(CameraText::Field field, const QString& typed, int cursor, const QString& previous);

// ---- format and reset ---------------------------------------------------------
// One second of the format count-down, from the alert's informative text:
// below 2 the count-down is over (the text is emptied).
struct CountDownStep {
    QString informative;
    bool completed = false;
};
CountDownStep countDownStep(const QString& informative);

// The factory identity is known when both the camera ID (its factory network
// name) and the MAC (its factory password) are.
bool factoryIdentityKnown(const QString& cameraId, const QString& mac);
// The camera already uses its factory identity.
bool alreadyDefault(const QString& cameraId, const QString& mac, const QString& wifiId, const QString& password);

}
