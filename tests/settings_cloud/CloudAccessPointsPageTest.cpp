/*
 * Drives the cloud access-point page against a simulated camera: the list merged from scan and
 * saved records, the prompts a double click opens, and the save that sends the result to the
 * camera. Every test goes through open(), which launches, reads the saved records and shows the
 * page with a first scan. A prompt's answer changes CloudSettings in memory and queues a refresh
 * that scans again, while the camera's own document is written by saveCloudSettings(). Alert
 * answers are scripted, so they have to be queued before the action that raises the alert.
 */
#include "CloudAccounts.h"
#include "CloudFixture.h"
#include "Localization.h"
#include "Log.h"
#include "RunLoopTimer.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
// Saved: A (active), B, C in range, D out of range. The scan also has X
// (listed twice), the open O and one whose name the camera cannot store.
class AccessPointsTest : public CloudFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the camera that cam points to.
        CloudFixture::SetUp();
        // The order A, B, C, D matters: later checks expect an update to keep a record's place and
        // a new record to go last.
        cam->setCloudDocument(document("0", "", "", "", "", "",
                                       ap("A", "a-pass", "WPA2", true) + ap("B", "b-pass", "WPA2", false) +
                                           ap("C", "c-pass", "WPA2", false) + ap("D", "d-pass", "WPA2", false))
                                  .toUtf8());
        // The second value is the signal strength. The strengths follow neither the scan order nor
        // the record order, so a list that was not sorted would fail the order checks.
        cam->setScanResults({{"X", 2, "WPA2"},
                             {"B", 3, "WPA2"},
                             {"A", 4, "WPA2"},
                             {"C", 9, "WPA2"},
                             {"X", 1, "WPA2"},
                             {"O", 1, "NONE"},
                             {"Bad&Net", 2, "WPA2"}});
    }
    void open()
    {
        // launch() creates the controller that readCloud() fills, and the records must be in place
        // before the click so that the page can merge them with the scan.
        launch();
        readCloud();
        controller->SCCloudAPSet->click();
        // Six distinct names from the scan, D from the saved records and the closing "Other..."
        // entry make 8.
        ASSERT_EQ(shown().size(), 8);
    }
    // Changes the list through a prompt and waits for the refresh after it.
    void change(const QString& name)
    {
        // Taken before the double click, so that the refresh it queues counts as a new scan. A
        // failed ASSERT here leaves only this helper, and the test body goes on.
        const int before = scans();
        doubleClick(name);
        ASSERT_TRUE(refreshedAfter(before));
    }
    // Changes not yet sent to the camera show as a save button text that differs from the plain
    // one.
    bool marked() const { return controller->SCBtnCloudSave->text() != Localized("SaveToCamera"); }
    // A network without a record gives an empty string, which equals neither "0" nor "1", so a
    // missing record cannot pass for an inactive one.
    QString active(const QString& ssid) const { return saved(ssid).value("CloudACTIVE").toString(); }
};
}

