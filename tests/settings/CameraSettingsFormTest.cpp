/*
 * Exercises the rules behind the camera settings form as plain function calls, with no widget
 * created. Name and password checks, text filtering and mode lookups run on literal inputs, while
 * the clock tests format a date into texts and feed those texts back in. Saving decisions come
 * back as small result structs, so a test can tell "nothing to send" apart from "refused" or "send
 * this value". The tests share just two constants and a string helper, none of which changes, so
 * they can run in any order.
 */
#include "CameraSettingsForm.h"
#include "SavedPasswords.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace Form = CameraSettingsForm;
using CameraText::Field;
using Problem = Form::IdentityProblem;

namespace {
// Stands for the identity already saved on the camera, against which typed values are compared.
// The password has 9 characters, inside the accepted range of 8 to 32, so rows that reuse it fail
// or pass for another reason.
const QString kName = QStringLiteral("QLT-Beach");
const QString kPassword = QStringLiteral("beach2014");

// Builds a string of exact length, which keeps the boundary rows readable: "QLT-" plus chars(28)
// is 32 characters, plus chars(29) is 33.
QString chars(int n) { return QString(n, QLatin1Char('k')); }
}

// Pins which problem is reported when several apply: name length first, then password length, then
// a differing confirmation. A 33-character name with passwords of 3 and 4 characters therefore
// yields NameLength. An edit to the confirmation alone still sets saveID, so the mismatch is
// reported instead of being ignored.
TEST(CameraSettingsForm, IdentityChecksInOrder)
{
    const struct {
        const char* what;
        QString name, password, confirm;
        bool saveID, changed;
        Problem problem;
    } cases[] = {
        {"unchanged", kName, kPassword, kPassword, false, false, Problem::None},
        {"password 7", kName, chars(7), chars(7), true, true, Problem::PasswordLength},
        {"password 8", kName, chars(8), chars(8), true, true, Problem::None},
        {"password 32", kName, chars(32), chars(32), true, true, Problem::None},
        {"password 33", kName, chars(33), chars(33), true, true, Problem::PasswordLength},
        {"length before confirmation", kName, chars(7), chars(9), true, true, Problem::PasswordLength},
        {"confirmation differs", kName, chars(9), chars(10), true, true, Problem::PasswordsDiffer},
        {"only the confirmation typed", kName, kPassword, chars(9), true, false, Problem::PasswordsDiffer},
        {"name 32", QStringLiteral("QLT-") + chars(28), kPassword, kPassword, true, true, Problem::None},
        {"name 33", QStringLiteral("QLT-") + chars(29), kPassword, kPassword, true, true, Problem::NameLength},
        {"name empty", QString(), kPassword, kPassword, true, true, Problem::NameLength},
        {"name before password", QStringLiteral("QLT-") + chars(29), chars(3), chars(4), true, true,
         Problem::NameLength},
        // Typed passwords are checked along with a new name too.
        {"name and mismatched confirmation", QStringLiteral("QLT-Rock"), kPassword, chars(9), true, true,
         Problem::PasswordsDiffer},
        {"name and short password", QStringLiteral("QLT-Rock"), chars(7), chars(7), true, true,
         Problem::PasswordLength},
        {"name and new password", QStringLiteral("QLT-Rock"), chars(12), chars(12), true, true, Problem::None},
    };
    for (const auto& c : cases) {
        const Form::IdentityCheck check = Form::checkIdentity(c.name, c.password, c.confirm, kName, kPassword);
        // Holds for refused input too: saveID says that something was typed, not that it may be
        // sent, so callers need to look at problem as well.
        EXPECT_EQ(check.saveID, c.saveID) << c.what;
        EXPECT_EQ(check.problem, c.problem) << c.what;
        // The changed column counts only in accepted rows; in the others its value is never
        // compared.
        if (c.problem == Problem::None) {
            EXPECT_EQ(check.identityChanged, c.changed) << c.what;
        }
    }
    EXPECT_EQ(Form::problemKey(Problem::NameLength), QStringLiteral("Setup_IDLengthErr_M"));
    EXPECT_EQ(Form::problemKey(Problem::PasswordLength), QStringLiteral("WPA2_PswLengthErr_M"));
    EXPECT_EQ(Form::problemKey(Problem::PasswordsDiffer), QStringLiteral("Setup_PswNotTheSame_M"));
    // No problem gives an empty key, so there is no message to show.
    EXPECT_TRUE(Form::problemKey(Problem::None).isEmpty());
}

