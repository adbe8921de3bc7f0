/*
 * Turns the texts and values of the settings fields into decisions: what to save, which button to
 * select, what message to show. The functions keep no state between calls; each takes the camera's
 * values beside the typed ones and returns a plain value or small struct for the caller to act on.
 * Times make a round trip, written by dateText and timeText and compared or read back by
 * chooseTime. Identity checks yield a problem that problemKey turns into a message key. Character
 * rules come from CameraText and the factory password from SavedPasswords.
 */
#include "CameraSettingsForm.h"

#include "SavedPasswords.h"

#include <QLocale>
#include <algorithm>

namespace CameraSettingsForm {

namespace {
// Both patterns serve writing and reading, so a change to either affects the two directions alike.
const QString kDatePattern = QStringLiteral("yyyy/MM/dd");
const QString kTimePattern = QStringLiteral("hh:mm AP");

// Both ends are inclusive: 8 and 32 characters pass, 7 and 33 do not.
bool passwordLengthOk(const QString& password) { return password.size() >= 8 && password.size() <= 32; }
}

QString dateText(const QDateTime& when)
{
    return when.isValid() ? QLocale::system().toString(when.toLocalTime(), kDatePattern) : QString();
}

QString timeText(const QDateTime& when)
{
    return when.isValid() ? QLocale::system().toString(when.toLocalTime(), kTimePattern) : QString();
}

QDateTime readDateTexts(const QString& date, const QString& time)
{
    const QString text = date + QLatin1Char(' ') + time;
    const QString pattern = kDatePattern + QLatin1Char(' ') + kTimePattern;
    QDateTime value = QLocale::system().toDateTime(text, pattern);
    // Lets a typed "AM" or "PM" be read where the system locale uses other markers. If this fails
    // too, the result stays invalid and the caller must test it.
    if (!value.isValid())
        value = QLocale::c().toDateTime(text, pattern);
    return value;
}

TimeChoice chooseTime(const QVariant& cameraTime, const QDateTime& shown, const QString& date, const QString& time)
{
    const QDateTime camera = cameraTime.toDateTime();
    // Compared as text, so seconds do not count: a camera at 14:30:45 matches "02:30 PM" and its
    // clock is left alone. An invalid camera time gives two empty texts, which match empty fields.
    if (dateText(camera) == date && timeText(camera) == time)
        return {};
    // The texts are only ever written from a date, which is what they stand
    // for; reading them back is the fallback (a locale's marker may not read).
    QDateTime when = shown;
    // The shown date is used only while it still produces exactly these texts. It keeps the
    // seconds, which reading the texts back would lose.
    if (!when.isValid() || dateText(when) != date || timeText(when) != time)
        when = readDateTexts(date, time);
    // Unreadable texts give the same answer as unchanged ones: no time is saved.
    if (!when.isValid())
        return {};
    return {true, when};
}

const QStringList& videoModes()
{
    // The order is the button order, and modeIndexForValue returns positions in it:
    // "VIDEO_EFFECTS" gives 3. Reordering the list means reordering the buttons.
    static const QStringList modes = {QStringLiteral("VIDEO"),
                                      kEndlessMode,
                                      QStringLiteral("VIDEO_TIME_LAPSE"),
                                      QStringLiteral("VIDEO_EFFECTS"),
                                      QStringLiteral("VIDEO_PHOTO"),
                                      QStringLiteral("HIGH_SPEED")};
    return modes;
}

const QStringList& photoModes()
{
    static const QStringList modes = {QStringLiteral("PHOTO"), QStringLiteral("BURST"),
                                      QStringLiteral("PHOTO_TIME_LAPSE")};
    return modes;
}

bool endlessUnavailable(const QString& videoResolution)
{
    return videoResolution == QLatin1String("FHD60") || videoResolution == QLatin1String("FHD50");
}

int modeIndexForValue(const QStringList& modes, const QString& value)
{
    return value.isEmpty() ? 0 : int(modes.indexOf(value));
}

IdentityCheck checkIdentity(const QString& name, const QString& password, const QString& confirm,
                            const QString& cameraName, const QString& cameraPassword)
{
    IdentityCheck check;
    const bool nameChanged = name != cameraName;
    // A confirmation that differs counts as typed even when the password itself is unchanged, so
    // it reaches the checks below.
    const bool passwordTyped = password != cameraPassword || confirm != cameraPassword;
    if (!nameChanged && !passwordTyped)
        return check;
    check.saveID = true;
    // An unchanged name is not checked for length, so a password can be changed whatever the
    // present name is.
    if (nameChanged && (name.isEmpty() || name.size() > 32))
        check.problem = IdentityProblem::NameLength;
    else if (passwordTyped && !passwordLengthOk(password))
        check.problem = IdentityProblem::PasswordLength;
    else if (passwordTyped && password != confirm)
        check.problem = IdentityProblem::PasswordsDiffer;
    // Set even when a problem was found, so callers must look at problem first. A difference in
    // the confirmation alone does not count as a changed identity.
    check.identityChanged = nameChanged || password != cameraPassword;
    return check;
}

QString problemKey(IdentityProblem problem)
{
    switch (problem) {
    case IdentityProblem::NameLength:
        return QStringLiteral("Setup_IDLengthErr_M");
    case IdentityProblem::PasswordLength:
        return QStringLiteral("WPA2_PswLengthErr_M");
    case IdentityProblem::PasswordsDiffer:
        return QStringLiteral("Setup_PswNotTheSame_M");
    case IdentityProblem::None:
        break;
    }
    return {};
}

FieldEdit filterEdit(CameraText::Field field, const QString& typed, int cursor, const QString& previous)
{
    FieldEdit edit{CameraText::filterTyped(field, typed, previous), 0};
    // The loop below indexes typed up to the cursor, so it must lie within the text.
    cursor = std::clamp(cursor, 0, int(typed.size()));
    if (field == CameraText::Field::CameraName && typed.size() < CameraText::kCameraNamePrefix.size()) {
        edit.cursor = int(edit.text.size());   // the prefix came back
    } else if (field == CameraText::Field::CameraName && !typed.startsWith(CameraText::kCameraNamePrefix)) {
        // Undone: back to where the cursor was before the edit.
        edit.cursor = cursor - int(typed.size() - previous.size());
    } else {
        // Only dropped characters before the cursor move it. With cursor 3 and one disallowed
        // character among the first three, it ends at 2.
        int dropped = 0;
        for (int i = 0; i < cursor; ++i)
            dropped += !CameraText::allowedChar(typed[i]);
        edit.cursor = cursor - dropped;
    }
    // The filtered text can be shorter than the typed one, so the result is held within it.
    edit.cursor = std::clamp(edit.cursor, 0, int(edit.text.size()));
    return edit;
}

CountDownStep countDownStep(const QString& informative)
{
    // Text that is not a number reads as 0 and so ends the count-down. "10" gives "9", "2" gives
    // "1", and "1" completes.
    const long seconds = informative.toLong();
    if (seconds < 2)
        return {QString(), true};
    return {QString::number(seconds - 1), false};
}

bool factoryIdentityKnown(const QString& cameraId, const QString& mac) { return !cameraId.isEmpty() && !mac.isEmpty(); }

bool alreadyDefault(const QString& cameraId, const QString& mac, const QString& wifiId, const QString& password)
{
    // The known test comes first, so two empty names never pass as a match and no password is
    // derived from an empty MAC.
    return factoryIdentityKnown(cameraId, mac) && cameraId == wifiId && password == SavedPasswords::MACtoPassword(mac);
}

}
