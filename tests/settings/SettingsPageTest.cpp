// The Setup page's camera block end to end: filling, the field filter, the
// Tab scrolling, date and time, the radios, the camera save, format and
// factory reset; offscreen, scripted alerts, the simulated camera on
// 127.0.140.x.
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "RunLoopTimer.h"
#include "SaveProgressWindow.h"
#include "SavedPasswords.h"
#include "SimCamera.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "SyncEngine.h"
#include "TestUtil.h"
#include "myDTString.h"
#include "myFileViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace {
// The network name the simulated camera is made with. The reset tests expect the camera to go back
// to it, so it has to differ from kName for a rename to be visible.
const QString kCameraId = QStringLiteral("QLT-Cam140");   // the factory network name
const QString kName = QStringLiteral("QLT-Beach");        // the name the user gave it
const QString kPassword = QStringLiteral("Sunny-Beach7");
// Twelve characters, inside the 8 to 32 the save accepts, so a save refused while this is in use
// is refused for some other reason.
const QString kNewPassword = QStringLiteral("Rocky:Coast9");
const QString kApp = QStringLiteral("TELMARON sync.");
const QString kSetup = QStringLiteral("/CGI/CameraSetup");
const QString kSetting = QStringLiteral("/CGI/CameraSetting");
// No seconds are set, so the value survives the trip through the page's date and time texts. The
// one-digit month and day make the padding visible: 3 February 2014 has to read 2014/02/03.
const QDateTime kCameraClock(QDate(2014, 2, 3), QTime(9, 5), QTimeZone::systemTimeZone());

QString ok(const char* key) { return Localized(key); }
// For texts whose key carries a %@, which is filled with the application's name. In the save and
// reset tests these are the variants shown when the camera's identity changes.
QString withApp(const char* key) { return FormatText(Localized(key), kApp); }

// Types as the keyboard does: one key press per character, inserted at the
// cursor.
void typeKeys(QLineEdit* field, const QString& text)
{
    for (const QChar ch : text) {
        // The key code is Key_unknown because a line edit inserts the event's text, not its key.
        // sendEvent returns after delivery, so the field has dealt with one character before the
        // next arrives.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &release);
    }
}

// Gives each test a simulated camera at an address of its own and a real application delegate
// wired to scripted alerts, simulated Wi-Fi and a counted quit. SetUp makes the camera; a test
// then calls launch() and openSetup(), and may repeat both for each row of a table. What the page
// did is read back from four places: the alerts shown, the requests the camera got, the camera's
// own state, and the password folder on disk.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ++s_run;
        m_address = QStringLiteral("127.0.140.%1").arg(s_run);
        // Set before launch() builds the controller, so that whatever falls back on the default
        // address finds this test's camera.
        CameraConfig::setDefaultAddress(m_address);
        cam = world.addCamera(kCameraId, kPassword, QStringLiteral("3A7F%1").arg(s_run, 4, 10, QLatin1Char('0')));
        cam->setSsid(kName);
        cam->setClock(kCameraClock);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // camera that is not being served. TearDown still runs.
        ASSERT_TRUE(world.serve(m_address, cam));
    }

    void TearDown() override
    {
        // The controller goes first so that lines it logs while being destroyed are searched for
        // passwords too.
        controller.reset();
        // No password the user or the camera used reaches a log line.
        for (const QString& line : log.lines())
            for (const QString& secret : {kPassword, kNewPassword, SavedPasswords::MACtoPassword(cam->mac())})
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }

    // A controller logged in to the camera, on the camera screen; the saved
    // password of the camera's network is on file.
    void launch()
    {
        // The old controller is destroyed before the alerts and the quit count are cleared, so
        // nothing it does on its way out is counted for the new one. This is what lets a test call
        // launch() once per table row.
        controller.reset();
        alerts.clear();
        quits = 0;
        KorvexAppDelegate::Dependencies deps;
        // The controller gets plain pointers to members of the fixture, which therefore have to
        // outlive it. The declaration order at the end of the class sees to that.
        deps.alerts = &alerts;
        deps.wifi = &wifi;
        // Ending the application becomes a count, so the test process lives on and can check that
        // it ended once, or not at all.
        deps.quit = [this] { ++quits; };
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
        // The record is filled by hand from the camera's present state. A test that wants another
        // name or password has to set it on the camera before calling launch().
        const auto record = controller->videoCamera();
        record->setIpAddress(m_address);
        record->setMACAddr(cam->mac());
        record->setWifiId(cam->ssid());
        record->setPassword(cam->password());
        ASSERT_EQ(controller->m_CamAccess->Login(cam->password()), 1);
        // Each run saves its passwords in a folder of its own.
        m_passwords = std::make_unique<QTemporaryDir>();
        // The path has to be in place before WritePasswd, since saved() looks in this folder.
        // Replacing m_passwords also deletes the previous run's folder, so entries cannot leak
        // from one table row to the next.
        controller->passwdPath = m_passwords->path();
        controller->WritePasswd(cam->ssid(), cam->password());
        controller->setJoinedNetwork(cam->ssid());   // as the window's join leaves it
        controller->setContentView(controller->CameraView);
        // A resolution at which these tests expect no Endless refusal. Tests about that mode set
        // FHD50 or FHD60 themselves after launch().
        controller->videoResolution = QStringLiteral("FHD30");
    }

    // Opens the Setup page, as when coming back to it from another page.
    void openSetup()
    {
        // Setting the page first puts the controller in the state of arriving from elsewhere;
        // selecting the Setup button then fills the page again, which several tests use as a
        // reload.
        controller->setCurrentPage(2);
        controller->onFuncSelected(controller->BtnSettings);
    }

    // Texts of the alerts shown since the last clear, in order. Comparing the whole list also
    // catches an extra alert or a missing one.
    QStringList messages() const
    {
        QStringList out;
        for (const AlertRequest& a : alerts.alerts())
            out << a.message;
        return out;
    }
    // Requests to the path with other methods are left out, so the count is that of attempts to
    // change the camera.
    QList<SimHttpRequest> posts(const QString& path) const
    {
        QList<SimHttpRequest> out;
        for (const SimHttpRequest& r : cam->requestsTo(path))
            if (r.method == "POST")
                out << r;
        return out;
    }
    // Counts the remote control requests that carry this action in their body. For FORMATSD it
    // looks for <Action>FORMATSD</Action>; a match adds 1 and anything else 0.
    int remoteActions(const char* action) const
    {
        int n = 0;
        for (const SimHttpRequest& r : cam->requestsTo(QStringLiteral("/CGI/RemoteControl")))
            n += r.body.contains(QByteArray("<Action>") + action + "</Action>");
        return n;
    }
    // Opens the folder anew, so the answer is what was written to disk and not what the controller
    // holds in memory. No value means there is no entry for that network, which differs from an
    // entry with an empty password.
    std::optional<QString> saved(const QString& ssid) const
    {
        return SavedPasswords(m_passwords->path()).readPassword(ssid);
    }
    // The format count-down's timer, while it runs.
    RunLoopTimer* countDownTimer() const
    {
        // The timer is recognised by its behaviour: valid, repeating, one second apart. A change
        // to the count-down's interval has to be made here as well, or the tests will see no
        // timer.
        for (RunLoopTimer* t : controller->findChildren<RunLoopTimer*>())
            if (t->isValid() && t->repeats() && t->interval() == 1.0)
                return t;
        return nullptr;
    }

    static inline int s_run = 0;
    // Declared first, so it is constructed before the other members and destroyed after them, and
    // captures what they log in between.
    LogCapture log;
    QString m_address;
    SimWorld world{SimWorld::Options{80, 554, false}};
    SimCamera* cam = nullptr;
    SimulatedWiFi wifi;
    std::unique_ptr<QTemporaryDir> m_passwords;
    ScriptedAlertPresenter alerts;
    std::atomic<int> quits{0};
    // Declared last and so destroyed first, while the alerts, Wi-Fi, quit counter and password
    // folder it uses still exist.
    std::unique_ptr<KorvexAppDelegate> controller;
};
}

