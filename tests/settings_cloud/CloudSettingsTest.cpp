/*
 * Drives the cloud settings page against a simulated camera and compares three things after a
 * save: the document the camera holds, the alerts raised and the state of the page's widgets. A
 * test usually loads a document into the camera, launches the controller, reads the page, queues
 * the alert answers and then saves. The answers have to be queued first, because the save returns
 * with its alerts already answered and counted. Camera, controller and alert recorder are shared
 * by the steps of one test, so loops clear the alerts and faults between rounds.
 */
#include "CloudFixture.h"
#include "Localization.h"
#include "Log.h"
#include "SetButtonTitleColor.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {
class CloudSaveTest : public CloudFixture {
protected:
    // Answers the confirmation with OK and the success alert with OK.
    void confirmSave()
    {
        // Index 0 is OK in the confirmation's OK and Cancel pair, and 1 is Cancel; a test that
        // wants the upload stopped queues 1 instead.
        alerts.pushButton(0);
        alerts.pushButton(0);
    }
    void setUstream(bool isNew, const QString& email, const QString& user, const QString& password,
                    const QString& confirm)
    {
        controller->SCUStreamNewUser->setChecked(isNew);
        // setChecked() emits toggled() but not clicked(), so the click handler is called by hand
        // to make the page follow the new state.
        controller->onBtnUStreamNewUserClick(controller->SCUStreamNewUser);
        controller->SCUStreamEmail->setText(email);
        controller->SCUStreamUsername->setText(user);
        controller->SCUStreamPassword->setText(password);
        controller->SCUStreamConfirm->setText(confirm);
    }
    // Counts the requests the camera logged for the upload path; zero shows that a refused or
    // cancelled save never reached the camera.
    int uploads() const { return cam->requestCount(QStringLiteral("/CGI/CloudmodeSetup")); }
};
}