TEST_F(AccessPointsTest, ListMergesScanAndSavedInOrderWithTypesIconsAndColours)
{
    open();
    EXPECT_EQ(controller->contentView(), controller->CloudAPList);
    EXPECT_FALSE(controller->BtnSettings->isEnabled());
    // TYPE 0 is a saved network in range, 1 one known from the scan only, 2 a saved one out of
    // range and 3 the entry for typing a name. The active network leads, the other saved ones
    // follow by falling strength (C 9, B 3), and the scan-only ones keep the scan's order: O with
    // 1 stands before Bad&Net with 2.
    const struct {
        const char* name;
        int type;
        const char* icon;
        const char* signal;
        bool activeStatus;
        const char* color;   // "" none
    } expected[] = {
        {"A", 0, "ico_lock.png", "ico_signal_04.png", true, "cyan"},
        {"C", 0, "ico_lock_01.png", "ico_signal_04.png", false, "white"},   // RSSI 9 clamped
        {"B", 0, "ico_lock_01.png", "ico_signal_03.png", false, "white"},
        {"X", 1, "ico_lock_01.png", "ico_signal_02.png", false, ""},
        {"O", 1, "", "ico_signal_01.png", false, ""},
        {"Bad&Net", 1, "ico_lock_01.png", "ico_signal_02.png", false, ""},
        {"D", 2, "ico_lock_01.png", "ico_signal_00.png", false, "white"},
        {nullptr, 3, "", "ico_signal_00.png", false, "white"},
    };
    // X was scanned with 2 and with 1 but gets a single row, with the icon for 2.
    const QList<QVariantMap> list = shown();
    for (int i = 0; i < 8; ++i) {
        const auto& e = expected[i];
        const QString name = e.name ? QString::fromLatin1(e.name) : Localized("Other...");
        EXPECT_EQ(list[i].value("name").toString(), name) << i;
        EXPECT_EQ(list[i].value("TYPE").toInt(), e.type) << i;
        EXPECT_EQ(list[i].value("icon").toString(), QString::fromLatin1(e.icon)) << i;
        EXPECT_EQ(list[i].value("signal").toString(), QString::fromLatin1(e.signal)) << i;
        EXPECT_EQ(list[i].value("status").toString(), e.activeStatus ? Localized("Active") : QString()) << i;
        EXPECT_EQ(list[i].value("color").toString(), QString::fromLatin1(e.color)) << i;
    }

    controller->BtnBackToSetting->click();
    EXPECT_EQ(controller->contentView(), controller->CameraView);
    EXPECT_TRUE(controller->BtnSettings->isEnabled());
    // Coming back scans again and shows the same list.
    controller->SCloudAPBtn->click();
    // One scan came from open() and the second from this click.
    EXPECT_EQ(scans(), 2);
    EXPECT_EQ(shown(), list);

    // A failed scan keeps what is shown; the camera's error has its alert.
    cam->failPath(QStringLiteral("/CGI/ScanAP"), -6, 1);
    // The answer is queued first because the failing refresh raises its alert during the call.
    alerts.pushButton(0);
    controller->RefreshCloudAP();
    EXPECT_EQ(shown(), list);
    EXPECT_EQ(alerts.countMessage(Localized("ErrorCode_-6")), 1);
}

TEST_F(AccessPointsTest, ActivatingAScannedNetworkNeedsItsPasswordAndReachesTheCameraOnSave)
{
    open();
    alerts.pushAct([](AlertHandle& h) {
        EXPECT_EQ(h.message(), QStringLiteral("X"));
        EXPECT_EQ(h.informative(), Localized("Password"));
        EXPECT_EQ(h.fieldText(0), QString());
        EXPECT_FALSE(h.buttonEnabled(0));
        // Pressing a disabled button is refused and leaves the prompt open, so the steps below
        // still act on the same prompt.
        EXPECT_FALSE(h.press(0));
        h.typeInto(0, QStringLiteral("x&p<w>1"));
        // The characters &, < and > are dropped while typing: "x&p<w>1" becomes "xpw1".
        EXPECT_EQ(h.fieldText(0), QStringLiteral("xpw1"));
        EXPECT_TRUE(h.buttonEnabled(0));
        h.press(0);
    });
    change("X");
    // X had no record, so it is appended to the four saved ones; the cipher comes from the scan.
    EXPECT_EQ(savedList().size(), 5);
    EXPECT_EQ(savedList().last().toMap(),
              (QVariantMap{{"SSID", "X"}, {"PASSWORD", "xpw1"}, {"CIPHER", "WPA2"}, {"CloudACTIVE", "1"}}));
    // Activating one network has to clear the flag of the previous one.
    EXPECT_EQ(active("A"), QStringLiteral("0"));
    EXPECT_EQ(shownNames().first(), QStringLiteral("X"));
    EXPECT_EQ(shown().first().value("status").toString(), Localized("Active"));
    EXPECT_EQ(controller->SCloudAPBtn->text(), QStringLiteral("X"));
    EXPECT_FALSE(controller->SCamLock->isHidden());
    EXPECT_TRUE(marked());

    // Leaving the screen saves nothing; the cloud save does.
    controller->BtnBackToSetting->click();
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/CloudmodeSetup")), 0);
    // The new-account box starts checked, and a new account with empty fields is refused by the
    // account rules. An existing account may be left empty, so the box is cleared before the save.
    existingAccount();
    alerts.pushButton(0);
    alerts.pushButton(0);
    controller->saveCloudSettings();
    // The checks above looked at the controller's memory; these read the document the camera now
    // holds.
    EXPECT_EQ(savedSsids(), (QStringList{"A", "B", "C", "D", "X"}));
    EXPECT_TRUE(decoded().contains(ap("X", "xpw1", "WPA2", true)));
    EXPECT_TRUE(decoded().contains(ap("A", "a-pass", "WPA2", false)));
    EXPECT_FALSE(marked());
}