// Sets distinctive values on the camera, opens the page and compares the fields with them, then
// edits the page and opens it again to show that the camera's values win.
TEST_F(SettingsPageTest, FillsTheCameraBlockFromTheCamera)
{
    launch();
    // Values other than the ones the page would show for an untouched camera, where plain video is
    // selected. A page that read nothing would therefore not pass.
    QVariantMap modes{{QStringLiteral("Sound"), QStringLiteral("OFF")},
                      {QStringLiteral("VIDEO_MODE"), QStringLiteral("ENDLESS_REC")},
                      {QStringLiteral("PHOTO_MODE"), QStringLiteral("BURST")}};
    ASSERT_TRUE(controller->m_CamAccess->SetCameraSettings(modes, false, false));
    // Has to be set before the page is filled, because the fill is what selects the Endless radio
    // under this resolution.
    controller->videoResolution = QStringLiteral("FHD60");
    openSetup();
    KorvexAppDelegate& c = *controller;

    EXPECT_EQ(c.SCCameraID->text(), kCameraId);
    EXPECT_EQ(c.SCCameraName->text(), kName);
    // The name field's filter falls back on this value when it undoes an edit, so filling the page
    // has to set it along with the text.
    EXPECT_EQ(c.beforeChangeCName, kName);
    EXPECT_EQ(c.SCPassword->text(), kPassword);
    EXPECT_EQ(c.SCConfirm->text(), kPassword);
    EXPECT_EQ(c.SCCameraDate->text(), QStringLiteral("2014/02/03"));
    // The time text is compared through the parser, so the test does not depend on how the time is
    // written, while date and time together must give back the camera's clock exactly.
    EXPECT_EQ(myDTString::parseDateTime(c.SCCameraDate->text(), c.SCCameraTime->text()), kCameraClock);
    EXPECT_TRUE(c.SCSoundOFF->isChecked());
    EXPECT_FALSE(c.SCSoundON->isChecked());
    // The camera's Endless mode is shown at FHD60, without the refusal.
    EXPECT_TRUE(c.SCMVideoEndlessREC->isChecked());
    EXPECT_FALSE(c.SCMVideo->isChecked());
    EXPECT_EQ(c.SCMVideoEndlessREC->property("alternateImage").toString(), QStringLiteral("btn_radio_0.png"));
    EXPECT_TRUE(c.SCMPhotoBurst->isChecked());
    EXPECT_FALSE(c.SCMPhoto->isChecked());
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(c.SCBtnCameraSave->isEnabled());
    EXPECT_TRUE(c.SCBtnCloudSave->isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("GetCameraSettings success")));
    EXPECT_TRUE(log.contains(QStringLiteral("GetCloudSettings success")));
    EXPECT_TRUE(c.CloudSettings.value(QStringLiteral("Ustream")).toMap().contains(QStringLiteral("EMAIL")));

    // The eye shows both password fields in clear, and hides them again.
    ASSERT_NE(c.SCShowPassword, nullptr);
    EXPECT_FALSE(c.SCShowPassword->text().isEmpty());
    c.SCShowPassword->trigger();
    EXPECT_EQ(c.SCPassword->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(c.SCConfirm->echoMode(), QLineEdit::Normal);
    c.SCShowPassword->trigger();
    EXPECT_EQ(c.SCConfirm->echoMode(), QLineEdit::Password);
    // The third trigger leaves the passwords in clear on purpose: reopening the page below then
    // has something to hide again.
    c.SCShowPassword->trigger();

    // Returning to the page refills it: an unsaved edit is gone, and the
    // passwords are hidden again.
    c.SCCameraName->setText(QStringLiteral("QLT-Unsaved"));
    c.onSoundBtnsClick(c.SCSoundON);
    openSetup();
    EXPECT_EQ(c.SCCameraName->text(), kName);
    EXPECT_TRUE(c.SCSoundOFF->isChecked());
    EXPECT_EQ(c.SCPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(c.SCShowPassword->isChecked());
    // One settings read per openSetup() and none from launch() or the toggles in between, so two
    // fills make exactly two.
    EXPECT_EQ(cam->requestCount(kSetting), 2);
}

// Runs a good fill, breaks one read, and fills again. The page then has to show the identity from
// its record, switch off the saves whose data is missing, and refuse them even when their handler
// is called directly.
TEST_F(SettingsPageTest, AFailedReadStopsAndKeepsItsSaveButtonOff)
{
    // The settings are read before the cloud accounts. A refused settings read therefore turns
    // both buttons off, while a refused cloud read leaves the camera save on.
    const struct {
        const char* what;
        std::function<void(SimCamera*)> fault;
        bool cameraSave, cloudSave;
        const char* logged;
    } cases[] = {
        {"settings refused", [](SimCamera* c) { c->failPath(QStringLiteral("/CGI/CameraSetting"), -6, 1); }, false,
         false, "GetCameraSettings fail"},
        {"cloud refused", [](SimCamera* c) { c->failPath(QStringLiteral("/CGI/CloudmodeInfo"), -6, 1); }, true, false,
         "GetCloudSettings fail"},
        {"camera gone", [](SimCamera* c) { c->setRefuseConnections(true); }, false, false, "GetCameraSettings fail"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        launch();
        openSetup();   // a good read first: the page shows the camera
        ASSERT_TRUE(controller->SCBtnCameraSave->isEnabled());
        // An edit the second fill has to overwrite even though its read fails; otherwise the typed
        // name would stay beside settings that were never read.
        controller->SCCameraName->setText(QStringLiteral("QLT-Typed"));
        k.fault(cam);
        // Requests and log are emptied after the good fill, so the counts and the logged text
        // below belong to the failing one.
        cam->clearRequests();
        log.clear();
        openSetup();
        // The camera answers again before the saves are tried. If nothing arrives, it is because
        // the page held the save back and not because the connection was refused.
        cam->setRefuseConnections(false);
        EXPECT_TRUE(log.contains(QString::fromLatin1(k.logged)));
        EXPECT_EQ(controller->SCBtnCameraSave->isEnabled(), k.cameraSave);
        EXPECT_EQ(controller->SCBtnCloudSave->isEnabled(), k.cloudSave);
        // The identity fields come from the record; the read is not repeated.
        EXPECT_EQ(controller->SCCameraName->text(), kName);
        // At most one rather than exactly one, since a case may end before the request reaches the
        // camera.
        EXPECT_LE(cam->requestCount(kSetting), 1);
        EXPECT_LE(cam->requestCount(QStringLiteral("/CGI/CloudmodeInfo")), 1);
        EXPECT_EQ(controller->SCCameraDate->text(), QStringLiteral("2014/02/03"));
        // A save after a failed read sends nothing.
        controller->onSaveToCamera(controller->SCBtnCameraSave);
        if (!k.cameraSave) {
            EXPECT_TRUE(posts(kSetup).isEmpty());
        }
        // Nor does a cloud save: it would erase the accounts and access points.
        alerts.pushButton(0);
        alerts.pushButton(0);
        // Two answers are queued so that a save which wrongly went ahead would find its question
        // and its final message answered, and would then show up in the request count.
        controller->onSaveToCamera(controller->SCBtnCloudSave);
        EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CloudmodeSetup")), 0);
        alerts.clear();
    }
}

// Follows one account from the page to the camera's cloud document and back into the page.
TEST_F(SettingsPageTest, TheCloudSaveButtonSavesWhatThePageReadAndChanged)
{
    launch();
    openSetup();
    ASSERT_TRUE(controller->SCBtnCloudSave->isEnabled());
    const QByteArray before = cam->cloudDocument();
    controller->SCYoutubeUsername->setText(QStringLiteral("tuber"));
    controller->SCYoutubePassword->setText(QStringLiteral("Tube pw 9"));
    controller->SCUStreamNewUser->setChecked(false);   // no new streaming account
    // setChecked does not emit clicked, so the handler a real click would run is called by hand.
    controller->onBtnUStreamNewUserClick(controller->SCUStreamNewUser);
    alerts.pushButton(0);   // save to the camera?
    alerts.pushButton(0);   // saved
    controller->SCBtnCloudSave->click();
    EXPECT_EQ(messages(), (QStringList{Localized("Setup_SaveCloud2Camera_M"), Localized("Setup_ChangesAreSaved_M")}));
    const QString after = QString::fromUtf8(cam->cloudDocument());
    EXPECT_NE(after.toUtf8(), before);
    EXPECT_TRUE(after.contains(QStringLiteral("<USERNAME>tuber</USERNAME><PASSWORD>Tube pw 9</PASSWORD>")))
        << qPrintable(after);

    // Coming back reads the saved accounts again.
    controller->SCYoutubeUsername->clear();
    openSetup();
    EXPECT_EQ(controller->SCYoutubeUsername->text(), QStringLiteral("tuber"));
}

// Puts typed, pasted and mid-text input through the filter of each field, then checks the extra
// rule of the name field, whose prefix has to survive any edit.
TEST_F(SettingsPageTest, FieldsKeepOnlyWhatTheCameraTakes)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    for (QLineEdit* f : {c.SCCameraName, c.SCPassword, c.SCConfirm, c.SCYoutubeUsername, c.SCYoutubePassword,
                         c.SCUStreamEmail, c.SCUStreamUsername, c.SCUStreamPassword, c.SCUStreamConfirm}) {
        SCOPED_TRACE(f->objectName().toStdString());
        // The name field cannot go below its prefix, so it starts from it, while the others start
        // empty. The expected texts are built on this start and hold for both kinds.
        const QString start = f == c.SCCameraName ? QStringLiteral("QLT-") : QString();
        f->setText(start);
        // Kept equal to the name just set by hand, because the filter returns to this value when
        // it undoes an edit.
        c.beforeChangeCName = QStringLiteral("QLT-");
        f->end(false);
        // Nine characters go in and five stay: the ampersand, both angle brackets and the accented
        // letter are dropped one at a time, while the space is kept.
        typeKeys(f, QStringLiteral("a&b c<d>\u00e9"));
        EXPECT_EQ(f->text(), start + QStringLiteral("ab cd"));
        // A paste arrives as one change, so the filter has to take the bad characters out of the
        // text and keep the rest: x&y<z> must leave xyz and not be refused as a whole.
        QApplication::clipboard()->setText(QStringLiteral("x&y<z>"));
        f->paste();
        EXPECT_EQ(f->text(), start + QStringLiteral("ab cdxyz"));
        // In the middle: a refused character leaves the cursor where it was.
        f->setCursorPosition(start.size() + 1);
        // The cursor stands just behind the a, at 5 in the name field and 1 in the others.
        // Rewriting a line edit's text moves its cursor to the end, so the filter has to put it
        // back.
        typeKeys(f, QStringLiteral("&"));
        EXPECT_EQ(f->text(), start + QStringLiteral("ab cdxyz"));
        EXPECT_EQ(f->cursorPosition(), start.size() + 1);
        // An accepted character goes in at the same place and moves the cursor on by one, giving
        // aQb.
        typeKeys(f, QStringLiteral("Q"));
        EXPECT_EQ(f->text(), start + QStringLiteral("aQb cdxyz"));
        EXPECT_EQ(f->cursorPosition(), start.size() + 2);
    }

    // The name keeps its "QLT-".
    c.SCCameraName->setText(kName);
    c.beforeChangeCName = kName;
    // Position 4 is right behind the prefix, so Backspace would remove its hyphen. The undo has to
    // restore the cursor to 4 as well, not leave it at 3 where the deletion put it.
    c.SCCameraName->setCursorPosition(4);
    QTest::keyClick(c.SCCameraName, Qt::Key_Backspace);   // into the prefix: undone
    EXPECT_EQ(c.SCCameraName->text(), kName);
    EXPECT_EQ(c.SCCameraName->cursorPosition(), 4);
    c.SCCameraName->setCursorPosition(0);
    typeKeys(c.SCCameraName, QStringLiteral("X"));   // before it: undone
    EXPECT_EQ(c.SCCameraName->text(), kName);
    EXPECT_EQ(c.SCCameraName->cursorPosition(), 0);
    // Unlike a damaged prefix, an emptied field is not set back to the old name. It becomes the
    // bare prefix, and the remembered value moves along with it.
    c.SCCameraName->selectAll();
    QTest::keyClick(c.SCCameraName, Qt::Key_Delete);   // all of it: the prefix comes back
    EXPECT_EQ(c.SCCameraName->text(), QStringLiteral("QLT-"));
    EXPECT_EQ(c.beforeChangeCName, QStringLiteral("QLT-"));
    // The pasted text replaces everything but brings the prefix itself, so it is accepted after
    // cleaning and becomes the new remembered value.
    c.SCCameraName->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("QLT-Rock&Roll"));
    c.SCCameraName->paste();
    EXPECT_EQ(c.SCCameraName->text(), QStringLiteral("QLT-RockRoll"));
    EXPECT_EQ(c.beforeChangeCName, QStringLiteral("QLT-RockRoll"));
}