// Runs three saves in a row on one page, so each starts from what the one before left on the
// camera, and then reads the last result back into emptied fields. Documents are compared as whole
// strings, so the order of the elements and the empty ones count too.
TEST_F(CloudSaveTest, SavedAccountsDecodeToTheExactDocumentAndARereadRefillsThePage)
{
    // One encrypted and one open access point. The test edits accounts only, so both must come
    // back unchanged in each saved document.
    const QString aps = ap(QStringLiteral("Home"), QStringLiteral("home-pw"), QStringLiteral("WPA2"), true) +
                        ap(QStringLiteral("Cafe"), QString(), QStringLiteral("NONE"), false);
    // The arguments run: NEW flag, e-mail, Ustream user and password, YouTube user and password,
    // then the access points.
    cam->setCloudDocument(document(QStringLiteral("0"), QStringLiteral("old@example.com"), QStringLiteral("olduser"),
                                   QStringLiteral("Old1pass"), QString(), QString(), aps)
                              .toUtf8());
    launch();
    readCloud();
    EXPECT_EQ(controller->SCUStreamUsername->text(), QStringLiteral("olduser"));
    // The document is built from a single Ustream password, so the read has to fill the confirm
    // field from it as well.
    EXPECT_EQ(controller->SCUStreamConfirm->text(), QStringLiteral("Old1pass"));

    const struct {
        const char* name;
        bool isNew;
        const char* email;
        const char* user;
        const char* password;
        QString expected;
    } cases[] = {
        {"existing account", false, "old@example.com", "streamer", "Str3am!x",
         document("0", "old@example.com", "streamer", "Str3am!x", "tuber", "Tube pw 9", aps)},
        {"new account", true, "me@example.com", "newbie", "N3wbie9x",
         document("1", "me@example.com", "newbie", "N3wbie9x", "tuber", "Tube pw 9", aps)},
        // The new-account request ends with the save that made it.
        {"existing again", false, "me@example.com", "newbie", "N3wbie9x",
         document("0", "me@example.com", "newbie", "N3wbie9x", "tuber", "Tube pw 9", aps)},
    };
    for (const auto& c : cases) {
        // Alerts add up across saves; clearing them ties the count of two and the indexes 0 and 1
        // to this round.
        alerts.clear();
        controller->SCYoutubeUsername->setText(QStringLiteral("tuber"));
        controller->SCYoutubePassword->setText(QStringLiteral("Tube pw 9"));
        setUstream(c.isNew, QString::fromLatin1(c.email), QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                   QString::fromLatin1(c.password));
        confirmSave();
        controller->saveCloudSettings();
        // Stops the test here when an alert is absent, since the next lines index into the list.
        ASSERT_EQ(alerts.count(), 2) << c.name;
        EXPECT_EQ(alerts.alerts()[0].message, Localized("Setup_SaveCloud2Camera_M"));
        EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{Localized("OK"), Localized("Cancel")}));
        EXPECT_EQ(alerts.alerts()[1].message, Localized("Setup_ChangesAreSaved_M")) << c.name;
        // Over the three rounds the NEW flag goes 0, 1, 0: the ticked box gives 1, and saving the
        // same account with the box off gives 0 again.
        EXPECT_EQ(decoded(), c.expected) << c.name;
    }

    // A re-read shows exactly what was saved.
    const QVariantMap before = controller->CloudSettings;
    // Emptying the fields first makes sure that what they show after the read came from the camera
    // and not from the earlier typing.
    for (QLineEdit* f : {controller->SCUStreamEmail, controller->SCUStreamUsername, controller->SCUStreamPassword,
                         controller->SCUStreamConfirm, controller->SCYoutubeUsername, controller->SCYoutubePassword})
        f->clear();
    readCloud();
    EXPECT_EQ(controller->SCUStreamEmail->text(), QStringLiteral("me@example.com"));
    EXPECT_EQ(controller->SCUStreamUsername->text(), QStringLiteral("newbie"));
    EXPECT_EQ(controller->SCUStreamPassword->text(), QStringLiteral("N3wbie9x"));
    EXPECT_EQ(controller->SCUStreamConfirm->text(), QStringLiteral("N3wbie9x"));
    EXPECT_EQ(controller->SCYoutubeUsername->text(), QStringLiteral("tuber"));
    EXPECT_EQ(controller->SCYoutubePassword->text(), QStringLiteral("Tube pw 9"));
    // The access point list must be equal after the round trip, and the button shows Home because
    // that entry is the active one.
    EXPECT_EQ(controller->CloudSettings.value(QStringLiteral("APList")), before.value(QStringLiteral("APList")));
    EXPECT_EQ(controller->SCloudAPBtn->text(), QStringLiteral("Home"));
}

// Walks through three ways in which a save stops: a YouTube user without a password, an empty new
// Ustream account, and Cancel. The page is the same throughout, and the camera's document must be
// untouched at the end.
TEST_F(CloudSaveTest, ARefusedSaveShowsOneAlertAndSendsNothing)
{
    launch();
    readCloud();
    const QByteArray before = cam->cloudDocument();
    controller->SCYoutubeUsername->setText(QStringLiteral("tuber"));
    // The new Ustream account is empty as well, yet the single alert below speaks of YouTube: that
    // check comes first and ends the save before Ustream is reported.
    setUstream(true, QString(), QString(), QString(), QString());
    controller->saveCloudSettings();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, Localized("Password_is_required"));
    EXPECT_EQ(alerts.alerts()[0].informative, QStringLiteral("Youtube"));
    // The focus moves to the field that needs an entry. Asking the window for its focusWidget()
    // works even when the window is not the active one, where hasFocus() on the field would be
    // false.
    EXPECT_EQ(controller->window->focusWidget(), controller->SCYoutubePassword);

    alerts.clear();
    // With the name gone both YouTube fields are empty, which counts as having no YouTube account,
    // so the save gets on to the Ustream checks.
    controller->SCYoutubeUsername->clear();
    controller->saveCloudSettings();
    ASSERT_EQ(alerts.count(), 1);
    // The five findings share one alert, in a fixed order and with a line break after the last one
    // too, so the text has to match to the final character.
    EXPECT_EQ(alerts.alerts()[0].message, Localized("Username_is_required") + "\n" + Localized("UstreamEmailErr_2") +
                                              "\n" + Localized("UstreamEmailErr_1") + "\n" +
                                              Localized("Password_is_required") + "\n" +
                                              Localized("Setup_UstreamPwErr") + "\n");
    EXPECT_EQ(alerts.alerts()[0].informative, QStringLiteral("Ustream"));
    EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{Localized("OK")});
    // The user name leads the message and also takes the focus.
    EXPECT_EQ(controller->window->focusWidget(), controller->SCUStreamUsername);

    // Cancel at the confirmation sends nothing either.
    alerts.clear();
    // With the box off the same empty Ustream fields are accepted, so the save gets as far as
    // asking for confirmation.
    setUstream(false, QString(), QString(), QString(), QString());
    alerts.pushButton(1);
    controller->saveCloudSettings();
    EXPECT_EQ(alerts.count(), 1);
    // The count looks at the traffic and the next line at the effect; sending an identical
    // document again would show up in the count alone.
    EXPECT_EQ(uploads(), 0);
    EXPECT_EQ(cam->cloudDocument(), before);
}