TEST_F(AccessPointsTest, ASavedNetworkIsPrefilledUpdatedInPlaceOrForgotten)
{
    open();
    // The saved password is already in the field, so OK is enabled without typing.
    alerts.pushAct([](AlertHandle& h) {
        EXPECT_EQ(h.fieldText(0), QStringLiteral("b-pass"));
        EXPECT_TRUE(h.buttonEnabled(0));
        h.press(0);
    });
    change("B");
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{Localized("OK"), Localized("Cancel"), Localized("Forget")}));
    // B is updated where it stands: still four records, and none is appended.
    EXPECT_EQ(savedList().size(), 4);
    EXPECT_EQ(active("B"), QStringLiteral("1"));
    EXPECT_EQ(active("A"), QStringLiteral("0"));
    EXPECT_EQ(saved("B").value("PASSWORD").toString(), QStringLiteral("b-pass"));
    // B leads as the active one, then C with 9 comes before A with 4.
    EXPECT_EQ(shownNames().mid(0, 3), (QStringList{"B", "C", "A"}));

    // Forgetting C: it stays in range as a network of the scan only.
    alerts.pushButton(2);
    change("C");
    EXPECT_TRUE(saved("C").isEmpty());
    EXPECT_EQ(savedList().size(), 3);
    // Looked up by name, because losing its record also moves C to another place in the list.
    const int row = int(shownNames().indexOf("C"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(shown()[row].value("TYPE").toInt(), 1);
}

TEST_F(AccessPointsTest, OpenAndManualNetworksAreAddedWithTheirCipher)
{
    open();
    alerts.pushButton(0);
    change("O");
    // An open network needs no password, so its prompt has no input field and OK can be pressed at
    // once.
    EXPECT_EQ(alerts.alerts().last().accessory, AlertRequest::Accessory::None);
    EXPECT_EQ(saved("O"), (QVariantMap{{"SSID", "O"}, {"PASSWORD", ""}, {"CIPHER", "NONE"}, {"CloudACTIVE", "1"}}));

    // Four saved records and O make five, so Cafe brings 6 and Office 7. D already has a record,
    // which is updated, and the count stays at 7. A typed network without a password gets the
    // cipher "NONE"; with one the cipher is left empty, even for D, which was saved as WPA2.
    const struct {
        const char* ssid;
        const char* password;
        const char* cipher;
        int records;   // afterwards
    } cases[] = {{"Cafe", "", "NONE", 6}, {"Office", "pw12&345", "", 7}, {"D", "new-d", "", 7}};
    for (const auto& c : cases) {
        alerts.pushAct([&c](AlertHandle& h) {
            // The prompt has two fields. The network name is the one found under 1000, and 1 minus
            // its index gives the password field, whichever comes first.
            const int ssidField = h.fieldIndex(1000);
            ASSERT_GE(ssidField, 0);
            EXPECT_FALSE(h.buttonEnabled(0));
            h.typeInto(1 - ssidField, QString::fromLatin1(c.password));
            EXPECT_FALSE(h.buttonEnabled(0)) << "a password alone is not enough";
            h.typeInto(ssidField, QString::fromLatin1(c.ssid));
            EXPECT_TRUE(h.buttonEnabled(0));
            h.press(0);
        });
        change(Localized("Other..."));
        EXPECT_EQ(savedList().size(), c.records) << c.ssid;
        const QVariantMap r = saved(QString::fromLatin1(c.ssid));
        EXPECT_EQ(r.value("CIPHER").toString(), QString::fromLatin1(c.cipher)) << c.ssid;
        // The typed "pw12&345" is stored as "pw12345".
        EXPECT_EQ(r.value("PASSWORD").toString(), QString::fromLatin1(c.password).remove('&')) << c.ssid;
        EXPECT_EQ(r.value("CloudACTIVE").toString(), QStringLiteral("1")) << c.ssid;
        EXPECT_FALSE(CloudAccounts::activeRecord(controller->CloudSettings)->value("SSID").toString().isEmpty());
    }
    // Five networks were activated one after the other; just the last one, D, may still carry the
    // flag.
    int activeCount = 0;
    for (const QVariant& v : savedList())
        activeCount += v.toMap().value("CloudACTIVE").toString() == QLatin1String("1");
    EXPECT_EQ(activeCount, 1);
}

TEST_F(AccessPointsTest, DeleteDeactivatesAllAndKeepsTheRecords)
{
    open();
    alerts.pushButton(0);
    // A is active, so its prompt offers to delete instead of asking for a password. Button 0 is
    // Delete here, not OK.
    change("A");
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("A"));
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{Localized("Delete"), Localized("Cancel")}));
    // Delete clears the active flag only, so the four records and their passwords remain for a
    // later activation.
    EXPECT_EQ(savedList().size(), 4);
    for (const char* ssid : {"A", "B", "C", "D"})
        EXPECT_EQ(active(ssid), QStringLiteral("0")) << ssid;
    EXPECT_EQ(controller->SCloudAPBtn->text(), Localized("Click Here to Add Cloud AP"));
    EXPECT_TRUE(controller->SCamLock->isHidden());
    EXPECT_NE(shown().first().value("status").toString(), Localized("Active"));
}