// Calls the end-of-editing handler directly with the movement code that ended the edit, and checks
// where the scroll bar lands.
TEST_F(SettingsPageTest, TabFromTheLastFieldsScrollsThePage)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    QScrollBar* bar = c.SettingsArea->verticalScrollBar();
    // A widget's top edge in viewport coordinates: 0 is the upper edge of what is visible, and a
    // negative value lies above it.
    const auto shownAt = [&](QWidget* w) { return w->mapTo(c.SettingsArea->viewport(), QPoint(0, 0)).y(); };

    bar->setValue(0);
    c.controlTextDidEndEditing(c.SCConfirm, 0);   // not Tab: stays
    EXPECT_EQ(bar->value(), 0);
    // Here 17 is the code for leaving the field with Tab. The next field has to end up wholly
    // inside the viewport, which the three checks that follow establish.
    c.controlTextDidEndEditing(c.SCConfirm, 17);
    EXPECT_GT(bar->value(), 0);
    EXPECT_GE(shownAt(c.SCYoutubeUsername), 0);
    EXPECT_LE(shownAt(c.SCYoutubeUsername) + c.SCYoutubeUsername->height(), c.SettingsArea->viewport()->height());

    // The top of the page, and the Ustream fields' shift when no new account
    // is made.
    const int top = c.SettingsContent->height() - c.SettingsArea->viewport()->height() - 1474;
    // With no new account the target lies 2.3 field heights lower, rounded to whole pixels: for a
    // height of 20 that is 46, so 526 becomes 572.
    const int pushedDown = top + int(std::lround(2.3 * c.SCUStreamPassword->height()));
    // Which field counts as the last depends on the new account box. With it on, Tab scrolls from
    // the confirmation and not from the password; with it off, both scroll, to the lower position.
    const struct {
        bool newUser;
        QLineEdit* field;
        int value;   // -1: no scrolling
    } cases[] = {
        {true, c.SCUStreamConfirm, std::max(top, 0)},
        {false, c.SCUStreamConfirm, pushedDown},
        {false, c.SCUStreamPassword, pushedDown},
        {true, c.SCUStreamPassword, -1},
        {true, c.SCYoutubePassword, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.field->objectName().toStdString() + (k.newUser ? " new" : " existing"));
        c.SCUStreamNewUser->setChecked(k.newUser);
        // A fixed starting point for each row, so a row that expects no scrolling can check that
        // the bar is still at 700.
        bar->setValue(700);
        c.controlTextDidEndEditing(k.field, 17);
        EXPECT_EQ(bar->value(), k.value < 0 ? 700 : k.value);
    }
}