// Dropped characters move the cursor back only if they stood before it. In "Home&<Net>" with the
// cursor at 10, three characters go and it lands at 7; in "ab>" with the cursor at 1, the loss
// comes later and it stays at 1.
TEST(CameraSettingsForm, FilterKeepsTheCursorWhereTheUserTyped)
{
    const struct {
        const char* what;
        Field field;
        QString typed;
        int cursor;
        // Matters for the camera name, whose "QLT-" prefix must survive editing. "QLTCam" falls
        // back to the previous "QLT-Cam" with the cursor moved from 3 to 4, while an emptied field
        // keeps the bare prefix.
        QString previous;
        QString text;
        int newCursor;
    } cases[] = {
        {"ampersand typed", Field::CameraPassword, QStringLiteral("ab&cd"), 3, {}, QStringLiteral("abcd"), 2},
        {"angle brackets pasted", Field::YoutubeAccount, QStringLiteral("a<b>c"), 4, {}, QStringLiteral("abc"), 2},
        {"space kept", Field::UstreamAccount, QStringLiteral("a b"), 2, {}, QStringLiteral("a b"), 2},
        {"accented letter", Field::UstreamAccount, QStringLiteral("caf\u00e9!"), 4, {}, QStringLiteral("caf!"), 3},
        {"manual network name",
         Field::AccessPointSsid,
         QStringLiteral("Home&<Net>"),
         10,
         {},
         QStringLiteral("HomeNet"),
         7},
        {"dropped after the cursor", Field::AccessPointPassword, QStringLiteral("ab>"), 1, {}, QStringLiteral("ab"), 1},
        {"name pasted with ampersand", Field::CameraName, QStringLiteral("QLT-A&B"), 7, QStringLiteral("QLT-"),
         QStringLiteral("QLT-AB"), 6},
        {"deleting into the prefix", Field::CameraName, QStringLiteral("QLTCam"), 3, QStringLiteral("QLT-Cam"),
         QStringLiteral("QLT-Cam"), 4},
        {"prefix cut short", Field::CameraName, QStringLiteral("QL"), 2, QStringLiteral("QLT-"), QStringLiteral("QLT-"),
         4},
        {"all deleted", Field::CameraName, QString(), 0, QStringLiteral("QLT-Cam"), QStringLiteral("QLT-"), 4},
        {"typing before the prefix", Field::CameraName, QStringLiteral("XQLT-Cam"), 1, QStringLiteral("QLT-Cam"),
         QStringLiteral("QLT-Cam"), 0},
    };
    for (const auto& c : cases) {
        const Form::FieldEdit edit = Form::filterEdit(c.field, c.typed, c.cursor, c.previous);
        EXPECT_EQ(edit.text, c.text) << c.what;
        EXPECT_EQ(edit.cursor, c.newCursor) << c.what;
    }
}

TEST(CameraSettingsForm, DateTextsReadBackToTheMinute)
{
    // The 40 seconds are there to be lost: the texts stop at the minute, so reading them back
    // gives 21:05:00.
    const QDateTime when(QDate(2014, 2, 3), QTime(21, 5, 40), QTimeZone::systemTimeZone());
    EXPECT_EQ(Form::dateText(when), QStringLiteral("2014/02/03"));
    // Compares only up to the space, leaving the wording of the half-day marker open.
    EXPECT_TRUE(Form::timeText(when).startsWith(QStringLiteral("09:05 "))) << Form::timeText(when).toStdString();
    EXPECT_EQ(Form::readDateTexts(Form::dateText(when), Form::timeText(when)),
              QDateTime(QDate(2014, 2, 3), QTime(21, 5), QTimeZone::systemTimeZone()));
    // February 30 matches the pattern but is no real day, so the result must be invalid and not
    // roll over into March.
    EXPECT_FALSE(Form::readDateTexts(QStringLiteral("2014/02/30"), QStringLiteral("09:05 PM")).isValid());
    EXPECT_TRUE(Form::dateText(QDateTime()).isEmpty());
}