TEST_F(AccessPointsTest, CancelInEveryPromptChangesNothing)
{
    open();
    const QVariantMap before = controller->CloudSettings;
    const QList<QVariantMap> list = shown();
    const int scansBefore = scans();
    for (const QString& name :
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("O"), Localized("Other...")}) {
        // Text is typed before cancelling, so that a prompt which stored its fields anyway would
        // be noticed. Where a prompt has no fields the loop does nothing. Cancel is button 1 in
        // each of these prompts.
        alerts.pushAct([](AlertHandle& h) {
            for (int i = 0; i < h.fieldCount(); ++i)
                h.typeInto(i, QStringLiteral("typed"));
            h.press(1);
        });
        doubleClick(name);
    }
    // Gives a wrongly queued refresh time to run before the scans are counted.
    testutil::spin(100);
    EXPECT_EQ(alerts.count(), 5);
    EXPECT_EQ(controller->CloudSettings, before);
    EXPECT_EQ(shown(), list);
    EXPECT_EQ(scans(), scansBefore);
    EXPECT_FALSE(marked());

    // A name the camera cannot store is refused before any prompt.
    alerts.clear();
    alerts.pushButton(0);
    doubleClick("Bad&Net");
    testutil::spin(100);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].informative, Localized("CloudAP_NameNotAllowed_M"));
    EXPECT_EQ(controller->CloudSettings, before);
}