// Clicks through the three radio groups, tries the mode that is refused, and saves to see which
// choices reach the camera.
TEST_F(SettingsPageTest, RadiosKeepOneOnAndEndlessIsRefusedAtFhd50)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    ASSERT_TRUE(c.SCMVideo->isChecked());
    c.SCMVideoTimeLpase->click();
    // A second click on a lone checkable button would switch it off; in these groups it must
    // change nothing.
    c.SCMVideoTimeLpase->click();   // the selected one stays on
    c.SCMPhotoBurst->click();
    c.SCSoundOFF->click();
    c.SCSoundOFF->click();
    // Returns the names of all checked buttons, so one comparison finds both a group with none on
    // and a group with two on.
    const auto on = [](const QList<QRadioButton*>& group) {
        QStringList names;
        for (QRadioButton* r : group)
            if (r->isChecked())
                names << r->objectName();
        return names;
    };
    const QList<QRadioButton*> video{c.SCMVideo,        c.SCMVideoEndlessREC, c.SCMVideoTimeLpase,
                                     c.SCMVideoEffects, c.SCMVideoPhoto,      c.SCMVideoHighSpeed};
    EXPECT_EQ(on(video), QStringList{QStringLiteral("SCMVideoTimeLpase")});
    EXPECT_EQ(on({c.SCMPhoto, c.SCMPhotoBurst, c.SCMPhotoTimeLapse}), QStringList{QStringLiteral("SCMPhotoBurst")});
    EXPECT_EQ(on({c.SCSoundON, c.SCSoundOFF}), QStringList{QStringLiteral("SCSoundOFF")});

    c.videoResolution = QStringLiteral("FHD50");
    // The click would normally select Endless. The refusal has to show its alert and also give the
    // selection back to the button that had it before.
    c.SCMVideoEndlessREC->click();
    EXPECT_EQ(messages(), QStringList{ok("Setup_EndlessErr_M")});
    EXPECT_EQ(on(video), QStringList{QStringLiteral("SCMVideoTimeLpase")});

    c.onSaveToCamera(c.SCBtnCameraSave);
    EXPECT_EQ(cam->videoMode(), QStringLiteral("VIDEO_TIME_LAPSE"));
    EXPECT_EQ(cam->photoMode(), QStringLiteral("BURST"));
    EXPECT_EQ(cam->sound(), QStringLiteral("OFF"));
}