// Saves lists of 11 and 12 access points and expects one entry fewer each time: Net1, the first
// that is not active. From 11 entries 10 remain, but from 12 there are still 11, so a save does
// not trim the list all the way down to ten.
TEST_F(CloudSaveTest, MoreThanTenAccessPointsLoseTheOldestInactiveOnePerSave)
{
    for (int n : {11, 12}) {
        QString aps;
        QStringList expected;
        for (int i = 0; i < n; ++i) {
            const QString ssid = QStringLiteral("Net%1").arg(i);
            // Net0 is the active entry, which protects it although it stands first in the list.
            aps += ap(ssid, QStringLiteral("pw%1").arg(i), QStringLiteral("WPA2"), i == 0);
            if (i != 1)
                expected << ssid;
        }
        cam->setCloudDocument(document("0", "", "", "", "", "", aps).toUtf8());
        // The controller is dropped and launched anew so that the second round cannot work on the
        // list the first one loaded.
        controller.reset();
        alerts.clear();
        launch();
        readCloud();
        existingAccount();
        // The capture has to begin before the save, because the line it is asked for is written
        // during the save.
        LogCapture log;
        confirmSave();
        controller->saveCloudSettings();
        EXPECT_EQ(savedSsids(), expected) << n;
        EXPECT_TRUE(log.contains(QStringLiteral("onSaveToCamera remove oldest one Net1"))) << n;
        EXPECT_EQ(controller->SCloudAPBtn->text(), QStringLiteral("Net0"));
    }
}

// Covers a refused connection and an answered error code. In both cases the camera keeps its
// document and the controller keeps its CloudSettings, so values from a failed save are not kept
// as if they had been stored.
TEST_F(CloudSaveTest, AnUnansweredUploadIsAFailureAndAnErrorCodeShowsOnlyItsAlert)
{
    const QString doc = document("0", "", "", "", "", "", ap("Home", "home-pw", "WPA2", true));
    cam->setCloudDocument(doc.toUtf8());
    launch();
    readCloud();
    existingAccount();
    const struct {
        const char* name;
        // Runs inside the loop, after the page has been read; armed any earlier, the refused
        // connections would hit the read as well.
        std::function<void()> fault;
        QString lastMessage;
    } cases[] = {
        {"refused", [&] { cam->setRefuseConnections(true); }, Localized("Setup_CloudSaveFailed_M")},
        {"error code", [&] { cam->failPath(QStringLiteral("/CGI/CloudmodeSetup"), -6, 1); }, Localized("ErrorCode_-6")},
    };
    for (const auto& c : cases) {
        alerts.clear();
        c.fault();
        controller->SCYoutubeUsername->setText(QStringLiteral("changed"));
        controller->SCYoutubePassword->setText(QStringLiteral("changed"));
        alerts.pushButton(0);   // confirm
        alerts.pushButton(0);   // the failure's alert
        // Taken right before the save, so the comparison below shows what the failed save itself
        // did to the settings.
        const QVariantMap before = controller->CloudSettings;
        controller->saveCloudSettings();
        ASSERT_EQ(alerts.count(), 2) << c.name;
        EXPECT_EQ(alerts.alerts()[1].message, c.lastMessage) << c.name;
        EXPECT_EQ(alerts.countMessage(Localized("Setup_ChangesAreSaved_M")), 0) << c.name;
        EXPECT_EQ(decoded(), doc) << c.name;
        EXPECT_EQ(controller->CloudSettings, before) << c.name;
        // Both kinds of fault are taken back whichever one this round used, so the next round
        // meets a working camera until it sets its own.
        cam->setRefuseConnections(false);
        cam->clearFaults();
    }
}