TEST(CameraSettingsForm, ClockSentOnlyWhenTheTextsChanged)
{
    const QDateTime camera(QDate(2014, 2, 3), QTime(9, 5), QTimeZone::systemTimeZone());
    // One hour and 17 seconds on gives 10:05:17, so the visible minute differs and the odd seconds
    // show whether the full date or the texts were used.
    const QDateTime later = camera.addSecs(3600 + 17);
    const auto texts = [](const QDateTime& d) { return std::pair{Form::dateText(d), Form::timeText(d)}; };

    // Untouched, and "now" within the same minute as the camera: nothing.
    for (const QDateTime& shown : {camera, camera.addSecs(30)}) {
        const auto [date, time] = texts(shown);
        EXPECT_FALSE(Form::chooseTime(camera, shown, date, time).saveTime);
    }
    // A changed minute sends the date behind the texts, seconds and all.
    {
        const auto [date, time] = texts(later);
        const Form::TimeChoice choice = Form::chooseTime(camera, later, date, time);
        EXPECT_TRUE(choice.saveTime);
        EXPECT_EQ(choice.time, later);
    }
    // Texts that no date stands behind are read back.
    {
        const auto [date, time] = texts(later);
        const Form::TimeChoice choice = Form::chooseTime(camera, QDateTime(), date, time);
        EXPECT_TRUE(choice.saveTime);
        // With no date to draw on, the texts yield 10:05:00, which is 17 seconds short of later.
        EXPECT_EQ(choice.time, later.addSecs(-17));
    }
    // The camera's clock was not read and nothing is shown: no clock item;
    // unreadable texts send none either.
    EXPECT_FALSE(Form::chooseTime(QVariant(), QDateTime(), QString(), QString()).saveTime);
    EXPECT_FALSE(Form::chooseTime(camera, QDateTime(), QStringLiteral("soon"), QStringLiteral("later")).saveTime);
}

// An empty value selects the first mode, whereas a value foreign to the list gives -1, so callers
// must handle -1 before using it as an index.
TEST(CameraSettingsForm, ModesAndTheirButtons)
{
    EXPECT_EQ(Form::modeIndexForValue(Form::videoModes(), QString()), 0);
    EXPECT_EQ(Form::modeIndexForValue(Form::videoModes(), QStringLiteral("HIGH_SPEED")), 5);
    EXPECT_EQ(Form::modeIndexForValue(Form::videoModes(), Form::kEndlessMode), 1);
    EXPECT_EQ(Form::modeIndexForValue(Form::photoModes(), QStringLiteral("PHOTO_TIME_LAPSE")), 2);
    EXPECT_EQ(Form::modeIndexForValue(Form::photoModes(), QStringLiteral("SLOW_MO")), -1);
    for (const char* r : {"FHD60", "FHD50"})
        EXPECT_TRUE(Form::endlessUnavailable(QString::fromLatin1(r))) << r;
    for (const char* r : {"FHD30", "HD60", ""})
        EXPECT_FALSE(Form::endlessUnavailable(QString::fromLatin1(r))) << r;
}

TEST(CameraSettingsForm, CountDownFromThree)
{
    QString text = QStringLiteral("3");
    QStringList seen;
    int firings = 0;
    // The cap of 10 ends the loop even if no step ever completes; the count below would then be 11
    // and fail.
    for (; firings < 10; ++firings) {
        const Form::CountDownStep step = Form::countDownStep(text);
        text = step.informative;
        seen << text;
        if (step.completed)
            break;
    }
    // The break skips the increment, so firings is 2 after the third step.
    EXPECT_EQ(firings + 1, 3);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("2"), QStringLiteral("1"), QString()}));
    EXPECT_TRUE(Form::countDownStep(QString()).completed);
}

TEST(CameraSettingsForm, FactoryIdentity)
{
    // The factory name ends in the last four characters of this value, 0C21.
    const QString mac = QStringLiteral("3A7F0C21");
    const QString factory = SavedPasswords::MACtoPassword(mac);
    const QString id = QStringLiteral("QLT-0C21");
    EXPECT_TRUE(Form::alreadyDefault(id, mac, id, factory));
    EXPECT_FALSE(Form::alreadyDefault(id, mac, QStringLiteral("QLT-Beach"), factory));
    EXPECT_FALSE(Form::alreadyDefault(id, mac, id, factory + QLatin1Char('1')));
    // Nothing known is nothing to compare: an empty record is not "default".
    EXPECT_FALSE(Form::alreadyDefault(QString(), QString(), QString(), SavedPasswords::MACtoPassword(QString())));
    // Both the name and the MAC are needed; either one missing makes the factory identity unknown.
    EXPECT_FALSE(Form::factoryIdentityKnown(id, QString()));
    EXPECT_FALSE(Form::factoryIdentityKnown(QString(), mac));
}