// Each row edits name, password and confirmation, answers the question and then compares alerts,
// request, camera, saved password, quit count and focus. Changing name or password is the branch
// that moves the saved entry and ends the application; a save with the same identity does neither.
TEST_F(SettingsPageTest, CameraSaveChecksConfirmsAndMovesTheSavedPassword)
{
    // The longest password accepted. With the rows for 7, 8 and 33 characters it checks both sides
    // of both limits.
    const QString k32(32, QLatin1Char('p'));
    // An answer of 0 accepts the question and 1 cancels it. cameraName and cameraPassword are what
    // the camera must hold afterwards, which for a refused row is what it held before. A null
    // focus means that the row does not check it.
    const struct {
        const char* what;
        QString name, password, confirm;
        int answer;   // to the confirmation
        QStringList messages;
        bool sent;
        QString cameraName, cameraPassword;
        int quits;
        QLineEdit* KorvexAppDelegate::*focus;
    } cases[] = {
        {"unchanged",
         kName,
         kPassword,
         kPassword,
         0,
         {ok("Setup_Save2Camera_M"), ok("Setup_ChangesAreSaved_M")},
         true,
         kName,
         kPassword,
         0,
         nullptr},
        {"cancelled",
         kName,
         kNewPassword,
         kNewPassword,
         1,
         {withApp("Setup_Save2Camera_M_2 %@")},
         false,
         kName,
         kPassword,
         0,
         nullptr},
        {"password 7",
         kName,
         QStringLiteral("short77"),
         QStringLiteral("short77"),
         0,
         {ok("WPA2_PswLengthErr_M") + QLatin1Char('\n')},
         false,
         kName,
         kPassword,
         0,
         &KorvexAppDelegate::SCPassword},
        {"password 8",
         kName,
         QStringLiteral("eight888"),
         QStringLiteral("eight888"),
         0,
         {withApp("Setup_Save2Camera_M_2 %@"), withApp("Setup_SaveSuccess_M_2 %@")},
         true,
         kName,
         QStringLiteral("eight888"),
         1,
         nullptr},
        {"password 32",
         kName,
         k32,
         k32,
         0,
         {withApp("Setup_Save2Camera_M_2 %@"), withApp("Setup_SaveSuccess_M_2 %@")},
         true,
         kName,
         k32,
         1,
         nullptr},
        {"password 33",
         kName,
         k32 + QLatin1Char('p'),
         k32 + QLatin1Char('p'),
         0,
         {ok("WPA2_PswLengthErr_M") + QLatin1Char('\n')},
         false,
         kName,
         kPassword,
         0,
         nullptr},
        {"confirmation differs",
         kName,
         kNewPassword,
         kNewPassword + QLatin1Char('x'),
         0,
         {ok("Setup_PswNotTheSame_M") + QLatin1Char('\n')},
         false,
         kName,
         kPassword,
         0,
         nullptr},
        {"name 33",
         QStringLiteral("QLT-") + QString(29, QLatin1Char('n')),
         kPassword,
         kPassword,
         0,
         {ok("Setup_IDLengthErr_M") + QLatin1Char('\n')},
         false,
         kName,
         kPassword,
         0,
         &KorvexAppDelegate::SCCameraName},
        // A new name does not let a mistyped confirmation through.
        {"name with mismatched confirmation",
         QStringLiteral("QLT-Rock"),
         kPassword,
         kNewPassword,
         0,
         {ok("Setup_PswNotTheSame_M") + QLatin1Char('\n')},
         false,
         kName,
         kPassword,
         0,
         &KorvexAppDelegate::SCConfirm},
        {"name only",
         QStringLiteral("QLT-Rock"),
         kPassword,
         kPassword,
         0,
         {withApp("Setup_Save2Camera_M_2 %@"), withApp("Setup_SaveSuccess_M_2 %@")},
         true,
         QStringLiteral("QLT-Rock"),
         kPassword,
         1,
         nullptr},
        {"password only",
         kName,
         kNewPassword,
         kNewPassword,
         0,
         {withApp("Setup_Save2Camera_M_2 %@"), withApp("Setup_SaveSuccess_M_2 %@")},
         true,
         kName,
         kNewPassword,
         1,
         nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The previous row may have renamed the camera. Its identity is put back before launch(),
        // which copies it into the record, the login and the password file.
        cam->setSsid(kName);
        cam->setPassword(kPassword);
        launch();
        openSetup();
        // Drops the requests made by logging in and filling the page, leaving those of the save.
        cam->clearRequests();
        alerts.clear();
        KorvexAppDelegate& c = *controller;
        c.SCCameraName->setText(k.name);
        c.SCPassword->setText(k.password);
        c.SCConfirm->setText(k.confirm);
        const auto record = c.videoCamera();   // ending the application lets it go
        alerts.pushButton(k.answer);
        c.SCBtnCameraSave->click();
        // The record and the saved password follow the camera before the
        // application ends (on a later turn of the event loop).
        EXPECT_EQ(record->getPassword(), k.cameraPassword);
        // Ending is put off to a later turn of the event loop, so the quit count can be compared
        // only after the loop has run.
        testutil::spin(20);

        EXPECT_EQ(messages(), k.messages);
        const QList<SimHttpRequest> sent = posts(kSetup);
        EXPECT_EQ(sent.size(), k.sent ? 1 : 0);
        EXPECT_EQ(cam->ssid(), k.cameraName);
        EXPECT_EQ(cam->password(), k.cameraPassword);
        EXPECT_EQ(quits.load(), k.quits);
        // The entry is looked up under the name the camera has now. After a rename the old name
        // must have none, so the password has moved and not been copied.
        EXPECT_EQ(saved(k.cameraName), k.cameraPassword);
        if (k.cameraName != kName) {
            EXPECT_FALSE(saved(kName).has_value());
        }
        if (!sent.isEmpty()) {
            // The identity block is sent only when name or password differs. The unchanged row
            // still posts once, but without it.
            const bool withId = k.cameraName != kName || k.cameraPassword != kPassword;
            EXPECT_EQ(sent[0].body.contains("<IDPassword>"), withId);
            EXPECT_FALSE(sent[0].body.contains("<Time>"));   // the clock was not touched
        }
        if (k.focus) {
            // The window's focusWidget is asked instead of hasFocus, because an offscreen window
            // need not be active and hasFocus would then be false.
            EXPECT_EQ(c.SCCameraName->window()->focusWidget(), c.*(k.focus));
        }
        // The identity must not remain in the page's settings after any outcome, including a
        // cancelled or refused save.
        EXPECT_FALSE(c.Settings.contains(QStringLiteral("IDPassword")));
    }
}

// Makes four saves: clock untouched, picked date, current time, and untouched again. The time may
// be in the request of the second and third alone.
TEST_F(SettingsPageTest, ClockIsSentOnlyWhenItsTextsChanged)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    // Gives an empty body when nothing was posted, in which a search for a tag finds nothing. The
    // count of four at the end proves that there was a request behind each check.
    const auto lastBody = [&] { return posts(kSetup).isEmpty() ? QByteArray() : posts(kSetup).last().body; };

    c.onSaveToCamera(c.SCBtnCameraSave);
    EXPECT_FALSE(lastBody().contains("<Time>"));
    // The two minutes of slack allow for a camera clock that runs on during the test and for a
    // page that works in whole minutes.
    EXPECT_LT(std::abs(cam->clock().secsTo(kCameraClock)), 120);

    // The picker: Cancel changes nothing, OK writes its date.
    c.onDateTimeClick();
    EXPECT_FALSE(c.SCDTConfig->isHidden());
    // The picker opens on the date and time in the texts, so pressing OK at once would not move
    // the clock.
    EXPECT_EQ(c.SCDateTimePicker->dateTime(), kCameraClock);
    const QDateTime picked(QDate(2020, 6, 7), QTime(18, 30), QTimeZone::systemTimeZone());
    c.SCDateTimePicker->setDateTime(picked);
    c.SCDTConfigCancel->click();
    EXPECT_TRUE(c.SCDTConfig->isHidden());
    EXPECT_EQ(c.SCCameraDate->text(), QStringLiteral("2014/02/03"));
    c.onDateTimeClick();
    c.SCDateTimePicker->setDateTime(picked);
    c.SCDTConfigOK->click();
    EXPECT_TRUE(c.SCDTConfig->isHidden());
    EXPECT_EQ(c.SCCameraDate->text(), QStringLiteral("2020/06/07"));
    c.onSaveToCamera(c.SCBtnCameraSave);
    // Month and day have to be sent with two digits, 06 and 07, and the hour in 24-hour form.
    EXPECT_TRUE(lastBody().contains("<Year>2020</Year><Month>06</Month><Day>07</Day><Hour>18</Hour>"
                                    "<Minute>30</Minute>"))
        << lastBody().toStdString();
    EXPECT_LT(std::abs(cam->clock().secsTo(picked)), 120);

    // "Now" sets the computer's time; the next save leaves the clock alone.
    c.SCApplyNowTime->click();
    c.onSaveToCamera(c.SCBtnCameraSave);
    EXPECT_TRUE(lastBody().contains("<Time>"));
    EXPECT_LT(std::abs(cam->clock().secsTo(QDateTime::currentDateTime())), 120);
    // The save before this one sent the time, and that text now counts as the known one. Without
    // this the same, by then older, time would be sent with each later save.
    c.onSaveToCamera(c.SCBtnCameraSave);
    EXPECT_FALSE(lastBody().contains("<Time>"));
    EXPECT_EQ(posts(kSetup).size(), 4);
}