// Checks the button in its two looks: an invitation whose font shrinks to fit the width, and the
// active access point's name in 22 point bold beside a lock that depends on the cipher.
TEST_F(CloudSaveTest, AccessPointButtonFitsTheInvitationAndShowsTheActiveOne)
{
    launch();
    readCloud();
    QPushButton* b = controller->SCloudAPBtn;
    const QString invitation = Localized("Click Here to Add Cloud AP");
    // Measured at 16 points, the largest size the invitation is expected to have, and in the
    // button's own font family, so the ratios below start from the real text width.
    const double title = QFontMetricsF(QFont(QStringLiteral("DejaVu Sans"), 16)).horizontalAdvance(invitation);
    // The expected size is 16 divided by the ratio, rounded down and never above 16: 16 / 1.5 =
    // 10.67 gives 10, 16 / 3 = 5.33 gives 5, and at 0.5 the title fits and stays at 16.
    const struct {
        double ratio;   // title width / button width
        int points;
    } cases[] = {{0.5, 16}, {1.5, 10}, {3.0, 5}};
    for (const auto& c : cases) {
        // 10.67 and 5.33 lie far enough from a whole number that rounding the width to whole
        // pixels does not change the expected size.
        b->resize(int(std::lround(title / c.ratio)), b->height());
        // The call also redraws the button, so it is both the check and the trigger for the lines
        // below; false means that no access point is active.
        EXPECT_FALSE(controller->findCloudACTIVE());
        EXPECT_EQ(b->text(), invitation);
        EXPECT_EQ(b->font().family(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(b->font().pointSize(), c.points) << c.ratio;
        EXPECT_EQ(ButtonTitleColor(b), QColor::fromRgbF(1, 1, 0, 1));
        EXPECT_TRUE(controller->SCamLock->isHidden());
    }

    for (const char* cipher : {"WPA2", "NONE"}) {
        // Puts the list straight into CloudSettings, without the camera. The active entry stands
        // second, so code that simply took the first would show Old.
        controller->CloudSettings.insert(
            QStringLiteral("APList"),
            QVariantList{QVariantMap{{"SSID", "Old"}, {"PASSWORD", ""}, {"CIPHER", "WPA2"}, {"CloudACTIVE", "0"}},
                         QVariantMap{{"SSID", "Mine"}, {"PASSWORD", ""}, {"CIPHER", cipher}, {"CloudACTIVE", "1"}}});
        EXPECT_TRUE(controller->findCloudACTIVE());
        EXPECT_EQ(b->text(), QStringLiteral("Mine"));
        EXPECT_EQ(b->font().pointSize(), 22);
        EXPECT_TRUE(b->font().bold());
        EXPECT_EQ(ButtonTitleColor(b), QColor::fromRgbF(0, 1, 1, 1));
        // The cipher decides about the lock, not the password: the password is empty in both
        // rounds, and WPA2 still shows the lock while NONE hides it.
        EXPECT_EQ(controller->SCamLock->isHidden(), QLatin1String(cipher) == QLatin1String("NONE")) << cipher;
    }
}

// Switches the box and checks that the remaining rows close up and later return to the same
// pixels. The layout with the box on is the reference for both directions.
TEST_F(CloudSaveTest, NewAccountSwitchHidesTwoRowsAndMovesTheSaveButtonUp)
{
    launch();
    // The box starts off, with its two rows hidden.
    EXPECT_FALSE(controller->SCUStreamNewUser->isChecked());
    // isHidden() tells whether the widget itself was hidden, so the answer does not depend on its
    // page or window being on screen.
    EXPECT_TRUE(controller->SCUStreamEmail->isHidden());
    controller->SCUStreamNewUser->click();   // on
    const QRect saveOn = controller->SCBtnCloudSave->geometry();
    const QRect userOn = controller->SCUStreamUsername->geometry();
    const QRect emailOn = controller->SCUStreamEmail->geometry();
    const int contentOn = controller->SettingsContent->height();
    const int h = controller->SCUStreamPassword->height();
    // Hiding the two rows moves what follows up by 2.3 field heights, rounded to whole pixels: a
    // field height of 30 would give 69.
    const int gap = int(std::lround(2.3 * h));

    for (int round = 0; round < 2; ++round) {    // twice: nothing drifts
        controller->SCUStreamNewUser->click();   // off
        EXPECT_FALSE(controller->SCUStreamNewUser->isChecked());
        for (QWidget* w :
             std::initializer_list<QWidget*>{controller->SCUStreamEmail, controller->SCUStreamConfirm,
                                             controller->SCLabelUStreamEmail, controller->SCLabelUStreamConfirm})
            EXPECT_TRUE(w->isHidden());
        EXPECT_EQ(controller->SCBtnCloudSave->y(), saveOn.y() - gap);
        EXPECT_EQ(controller->SCBtnCloudSave->x(), saveOn.x());
        // With the e-mail row gone the fields move up one place: the password lands where the name
        // was, and the name where the e-mail was.
        EXPECT_EQ(controller->SCUStreamPassword->geometry(), userOn);
        EXPECT_EQ(controller->SCUStreamUsername->geometry(), emailOn);
        EXPECT_EQ(controller->SettingsContent->height(), contentOn - gap);

        controller->SCUStreamNewUser->click();   // on
        EXPECT_FALSE(controller->SCUStreamEmail->isHidden());
        EXPECT_FALSE(controller->SCUStreamConfirm->isHidden());
        EXPECT_EQ(controller->SCBtnCloudSave->geometry(), saveOn);
        EXPECT_EQ(controller->SCUStreamUsername->geometry(), userOn);
        EXPECT_EQ(controller->SettingsContent->height(), contentOn);
    }

    // The switching above raises no alert, so the help text is the first one counted.
    controller->SCUstreamHelp->click();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, Localized("Setup_UstreamInfo_M"));
    EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{Localized("OK")});
}