TEST_F(AccessPointsTest, ThePromptsTimerEnablesOkExactlyWhileTheNeededFieldHasText)
{
    open();
    for (const QString& name : {Localized("Other..."), QStringLiteral("X")}) {
        // The checks run while the prompt is open, as the timer exists only for that time.
        alerts.pushAct([this](AlertHandle& h) {
            RunLoopTimer* t = controller->checkIDPasswdTimer;
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(t->repeats());
            EXPECT_EQ(t->interval(), 0.5);
            EXPECT_EQ(t->modes(), int(RunLoopTimer::ModalPanelMode));
            // The "Other..." prompt depends on its name field; the prompt for X has only the
            // password, at index 0.
            const int field = h.fieldIndex(1000) >= 0 ? h.fieldIndex(1000) : 0;
            h.editField(field, QStringLiteral("N"));
            // The button is forced into the wrong state first, so only the timer's own check can
            // put it right.
            h.setButtonEnabled(0, false);
            t->fire();
            EXPECT_TRUE(h.buttonEnabled(0));
            h.editField(field, QString());
            h.setButtonEnabled(0, true);
            t->fire();
            EXPECT_FALSE(h.buttonEnabled(0));
            h.press(1);
        });
        doubleClick(name);
        // The timer must be gone once the prompt has closed, or it would go on acting on a
        // finished prompt.
        EXPECT_EQ(controller->checkIDPasswdTimer, nullptr);
    }
}

TEST_F(AccessPointsTest, NoPasswordReachesTheLog)
{
    // Created before open(), so that logging in and reading the saved passwords are captured too.
    LogCapture log;
    open();
    alerts.pushAct([](AlertHandle& h) {
        h.typeInto(0, QStringLiteral("Xsecret77"));
        h.press(0);
    });
    change("X");
    controller->SCYoutubeUsername->setText(QStringLiteral("tuber"));
    controller->SCYoutubePassword->setText(QStringLiteral("YtSecret9"));
    controller->SCUStreamNewUser->setChecked(true);
    controller->SCUStreamEmail->setText(QStringLiteral("me@example.com"));
    controller->SCUStreamUsername->setText(QStringLiteral("me"));
    controller->SCUStreamPassword->setText(QStringLiteral("UsSecret9"));
    controller->SCUStreamConfirm->setText(QStringLiteral("UsSecret9"));
    alerts.pushButton(0);
    alerts.pushButton(0);
    controller->saveCloudSettings();
    // Shows that the save was not refused; otherwise the passwords could be absent from the log
    // simply because nothing was sent.
    ASSERT_TRUE(decoded().contains(QStringLiteral("UsSecret9")));
    readCloud();
    // An empty log would pass the search below without proving anything.
    ASSERT_GT(log.lines().size(), 5);
    for (const char* secret : {"a-pass", "b-pass", "d-pass", "Xsecret77", "YtSecret9", "UsSecret9"})
        EXPECT_EQ(log.count(QString::fromLatin1(secret)), 0) << secret;
}

TEST_F(AccessPointsTest, AVanishedCameraLeavesTheListAndQuittingDropsTheQueuedRefresh)
{
    open();
    const QList<QVariantMap> list = shown();
    controller->BtnBackToSetting->click();
    cam->setRefuseConnections(true);
    controller->SCloudAPBtn->click();
    EXPECT_EQ(controller->contentView(), controller->CloudAPList);
    // The page opens although its scan fails, and it shows the rows of the last good scan.
    EXPECT_EQ(shown(), list);

    // A change while the camera is gone is kept in memory; the list stays
    // empty until a scan succeeds.
    alerts.pushButton(0);
    // change() would not do here: it waits for a new scan and a filled list, which cannot come
    // while the camera refuses connections.
    doubleClick("O");
    testutil::spin(100);
    EXPECT_EQ(saved("O").value("CloudACTIVE").toString(), QStringLiteral("1"));
    EXPECT_TRUE(shown().isEmpty());
    cam->setRefuseConnections(false);

    // The window closes with a refresh still queued: nothing is scanned.
    controller->RefreshCloudAP();
    ASSERT_EQ(shownNames().first(), QStringLiteral("O"));
    const int before = scans();
    alerts.pushButton(0);   // Delete
    // The event loop does not run between this call and the reset, so the refresh it queues is
    // still waiting when the controller is destroyed.
    controller->CloudActiveHandler(QStringLiteral("O"));
    EXPECT_EQ(saved("O").value("CloudACTIVE").toString(), QStringLiteral("0"));
    controller.reset();
    EXPECT_EQ(scans(), before);
}