// Changes name, password and clock together, lets the request fail, and checks that camera,
// record, saved password and settings map are all as before and the application goes on.
TEST_F(SettingsPageTest, AFailedSaveChangesNothing)
{
    // A refusal by the camera is reported with its code, while a lost connection adds no alert of
    // its own here, so that row expects just the question.
    const struct {
        const char* what;
        std::function<void(SimCamera*)> fault;
        QStringList messages;
    } cases[] = {
        {"malformed",
         [](SimCamera* c) { c->failPath(QStringLiteral("/CGI/CameraSetup"), -6, 1); },
         {withApp("Setup_Save2Camera_M_2 %@"), ok("ErrorCode_-6")}},
        {"camera gone", [](SimCamera* c) { c->setRefuseConnections(true); }, {withApp("Setup_Save2Camera_M_2 %@")}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        launch();
        openSetup();
        KorvexAppDelegate& c = *controller;
        c.SCCameraName->setText(QStringLiteral("QLT-Rock"));
        c.SCPassword->setText(kNewPassword);
        c.SCConfirm->setText(kNewPassword);
        c.onApplyNowTime(c.SCApplyNowTime);
        // Taken after the edits and just before the save, so the comparison shows whether the
        // failed save left anything behind in the map.
        const QVariantMap before = c.Settings;
        k.fault(cam);
        // No answer is scripted. The error alert expected after the question shows that an alert
        // without one counts as accepted.
        c.onSaveToCamera(c.SCBtnCameraSave);
        testutil::spin(20);
        cam->setRefuseConnections(false);
        EXPECT_EQ(messages(), k.messages);
        EXPECT_EQ(cam->ssid(), kName);
        EXPECT_EQ(cam->password(), kPassword);
        EXPECT_EQ(c.videoCamera()->getPassword(), kPassword);
        EXPECT_EQ(saved(kName), kPassword);
        EXPECT_FALSE(saved(QStringLiteral("QLT-Rock")).has_value());
        EXPECT_EQ(c.Settings, before);
        EXPECT_EQ(quits.load(), 0);
    }
}

// Goes through the ways a format can end: cancelled, refused by the camera, counted down to the
// end, and closed early. The format is sent before the count-down starts, so closing the alert
// does not take it back.
TEST_F(SettingsPageTest, FormatCountsDownThenLetsTheUserClose)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    cam->addSampleFiles(2, 1, 4096);
    const QList<QVariantMap> shown{{{QStringLiteral("name"), QStringLiteral("VID_0001.MP4")}}};

    // Cancelled: nothing is sent.
    alerts.pushButton(1);
    c.SCBtnFormat->click();
    EXPECT_EQ(remoteActions("FORMATSD"), 0);
    EXPECT_EQ(cam->formatCount(), 0);

    // Refused (no card): no count-down, the thumbnails stay.
    c.m_ThumbViewer->setImages(shown);
    // The card is missing for this one click and is put back right after it, as the later formats
    // need it.
    cam->setCardPresent(false);
    alerts.clear();
    c.SCBtnFormat->click();
    cam->setCardPresent(true);
    EXPECT_EQ(messages(), (QStringList{ok("Setup_FormatSD_M"), ok("ErrorCode_-5")}));
    EXPECT_TRUE(log.contains(QStringLiteral("onBtnFormatClick FormatSD something wrong")));
    EXPECT_EQ(c.m_ThumbViewer->images().size(), 1);

    // Done: 3, 2, 1 a second apart, then the message and the button.
    alerts.clear();
    alerts.pushButton(0);
    QStringList seen;
    bool pressedEarly = true;
    // Runs while the alert is open. It fires the timer itself instead of waiting, so the three
    // seconds pass at once.
    alerts.pushAct([&](AlertHandle& h) {
        RunLoopTimer* timer = countDownTimer();
        ASSERT_NE(timer, nullptr);
        // The alert is modal, and a timer not registered for the modal mode would stand still for
        // as long as it is open.
        EXPECT_TRUE(timer->modes() & RunLoopTimer::ModalPanelMode);
        seen << h.informative();
        // The text starts at 3 and each firing moves it on: 2, 1, then empty. The button is still
        // disabled before the third firing and enabled after it, which is why seen holds four
        // entries for three firings.
        for (int second = 1; second <= 3; ++second) {
            EXPECT_FALSE(h.buttonEnabled(0)) << second;
            // press() gives false while the button is disabled, so the flag stays true as long as
            // each early press was turned away.
            pressedEarly = pressedEarly && !h.press(0);
            timer->fire();
            seen << h.informative();
        }
        EXPECT_EQ(h.message(), ok("Setup_FormatCompleted_M"));
        EXPECT_TRUE(h.buttonEnabled(0));
        EXPECT_FALSE(timer->isValid());
        EXPECT_TRUE(h.press(0));
    });
    c.SCBtnFormat->click();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"), QString()}));
    EXPECT_TRUE(pressedEarly);   // the button waited for the count-down
    EXPECT_EQ(messages(), (QStringList{ok("Setup_FormatSD_M"), ok("Format")}));
    EXPECT_TRUE(alerts.alerts().last().firstButtonDisabled);
    EXPECT_EQ(cam->formatCount(), 1);
    EXPECT_TRUE(c.m_ThumbViewer->images().isEmpty());

    // The alert closing before the end stops the count-down with it.
    alerts.pushButton(0);
    // Returns without firing the timer, so the alert closes while the text still says 3.
    alerts.pushAct([&](AlertHandle& h) { EXPECT_EQ(h.informative(), QStringLiteral("3")); });
    c.SCBtnFormat->click();
    EXPECT_EQ(countDownTimer(), nullptr);
    // Longer than the timer's one second, so a count-down that outlived its alert would fire
    // within this wait.
    testutil::spin(1200);
    EXPECT_EQ(cam->formatCount(), 2);
}