// Saves three times on an account the camera already holds: after a YouTube change, after the box
// was ticked and the page visited again, and after a change of user name. The session has to
// survive the first two saves and be emptied by the third.
TEST_F(CloudSaveTest, AnUntouchedAccountKeepsItsSessionAndIsNeverAskedToBeCreatedAgain)
{
    // The camera holds a Ustream account without e-mail and with a password
    // that a new account could not have, and the session it streams with.
    const QString session = QStringLiteral("<ACCESS_TOKEN>tok-123</ACCESS_TOKEN><MAC_KEY>mk-9</MAC_KEY>"
                                           "<CREATED_AT>1401234567</CREATED_AT><CHANNEL_ID>77</CHANNEL_ID>"
                                           "<CHANNEL_NAME>My channel</CHANNEL_NAME>");
    // withSession() looks for exactly this text in what document() builds. QString::replace()
    // changes nothing when the text is not found, so this string and the fixture's layout have to
    // stay in step.
    const QString emptySession = QStringLiteral("<ACCESS_TOKEN></ACCESS_TOKEN><MAC_KEY></MAC_KEY>"
                                                "<CREATED_AT></CREATED_AT><CHANNEL_ID></CHANNEL_ID>"
                                                "<CHANNEL_NAME></CHANNEL_NAME>");
    // Takes the document by value because replace() edits the string in place.
    auto withSession = [&](QString doc, const QString& s) { return doc.replace(emptySession, s); };
    const QString home = ap(QStringLiteral("Home"), QStringLiteral("home-pw"), QStringLiteral("WPA2"), true);
    cam->setCloudDocument(withSession(document("0", "", "olduser", "weakpw", "", "", home), session).toUtf8());
    launch();
    // As the user opens the page: the box is off for an account that exists.
    controller->onFuncSelected(controller->BtnSettings);
    // Shows that opening the page has read the camera, on which the later saves build.
    ASSERT_EQ(controller->SCUStreamUsername->text(), QStringLiteral("olduser"));
    EXPECT_FALSE(controller->SCUStreamNewUser->isChecked());
    EXPECT_TRUE(controller->SCUStreamEmail->isHidden());

    // Only YouTube changes: nothing refused, NEW 0, the session as it was.
    controller->SCYoutubeUsername->setText(QStringLiteral("tuber"));
    controller->SCYoutubePassword->setText(QStringLiteral("Tube pw 9"));
    confirmSave();
    controller->onSaveToCamera(controller->SCBtnCloudSave);
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts.alerts()[1].message, Localized("Setup_ChangesAreSaved_M"));
    // The empty e-mail and the password weakpw go back as they came, together with the session.
    EXPECT_EQ(decoded(), withSession(document("0", "", "olduser", "weakpw", "tuber", "Tube pw 9", home), session));

    // Visiting again after the box was switched on leaves it off: a save
    // sends no new-account request for the account the camera holds.
    controller->SCUStreamNewUser->click();
    controller->setCurrentPage(2);   // away (the album needs no camera here) and back
    controller->onFuncSelected(controller->BtnSettings);
    EXPECT_FALSE(controller->SCUStreamNewUser->isChecked());
    alerts.clear();
    confirmSave();
    controller->onSaveToCamera(controller->SCBtnCloudSave);
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(decoded(), withSession(document("0", "", "olduser", "weakpw", "tuber", "Tube pw 9", home), session));

    // Another user name: the old account's session is not handed on.
    controller->SCUStreamUsername->setText(QStringLiteral("otheruser"));
    controller->SCUStreamPassword->setText(QStringLiteral("Other1pw"));
    alerts.clear();
    confirmSave();
    controller->onSaveToCamera(controller->SCBtnCloudSave);
    ASSERT_EQ(alerts.count(), 2);
    // Used without withSession(), document() leaves the five session elements empty, which is what
    // a changed user name has to produce.
    EXPECT_EQ(decoded(), document("0", "", "otheruser", "Other1pw", "tuber", "Tube pw 9", home));
}

// The save counts a hang-up after the upload as success, unlike a refused connection, where
// nothing could be delivered.
TEST_F(CloudSaveTest, ACameraThatTakesTheUploadAndClosesWithoutAReplyHasSavedIt)
{
    cam->setCloudDocument(document("0", "", "", "", "", "", QString()).toUtf8());
    launch();
    controller->onFuncSelected(controller->BtnSettings);
    // Added after the page was read and limited to one upload on this path.
    cam->addFault(SimFault::hangUp(QStringLiteral("/CGI/CloudmodeSetup"), 1));
    controller->SCYoutubeUsername->setText(QStringLiteral("tuber"));
    controller->SCYoutubePassword->setText(QStringLiteral("Tube pw 9"));
    LogCapture log;
    confirmSave();
    controller->onSaveToCamera(controller->SCBtnCloudSave);
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts.alerts()[1].message, Localized("Setup_ChangesAreSaved_M"));
    // The success alert looks the same as after a normal reply, so the log line is what proves
    // that the save went this way.
    EXPECT_TRUE(log.contains(QStringLiteral("SetCloudSettings: closed without a reply")));
    EXPECT_EQ(decoded(), document("0", "", "", "", "tuber", "Tube pw 9", QString()));
}