// Fills the sync folder with everything but the photo, then gives each of the three answers in
// turn. Syncing must not lead straight into a format: that takes another click.
TEST_F(SettingsPageTest, FormatAsksFirstWhileFilesOfTheCardAreMissingFromItsSyncFolder)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    cam->addSampleFiles(2, 1, 4096);
    // The videos were synced into the remembered folder; the photo was not.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Footage"));
    SyncEngine::Options videosOnly;
    // Leaving the photos out makes exactly one file missing, which is the count the question is
    // expected to name.
    videosOnly.photos = false;
    SyncEngine first(folder, cam->mac(), videosOnly);
    // The engine is used in its order of list, plan and run: the plan works on what was listed,
    // and the run on the plan.
    ASSERT_EQ(first.list(*c.m_CamAccess), SyncEngine::Listing::Ok);
    first.plan();
    ASSERT_TRUE(first.run());
    // The page learns the folder from the user's settings, so organisation, application and key
    // have to match the ones the application reads. The temporary object writes the value out when
    // it is destroyed at the end of the statement.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
              QStringLiteral("telmaron-sync"))
        .setValue(QStringLiteral("sync/folder"), folder);

    // Cancel (the alert's Escape): nothing is sent, nothing else is asked.
    alerts.clear();
    alerts.pushButton(2);
    c.SCBtnFormat->click();
    ASSERT_EQ(alerts.count(), 1);
    const AlertRequest asked = alerts.alerts().constFirst();
    const qint64 photoBytes = cam->photos().constFirst().size;   // as listed
    ASSERT_GT(photoBytes, 0);
    // The three placeholders take the number of missing files, their total size as text, and the
    // folder with the platform's own separators.
    EXPECT_EQ(asked.message, FormatText(Localized("Format_NotSynced %@ %@ %@"),
                                        QStringList{QStringLiteral("1"), SaveProgressWindow::bytesText(photoBytes),
                                                    QDir::toNativeSeparators(folder)}));
    EXPECT_EQ(asked.buttons,
              (QStringList{Localized("Format_SyncFirst"), Localized("Format_Anyway"), Localized("Cancel")}));
    EXPECT_EQ(asked.cancelButton, 2);
    EXPECT_TRUE(asked.informative.contains(cam->photos().constFirst().name)) << asked.informative.toStdString();
    EXPECT_EQ(remoteActions("FORMATSD"), 0);

    // Format anyway: the usual question follows (answered Cancel here).
    alerts.clear();
    alerts.pushButton(1);
    // The same number means different things in the two alerts: 1 is Format anyway in the first
    // and Cancel in the second.
    alerts.pushButton(1);
    c.SCBtnFormat->click();
    EXPECT_EQ(messages(), (QStringList{asked.message, ok("Setup_FormatSD_M")}));
    EXPECT_EQ(remoteActions("FORMATSD"), 0);

    // Sync first: the sync runs instead of the format, and afterwards the
    // card is all in the folder, so the format asks only its own question.
    alerts.clear();
    alerts.pushButton(0);   // Sync first
    alerts.pushButton(0);   // the sync's summary
    c.SCBtnFormat->click();
    // Choosing the sync replaces this format, so the camera must not have been told to format even
    // though the files are now copied.
    EXPECT_EQ(remoteActions("FORMATSD"), 0);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(cam->photos().constFirst().name)));
    alerts.clear();
    alerts.pushButton(1);
    c.SCBtnFormat->click();
    EXPECT_EQ(messages(), (QStringList{ok("Setup_FormatSD_M")}));
}

// Resets the camera from different starting points. If the identity changes, the saved password
// moves to the factory name and the application ends; if it was the factory one already, the page
// is read again and stays open.
TEST_F(SettingsPageTest, FactoryResetMovesTheSavedPasswordOrRefills)
{
    // reset says whether the camera should really have gone back to its defaults. The messages
    // follow the identity: the variants naming the application belong to the rows where the camera
    // has a user's name.
    const struct {
        const char* what;
        bool factoryNamed;   // the camera already has its factory identity
        bool knownMac;
        int answer;
        bool refused;
        QStringList messages;
        bool reset;
        int quits;
    } cases[] = {
        {"user-named",
         false,
         true,
         0,
         false,
         {withApp("Setup_RestoreDefaultSetting_M_2 %@"), withApp("Setup_RestoreSuccess_M_2 %@")},
         true,
         1},
        {"already default",
         true,
         true,
         0,
         false,
         {ok("Setup_RestoreDefaultSetting_M"), ok("Setup_RestoreSuccess_M")},
         true,
         0},
        {"unknown MAC",
         false,
         false,
         0,
         false,
         {withApp("Setup_RestoreDefaultSetting_M_2 %@"), withApp("Setup_RestoreSuccess_M_2 %@")},
         true,
         1},
        {"cancelled", false, true, 1, false, {withApp("Setup_RestoreDefaultSetting_M_2 %@")}, false, 0},
        {"refused",
         false,
         true,
         0,
         true,
         {withApp("Setup_RestoreDefaultSetting_M_2 %@"), ok("ErrorCode_-4")},
         false,
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The factory password follows from the MAC address, so the application can save it
        // without being told, provided that it knows the MAC.
        const QString factoryPassword = SimCamera::factoryPassword(cam->mac());
        cam->setSsid(k.factoryNamed ? kCameraId : kName);
        cam->setPassword(k.factoryNamed ? factoryPassword : kPassword);
        launch();
        openSetup();
        KorvexAppDelegate& c = *controller;
        // Taken away after login and filling, so that just the reset has to manage without it. The
        // reset still succeeds, but there is no password to file.
        if (!k.knownMac)
            c.videoCamera()->setMACAddr(QString());
        if (k.refused)
            cam->failAction(QStringLiteral("DEFAULT"), -4, 1);
        const QString oldName = cam->ssid();
        // Drops the page's first read, so the settings count further down shows whether the reset
        // caused another.
        cam->clearRequests();
        alerts.clear();
        alerts.pushButton(k.answer);
        c.SCBtnReset->click();
        testutil::spin(20);

        EXPECT_EQ(messages(), k.messages);
        EXPECT_EQ(cam->ssid(), k.reset ? kCameraId : oldName);
        EXPECT_EQ(quits.load(), k.quits);
        // For the unknown MAC row reset is true and knownMac false, so nothing moves: the old
        // entry stays and the factory name gets none. For the already default row the entry is
        // rewritten under the same name with the same password.
        const bool moved = k.reset && k.knownMac;
        EXPECT_EQ(saved(kCameraId), moved ? std::optional(factoryPassword)
                                          : (k.factoryNamed ? std::optional(factoryPassword) : std::nullopt));
        if (!k.factoryNamed) {
            EXPECT_EQ(saved(kName).has_value(), !moved);
        }
        // The camera kept its identity: the page is read again.
        EXPECT_EQ(cam->requestCount(kSetting), k.factoryNamed && k.reset ? 1 : 0);
        // The navigation has to be usable again whichever way the reset ended.
        EXPECT_TRUE(c.BtnViewHD->isEnabled());
    }
}

// The record's network name comes from the device, while the joined network is known from the join
// itself. A reset has to go by the latter, or it would remove the password of a different camera.
TEST_F(SettingsPageTest, AResetMovesTheJoinedNetworksEntryNeverOneTheCameraNames)
{
    launch();
    openSetup();
    KorvexAppDelegate& c = *controller;
    // Read before the reset, which gives the camera its factory name again.
    const QString joined = cam->ssid();
    // The device answering on the joined network calls itself QLT-Other.
    c.WritePasswd(QStringLiteral("QLT-Other"), QStringLiteral("OtherCamSecret9"));
    // The record now disagrees with the joined network that launch() set, and the entry just
    // written gives the wrong choice something to damage.
    c.videoCamera()->setWifiId(QStringLiteral("QLT-Other"));
    alerts.clear();
    alerts.pushButton(0);
    c.SCBtnReset->click();
    testutil::spin(20);
    // Three outcomes together: the other camera's entry is untouched, the joined network's is
    // gone, and the factory name has its password.
    EXPECT_EQ(saved(QStringLiteral("QLT-Other")), std::optional<QString>(QStringLiteral("OtherCamSecret9")));
    EXPECT_FALSE(saved(joined).has_value());
    EXPECT_EQ(saved(cam->cameraId()), std::optional(SimCamera::factoryPassword(cam->mac())));
}

// Asks the application to end from inside an open alert, first in a count-down and then in a reset
// that ends it as well. The request has to wait for the alert and to count once.
TEST_F(SettingsPageTest, ClosingTheWindowDuringAnAlertEndsOnceTheAlertIsOver)
{
    // During the format count-down: the count-down stops with its alert.
    launch();
    openSetup();
    alerts.pushButton(0);
    alerts.pushAct([&](AlertHandle& h) {
        controller->terminateApplication();
        EXPECT_EQ(quits.load(), 0);   // not while the alert is open
        // The count-down goes on after the request to end, from 3 to 2, because its alert is still
        // open.
        countDownTimer()->fire();
        EXPECT_EQ(h.informative(), QStringLiteral("2"));
    });
    controller->SCBtnFormat->click();
    EXPECT_EQ(countDownTimer(), nullptr);
    // The postponed ending happens on a later turn of the event loop, so the loop has to run
    // before the count is read.
    testutil::spin(50);
    EXPECT_EQ(quits.load(), 1);
    EXPECT_EQ(cam->formatCount(), 1);

    // During the success alert of a reset that ends the application anyway:
    // it ends once, after the saved password moved.
    launch();
    openSetup();
    alerts.pushButton(0);
    // Two reasons to end now meet: this request and the reset's own. One quit is expected, and the
    // password has to have moved by then.
    alerts.pushAct([&](AlertHandle&) { controller->terminateApplication(); });
    controller->SCBtnReset->click();
    testutil::spin(50);
    EXPECT_EQ(quits.load(), 1);
    EXPECT_EQ(cam->ssid(), kCameraId);
    EXPECT_EQ(saved(kCameraId), SimCamera::factoryPassword(cam->mac()));
    EXPECT_FALSE(saved(kName).has_value());
}
