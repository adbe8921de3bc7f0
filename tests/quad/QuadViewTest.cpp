/*
 * Drives the whole quad view, from enrolment to quitting, against simulated cameras at 127.0.150.x
 * addresses. The fixture supplies the controller, the joined camera, the cameras around it and a
 * queue of scripted alert answers; a test sets faults and answers first, then launches and enters
 * the quad view. Many tests fire the controller's timers by hand instead of waiting for them, so
 * that polls and retries can be counted exactly. Results are read from the controller's widgets
 * and lists, from the alerts shown and from the requests the cameras recorded. Those records also
 * hold the enrolment's requests, so tests that count later ones clear them first or compare with
 * an earlier count.
 */
#include "CameraStatus.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "QuadFixture.h"

#include <QTest>
#include <functional>

namespace {
const QString kAp = QStringLiteral("127.0.150.");
QString host(int n) { return kAp + QString::number(n); }

// Counts requests and not occurrences: each one adds 0 or 1, however often its body holds the
// text.
int countBody(const QList<SimHttpRequest>& requests, const QByteArray& needle)
{
    int n = 0;
    for (const SimHttpRequest& r : requests)
        n += r.body.contains(needle);
    return n;
}
}

// ---- enrolment ----------------------------------------------------------------------

TEST_F(QuadFixture, EnrolsThreeCamerasWithTypedPasswordsAndShowsTheirPreviews)
{
    launch();
    enterAndEnrol();

    EXPECT_EQ(listedSsids(), QStringList({"QLT-Quad0", "QLT-Quad1", "QLT-Quad2", "QLT-Quad3"}));
    EXPECT_EQ(listedAddresses(), QStringList({kJoined, host(101), host(102), host(103)}));
    // The message must match as a whole. The name alone is counted once here although the
    // confirmation contains it too.
    EXPECT_EQ(alerts.countMessage(QStringLiteral("Add QLT-Quad2 ?")), 1);
    EXPECT_EQ(alerts.countMessage(QStringLiteral("QLT-Quad2")), 1);   // the password prompt
    EXPECT_EQ(controller->totalQuadCameraNum, 4);
    EXPECT_TRUE(controller->quadViewIndicatorView->isHidden());
    EXPECT_TRUE(tile(1)->property("selected").toBool());
    EXPECT_FALSE(tile(3)->property("selected").toBool());
    EXPECT_EQ(controller->thirdQuadCameraName->text(), QStringLiteral("QLT-Quad2"));
    // Tabs and capture buttons stay off while the tiles show.
    EXPECT_TRUE(controller->BtnAlbum->isHidden());
    EXPECT_FALSE(controller->BtnCamera->isEnabled());

    // The joined camera handed each one over, with its password, and was
    // asked for JPEG previews; each moved camera was logged in to for them.
    const QList<SimHttpRequest> handOvers = joined->requestsTo(QStringLiteral("/CGI/Quadview/APtoStation"));
    // An ASSERT, because the next check reads the second entry.
    ASSERT_EQ(handOvers.size(), 3);
    EXPECT_EQ(handOvers[1].body,
              QByteArray("<APtoStation><Password>quadpass2</Password><SSID>QLT-Quad2</SSID></APtoStation>"));
    // The request to the joined camera may arrive after the tiles show, so it is waited for.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return countBody(at(joined, kJoined, QStringLiteral("/CGI/RemoteControl")), "HTTP_JPEG_WQVGA") == 1; }));
    for (int i = 0; i < 3; ++i) {
        // Only logins that arrived at the camera's new address count here, so one sent to any
        // other address would not pass.
        const QList<SimHttpRequest> logins = at(around[i], host(101 + i), QStringLiteral("/CGI/CameraLogin"));
        ASSERT_EQ(logins.size(), 1) << i;
        EXPECT_EQ(logins[0].query, QStringLiteral("Device=Mobile&Stream=HTTP_JPEG_WQVGA"));
        EXPECT_EQ(around[i]->streamType(), QStringLiteral("HTTP_JPEG_WQVGA"));
    }
    // The typed passwords are saved for the next time.
    EXPECT_EQ(SavedPasswords(SavedPasswords::defaultFolder()).readPassword(QStringLiteral("QLT-Quad3")),
              QStringLiteral("quadpass3"));

    // Each tile shows its own camera's picture, and the pictures move on.
    ASSERT_TRUE(waitForPictures());
    // A tile that merely keeps its first picture would pass every check above, so the image itself
    // has to change.
    const QImage before = tileImage(4);
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            refreshPictures();
            return tileImage(4) != before;
        },
        6000));

    // Status polling reaches every camera with its own session key.
    for (SimCamera* c : around)
        c->clearRequests();
    // With the records empty, every status request found below comes from after this point, and
    // constFirst() is reached only once each moved camera has one.
    joined->clearRequests();
    fire(controller->quadViewCameraStatusTimer);
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            for (SimCamera* c : around)
                if (c->requestCount(QStringLiteral("/CGI/CameraStatus")) == 0)
                    return false;
            return true;
        },
        6000));
    for (SimCamera* c : around) {
        const SimHttpRequest status = c->requestsTo(QStringLiteral("/CGI/CameraStatus")).constFirst();
        EXPECT_EQ(status.sessionCookie(), c->sessionKey()) << c->ssid().toStdString();
    }
    // The two spaces separate the name from the status text after it, so this waits for an answer
    // to reach the label.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return controller->fourthQuadCameraName->text().startsWith(QStringLiteral("QLT-Quad3  ")); }));

    // The single view's status, still polled, shows none of its icons over the tiles.
    CameraStatus single;
    single.digitalZoom = QStringLiteral("2.0");
    single.battery = 95;
    controller->getCameraStatusSuccess(single);
    EXPECT_TRUE(controller->BatteryValue->isHidden());
    EXPECT_TRUE(controller->ZoomValue->isHidden());
}

TEST_F(QuadFixture, ASecondRunUsesTheSavedPasswordsWithoutAPrompt)
{
    // Saved before the launch, so the controller finds a password for each candidate and has no
    // reason to ask.
    for (int i = 1; i <= 3; ++i)
        SavedPasswords(SavedPasswords::defaultFolder())
            .WritePasswd(QStringLiteral("QLT-Quad%1").arg(i), QStringLiteral("quadpass%1").arg(i));
    launch();
    enterAndEnrol();
    EXPECT_EQ(listedAddresses(), QStringList({kJoined, host(101), host(102), host(103)}));
    EXPECT_EQ(alerts.count(), 3);   // the three confirmations only
    // A password prompt would carry a secure text field, so the absence of any accessory shows
    // that only confirmations appeared.
    for (const AlertRequest& a : alerts.alerts())
        EXPECT_EQ(a.accessory, AlertRequest::Accessory::None);
}

TEST_F(QuadFixture, TheMovedCameraIsStoredAtTheAddressItAnsweredAt)
{
    // 130 is the last address that is probed. The two other cameras then take 101 and 102, so an
    // address worked out from the slot number would be wrong for all three.
    around[0]->setStationHost(130);
    launch();
    enterAndEnrol();
    EXPECT_EQ(listedAddresses(), QStringList({kJoined, host(130), host(101), host(102)}));
    ASSERT_TRUE(waitForPictures());
}

// One table of alert scripts: what the user answers (and what the cameras
// do) decides which cameras end up in which slots.
struct ScriptCase {
    const char* name;
    // May be null, and the test must check that first, since calling an empty std::function
    // throws.
    std::function<void(QuadFixture&)> setup;   // before the quad button
    QStringList answers;                       // "ok", "cancel", or a password typed; then the handler's defaults
    QStringList listed;                        // the list when the tiles show
    // Messages that must appear among the alerts; others may appear as well, and their order is
    // not checked.
    QStringList alertsSeen;
};

// Runs the fixture once for each script, so every case starts with fresh cameras and an empty
// alert queue.
class QuadScripts : public QuadFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(QuadScripts, AnswersDecideTheSlots)
{
    const ScriptCase& c = GetParam();
    if (c.setup)
        c.setup(*this);
    // Turns the script into queued answers before the launch, as the alerts take them in the order
    // they come up. Button 0 accepts and button 1 cancels; any other word is typed into the
    // prompt.
    for (const QString& a : c.answers) {
        if (a == QLatin1String("ok"))
            alerts.pushButton(0);
        else if (a == QLatin1String("cancel"))
            alerts.pushButton(1);
        else
            alerts.pushText(a);
    }
    launch();
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(enrol(40000)) << c.name;
    EXPECT_EQ(listedSsids(), c.listed) << c.name;
    QStringList seen;
    for (const AlertRequest& a : alerts.alerts())
        seen << a.message;
    // A missing message prints all that were seen, because a script that slips by one answer shows
    // up there first.
    for (const QString& m : c.alertsSeen)
        EXPECT_TRUE(seen.contains(m)) << c.name << ": " << m.toStdString() << " not in "
                                      << seen.join(u'|').toStdString();
    // Every listed camera shows in its slot.
    EXPECT_EQ(controller->totalQuadCameraNum, c.listed.size()) << c.name;
    for (int slot = 1; slot <= c.listed.size(); ++slot)
        EXPECT_NE(tile(slot), nullptr) << c.name << slot;
}

// Each refusal costs more answers than one might expect. In seven_then_eight, "ok" confirms the
// camera, "seven77" is one character short, the next "ok" closes the length error, another
// confirms the same camera again, and "eight888" is accepted. In the two cancel cases the first
// candidate leaves the list and the next ones move up a slot.
INSTANTIATE_TEST_SUITE_P(
    Enrolment, QuadScripts,
    ::testing::Values(
        ScriptCase{"cancel_confirmation", nullptr, {"cancel"}, {"QLT-Quad0", "QLT-Quad2", "QLT-Quad3"}, {}},
        ScriptCase{"cancel_prompt", nullptr, {"ok", "cancel"}, {"QLT-Quad0", "QLT-Quad2", "QLT-Quad3"}, {}},
        ScriptCase{"seven_then_eight",
                   [](QuadFixture& f) { f.around[0]->setPassword(QStringLiteral("eight888")); },
                   {"ok", "seven77", "ok", "ok", "eight888"},
                   {"QLT-Quad0", "QLT-Quad1", "QLT-Quad2", "QLT-Quad3"},
                   {"WPA2_PswLengthErr_M"}},
        ScriptCase{"thirty_three_then_thirty_two",
                   [](QuadFixture& f) { f.around[0]->setPassword(QString(32, QLatin1Char('t'))); },
                   {"ok", QString(33, QLatin1Char('t')), "ok", "ok", QString(32, QLatin1Char('t'))},
                   {"QLT-Quad0", "QLT-Quad1", "QLT-Quad2", "QLT-Quad3"},
                   {"WPA2_PswLengthErr_M"}},
        ScriptCase{"not_found_removes",
                   [](QuadFixture& f) {
                       // A network seen in the scan that is gone at the hand-over.
                       f.joined->setScanResults({{QStringLiteral("QLT-Ghost"), 3, QStringLiteral("WPA2")},
                                                 {QStringLiteral("QLT-Quad2"), 3, QStringLiteral("WPA2")},
                                                 {QStringLiteral("QLT-Quad3"), 3, QStringLiteral("WPA2")}});
                       // The password gets past the prompt, so the failure comes from the
                       // hand-over itself. It was typed and not saved, and so -9 removes the
                       // candidate; after a saved password the same code leads to the prompt
                       // instead.
                       f.passwords.insert(QStringLiteral("QLT-Ghost"), QStringLiteral("ghostpass"));
                   },
                   {},
                   {"QLT-Quad0", "QLT-Quad2", "QLT-Quad3"},
                   {"ErrorCode_-9"}},
        ScriptCase{"refused_saved_password_asks_again",
                   [](QuadFixture&) {
                       // Nine characters pass the length rule, so this password is refused by the
                       // hand-over and not before it. The candidate stays in the list and is asked
                       // for with a prompt.
                       SavedPasswords(SavedPasswords::defaultFolder())
                           .WritePasswd(QStringLiteral("QLT-Quad1"), QStringLiteral("stalepass"));
                   },
                   {},
                   {"QLT-Quad0", "QLT-Quad1", "QLT-Quad2", "QLT-Quad3"},
                   {"ErrorCode_-3", "QLT-Quad1"}},
        ScriptCase{"five_cameras_cut_to_four",
                   [](QuadFixture& f) {
                       // Makes five cameras around the joined one. The list is cut to four with
                       // the joined camera included, so only the first three are ever asked.
                       f.addAround(4);
                       f.addAround(5);
                   },
                   {},
                   {"QLT-Quad0", "QLT-Quad1", "QLT-Quad2", "QLT-Quad3"},
                   {}},
        ScriptCase{"nothing_around",
                   [](QuadFixture& f) {
                       // The scan does answer here, but its only network is not taken for a
                       // camera. The joined camera then has the quad view to itself.
                       f.joined->setScanResults({{QStringLiteral("Office-AP"), 3, QStringLiteral("WPA2")}});
                   },
                   {},
                   {"QLT-Quad0"},
                   {}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(QuadFixture, NoScanResultTwiceMeansTwoRescansAndTwelveReads)
{
    // An hour's delay means that no scan result arrives during the test, so every read comes back
    // without one.
    joined->setQuadScanDelayMs(3600 * 1000);
    launch();
    enterAndEnrol();
    EXPECT_EQ(listedSsids(), QStringList({"QLT-Quad0"}));
    EXPECT_EQ(controller->quadViewRescanCnt, 2);
    int rescans = 0, reads = 0;
    for (const SimHttpRequest& r : joined->requestsTo(QStringLiteral("/CGI/Quadview/ScanAP")))
        (r.query == QLatin1String("Rescan") ? rescans : reads)++;
    EXPECT_EQ(rescans, 2);
    EXPECT_EQ(reads, 12);
}

TEST_F(QuadFixture, RefusedRescansAreRetriedFromATimerThenTheJoinedCameraAlone)
{
    joined->failPath(QStringLiteral("/CGI/Quadview/ScanAP"), -6);
    alerts.setHandler([](const AlertRequest&) { return AlertResponse{0, {}, {}, 0}; });
    launch();
    controller->onQuardView(controller->BtnQuardView);
    // The refusal must return to the event loop and leave the retry to a timer; retrying within
    // the handler would already show more than one request here.
    EXPECT_EQ(joined->requestCount(QStringLiteral("/CGI/Quadview/ScanAP")), 1);   // no recursion
    // Starts at 1 because the button made the first attempt. Each firing makes one more, and each
    // refusal but the last starts a new timer.
    for (int i = 1; i < QuadRules::kRescanAttempts; ++i) {
        ASSERT_TRUE(controller->quadRescanRetryTimer) << i;
        EXPECT_DOUBLE_EQ(controller->quadRescanRetryTimer->interval(), QuadRules::kRescanRetrySeconds);
        fire(controller->quadRescanRetryTimer);
    }
    EXPECT_EQ(joined->requestCount(QStringLiteral("/CGI/Quadview/ScanAP")), QuadRules::kRescanAttempts);
    // After the last attempt no timer is left, and the view goes on with the joined camera alone
    // instead of closing.
    EXPECT_FALSE(controller->quadRescanRetryTimer);
    EXPECT_TRUE(controller->bFourScreenView);
    EXPECT_EQ(listedSsids(), QStringList({"QLT-Quad0"}));
}

// ---- the hand-over watcher ----------------------------------------------------------

TEST_F(QuadFixture, HandOverTimesOutOnTheThirtyFirstPoll)
{
    // The cameras never appear: the hand-over stays under way.
    joined->setHandOverDelayMs(3600 * 1000);
    for (int i = 1; i <= 3; ++i)
        SavedPasswords(SavedPasswords::defaultFolder())
            .WritePasswd(QStringLiteral("QLT-Quad%1").arg(i), QStringLiteral("quadpass%1").arg(i));
    launch();
    controller->onQuardView(controller->BtnQuardView);
    // Firing the scan timer reads the scan result and goes straight on to the first candidate,
    // whose hand-over timer exists when the call returns.
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    ASSERT_TRUE(controller->getApToStaTimer);
    // The timer's user info marks a hand-over that used a saved password. It decides what a
    // failure leads to: a prompt for the same camera if it is set, removal of the camera if it is
    // not.
    EXPECT_TRUE(controller->getApToStaTimer->userInfo().isValid());   // a saved password
    // The ASSERT fails as soon as the timer is gone, so all 30 polls are known to have been made
    // by the same hand-over.
    for (int poll = 1; poll <= 30; ++poll)
        ASSERT_TRUE(fire(controller->getApToStaTimer)) << poll;
    EXPECT_EQ(alerts.count(), 1);   // the confirmation only
    EXPECT_EQ(controller->getApToStaStatusCnt, 30);

    // The 31st: the same candidate again, now with the prompt and no
    // confirmation; the typed hand-over then times out as well.
    joined->setHandOverStatus(0);   // the camera gave up too: it takes the next one
    fire(controller->getApToStaTimer);
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts.alerts().last().message, QStringLiteral("QLT-Quad1"));
    EXPECT_EQ(alerts.alerts().last().accessory, AlertRequest::Accessory::SecureField);
    ASSERT_TRUE(controller->getApToStaTimer);
    EXPECT_FALSE(controller->getApToStaTimer->userInfo().isValid());   // typed
    EXPECT_TRUE(controller->quadTargetCamera->ipAddress.isEmpty());
    ASSERT_TRUE(fire(controller->cameraFinderTimer));
    // One probe for each address from 101 to 130, since the new address of a moved camera is not
    // known in advance.
    EXPECT_EQ(controller->https.size(), 30);
    for (int poll = 1; poll <= 30; ++poll)
        fire(controller->getApToStaTimer);
    joined->setHandOverStatus(0);
    fire(controller->getApToStaTimer);
    EXPECT_EQ(alerts.countMessage(QStringLiteral("FailedToConnectToCamera")), 1);
    // The camera that failed with a typed password leaves the list, so QLT-Quad2 moves up to the
    // second place.
    EXPECT_EQ(listedSsids(), QStringList({"QLT-Quad0", "QLT-Quad2", "QLT-Quad3"}));
    EXPECT_TRUE(controller->https.isEmpty());   // the probes went with it
    // The next candidate is under way, with a target of its own.
    EXPECT_EQ(alerts.alerts().last().message, QStringLiteral("Add QLT-Quad2 ?"));
    EXPECT_EQ(controller->quadTargetCamera->wifiId, QStringLiteral("QLT-Quad2"));
    EXPECT_TRUE(controller->quadTargetCamera->ipAddress.isEmpty());
    // The four are the first confirmation, the prompt, the failure message and the confirmation of
    // QLT-Quad2, which has a saved password and needs no prompt.
    EXPECT_EQ(alerts.count(), 4);
}

TEST_F(QuadFixture, LateOrForeignProbeAnswersChangeNothing)
{
    joined->setHandOverDelayMs(3600 * 1000);
    launch();
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    ASSERT_EQ(controller->quadTargetCamera->wifiId, QStringLiteral("QLT-Quad1"));

    // Probes reach whatever listens at an address, so an answer counts only if it carries the name
    // of the camera being waited for. Another name or an empty one must leave the target and the
    // hand-over timer alone.
    controller->checkQuadCameraIP(QStringLiteral("QLT-Quad2"), host(105), QStringLiteral("150A0002"));
    controller->checkQuadCameraIP(QString(), host(106), QString());
    EXPECT_TRUE(controller->quadTargetCamera->ipAddress.isEmpty());
    EXPECT_TRUE(controller->getApToStaTimer);

    // The matching answer stores the address and stops the hand-over timer together, so no later
    // poll can time out a camera that was found.
    controller->checkQuadCameraIP(QStringLiteral("QLT-Quad1"), host(107), QStringLiteral("150A0001"));
    EXPECT_EQ(controller->quadTargetCamera->ipAddress, host(107));
    EXPECT_FALSE(controller->getApToStaTimer);
    // A second answer for the same camera comes too late.
    controller->checkQuadCameraIP(QStringLiteral("QLT-Quad1"), host(108), QStringLiteral("150A0001"));
    EXPECT_EQ(controller->quadTargetCamera->ipAddress, host(107));
}

// ---- previews -------------------------------------------------------------------------

TEST_F(QuadFixture, PreviewFaultsKeepThePictureAndAStalledCameraHasOneFetchOut)
{
    launch();
    enterAndEnrol();
    ASSERT_TRUE(waitForPictures());
    SimCamera* second = around[0];
    LogCapture log;
    // Each body fails at another step: too few bytes, a wrong end marker, or good framing around
    // something that cannot be decoded.
    for (SimPreviewBody body : {SimPreviewBody::Short, SimPreviewBody::WrongEnd, SimPreviewBody::Undecodable}) {
        second->setPreviewBody(body);
        const int served = second->previewCount();
        fire(controller->fourScreenViewTimer);
        // Both waits are needed. The first shows that the camera sent the bad body, the second
        // that the fetcher has dealt with it; the tile's colour means nothing before that.
        ASSERT_TRUE(testutil::waitUntil([&] { return second->previewCount() > served; }));
        ASSERT_TRUE(testutil::waitUntil([&] { return controller->quadPreviews->pendingCount() == 0; }));
        EXPECT_TRUE(near(tileColour(2), second->previewColour())) << int(body);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("isDataInvalid size error")));
    EXPECT_TRUE(log.contains(QStringLiteral("isDataInvalid data error")));

    second->setPreviewBody(SimPreviewBody::Normal);
    // Only the preview path falls silent, so the camera still answers status polls and its tile is
    // not taken down for that reason.
    second->addFault(SimFault::silent(QStringLiteral("/mjpeg/")));
    const int before = second->requestCount(QStringLiteral("/mjpeg/amba.jpg"));
    // Four refreshes while the first fetch hangs; each time the other
    // cameras answer, so a second fetch from the stalled one would have
    // arrived too.
    SimCamera* third = around[1];
    for (int tick = 0; tick < 4; ++tick) {
        const int answered = third->previewCount();
        fire(controller->fourScreenViewTimer);
        // Also waits until the third camera's fetch is over, because a fetch still out would make
        // the next refresh skip that camera and its count would stop rising.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return third->previewCount() > answered && !controller->quadPreviews->isFetching(host(102));
        })) << tick;
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return second->requestCount(QStringLiteral("/mjpeg/amba.jpg")) > before; }));
    EXPECT_EQ(second->requestCount(QStringLiteral("/mjpeg/amba.jpg")), before + 1);
    EXPECT_TRUE(near(tileColour(2), second->previewColour()));
    // Without a picture for a while the tile is dimmed; a fresh one lifts it.
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            // Dimming depends on time without a picture, so the refresh is repeated until it shows
            // and not fired a fixed number of times.
            fire(controller->fourScreenViewTimer);
            testutil::spin(300);
            return tile(2)->property("dimmed").toBool();
        },
        10000));
    EXPECT_FALSE(tile(3)->property("dimmed").toBool());
    second->clearFaults();
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            fire(controller->fourScreenViewTimer);
            testutil::spin(300);
            return !tile(2)->property("dimmed").toBool();
        },
        10000));
}

// ---- status -----------------------------------------------------------------------------

TEST_F(QuadFixture, OnlyTheJoinedCameraFallingSilentEndsTheSession)
{
    launch();
    enterAndEnrol();
    // Real polls would succeed in between and set the failure count back to zero, which would
    // spoil the counting below.
    RunLoopTimer::invalidateAndClear(controller->quadViewCameraStatusTimer);   // the test drives it
    // Scattered failures of the joined camera never add up.
    for (int i = 0; i < 40; ++i) {
        controller->getQuadCameraStatusFailed(0);
        controller->getQuadCameraStatusSuccess(0, CameraStatus());
    }
    // The limit itself is still tolerated; the alert comes with the next failure, and the count is
    // then back at 0.
    for (int i = 1; i <= QuadStatusFailures::kFailureLimit; ++i)
        controller->getQuadCameraStatusFailed(0);
    EXPECT_EQ(alerts.countMessage(QStringLiteral("NetworkError")), 0);
    controller->getQuadCameraStatusFailed(0);
    EXPECT_EQ(alerts.countMessage(QStringLiteral("NetworkError")), 1);
    EXPECT_EQ(controller->quadStatusFailCnt, 0);
    EXPECT_FALSE(controller->fourScreenViewTimer);
    ASSERT_TRUE(testutil::waitUntil([&] { return quits.load() == 1; }));
}

// A moved camera that goes away, or whose battery runs low, while the user
// works in the joined camera's single view: a minute of status rounds later
// the application still runs and works, and only that camera's tile says so.
struct TroubleCase {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<void(SimCamera*)> trouble;
    std::function<void(SimCamera*)> recover;
    // The key of the text that the tile's name label must end with while the trouble lasts.
    const char* labelKey;
};

// Repeats the same course for each kind of trouble, because both must leave the session and the
// other tiles untouched.
class QuadTileTrouble : public QuadFixture, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(QuadTileTrouble, OneCamerasTroubleStaysOnItsTile)
{
    const TroubleCase& c = GetParam();
    launch();
    enterAndEnrol();
    // With the preview timer stopped, the status rounds drive what the tiles show here.
    RunLoopTimer::invalidateAndClear(controller->fourScreenViewTimer);
    controller->QuadViewDoubleClick(1);   // the joined camera's single view
    ASSERT_FALSE(controller->m_isQuardView);
    ASSERT_TRUE(statusRound());
    ASSERT_EQ(controller->thirdQuadCameraName->property("trouble").toInt(), 0);

    // Enrolment shows alerts of its own, so they are dropped to let a count of 0 mean that the
    // trouble raised none.
    alerts.clear();
    SimCamera* gone = around[1];   // slot 3
    c.trouble(gone);
    for (int round = 1; round <= 20; ++round)   // 60 s of the 3-second timer
        ASSERT_TRUE(statusRound()) << round;
    // A quit or an alert may have been posted and not yet run. Delivering it first keeps the zeros
    // below from passing too early.
    testutil::deliverPosted();
    EXPECT_EQ(quits.load(), 0);
    EXPECT_EQ(alerts.count(), 0) << alerts.alerts().value(0).message.toStdString();
    // The low battery was reported by another camera, so the state of the joined camera's own
    // connection must not change.
    EXPECT_FALSE(controller->m_CamAccess->isLowBattery());
    EXPECT_GE(controller->m_CamAccess->GetBatteryLife(), 0);   // the joined camera still works
    EXPECT_TRUE(controller->quadViewCameraStatusTimer);
    EXPECT_TRUE(controller->thirdQuadCameraName->text().endsWith(Localized(c.labelKey)))
        << controller->thirdQuadCameraName->text().toStdString();
    EXPECT_TRUE(tile(3)->property("dimmed").toBool());
    EXPECT_FALSE(tile(2)->property("dimmed").toBool());
    EXPECT_EQ(controller->secondQuadCameraName->property("trouble").toInt(), 0);
    // Asked less often once down: far fewer than one request a round.
    gone->clearRequests();
    // A camera that is down is asked once in kRetryRounds rounds, so this many rounds bring one
    // request at most. Without the back-off there would be one in every round.
    for (int round = 1; round <= QuadStatusFailures::kRetryRounds; ++round)
        ASSERT_TRUE(statusRound()) << round;
    EXPECT_LE(gone->requestCount(QStringLiteral("/CGI/CameraStatus")), 1);

    // It answers again: the tile is live on the next round that asks it.
    c.recover(gone);
    // The same number of rounds is sure to include one that asks the camera, wherever in the cycle
    // it recovered.
    for (int round = 1; round <= QuadStatusFailures::kRetryRounds; ++round)
        ASSERT_TRUE(statusRound()) << round;
    EXPECT_EQ(controller->thirdQuadCameraName->property("trouble").toInt(), 0);
    EXPECT_TRUE(controller->thirdQuadCameraName->text().startsWith(QStringLiteral("QLT-Quad2  ")));
    EXPECT_FALSE(controller->thirdQuadCameraName->text().contains(Localized(c.labelKey)));
    EXPECT_EQ(alerts.count(), 0);
}

// The first case refuses connections, so the camera gives no answer at all; in the second it is
// still reachable and reports its battery. Each has its own label, so the tile has to tell them
// apart.
INSTANTIATE_TEST_SUITE_P(
    Status, QuadTileTrouble,
    ::testing::Values(TroubleCase{"switched_off", [](SimCamera* cam) { cam->setRefuseConnections(true); },
                                  [](SimCamera* cam) { cam->setRefuseConnections(false); }, "Quad_NoAnswer"},
                      TroubleCase{"battery_low", [](SimCamera* cam) { cam->setLowBattery(true); },
                                  [](SimCamera* cam) { cam->setLowBattery(false); }, "Quad_BatteryLow"}),
    [](const ::testing::TestParamInfo<TroubleCase>& info) { return std::string(info.param.name); });

TEST_F(QuadFixture, ACameraWhoseLoginFailedIsLoggedInOnTheNextRoundWithoutAnAlert)
{
    // The moved camera refuses its first JPEG-mode login.
    around[0]->failPath(QStringLiteral("/CGI/CameraLogin"), -1, 1);
    launch();
    enterAndEnrol();
    ASSERT_EQ(listedAddresses().value(1), host(101));
    const auto second = controller->quadviewCameraList.value(1);
    // A failed login may leave either no session or an empty one, and both count as not logged in.
    ASSERT_TRUE(!second->getSession() || second->getSession()->isEmpty());
    // Forgets the refused login, so the single login counted below is the one made by the status
    // round.
    around[0]->clearRequests();
    alerts.clear();

    ASSERT_TRUE(statusRound());
    // Logged in first; the status request carries the new key.
    ASSERT_EQ(at(around[0], host(101), QStringLiteral("/CGI/CameraLogin")).size(), 1);
    EXPECT_EQ(second->getSession(), std::optional<QString>(around[0]->sessionKey()));
    const QList<SimHttpRequest> polls = at(around[0], host(101), QStringLiteral("/CGI/CameraStatus"));
    for (const SimHttpRequest& r : polls)
        EXPECT_EQ(r.sessionCookie(), around[0]->sessionKey());
    // Further rounds must reuse the session, which is why the login count at the end is still 1.
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(statusRound());
    testutil::deliverPosted();
    EXPECT_EQ(alerts.countMessage(QStringLiteral("ErrorCode_-2")), 0);
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(at(around[0], host(101), QStringLiteral("/CGI/CameraLogin")).size(), 1);
    EXPECT_TRUE(controller->secondQuadCameraName->text().startsWith(QStringLiteral("QLT-Quad1  ")));
}

// ---- the password prompt ------------------------------------------------------------

TEST_F(QuadFixture, ARefusedSavedPasswordLeadsToThePromptAndTheTypedOneIsSavedOnceItWorked)
{
    // Only one camera around, with a stale saved password; the joined camera
    // answers the hand-over with -9.
    joined->setScanResults({{QStringLiteral("QLT-Quad1"), 3, QStringLiteral("WPA2")}});
    // Long enough to pass the length rule, so it is sent to the camera instead of being refused by
    // the prompt.
    SavedPasswords(SavedPasswords::defaultFolder())
        .WritePasswd(QStringLiteral("QLT-Quad1"), QStringLiteral("stalepass"));
    joined->setHandOverFailCode(-9);
    launch();
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    ASSERT_TRUE(controller->getApToStaTimer);
    ASSERT_TRUE(controller->getApToStaTimer->userInfo().isValid());   // the saved password
    // Cleared before the firing, since that call both reads the first failure and starts the
    // second hand-over. The first one still reports its -9, as the alerts below show.
    joined->setHandOverFailCode(0);
    // The prompt: the typed password is not saved while the hand-over is under way.
    alerts.pushButton(0);   // the error alert
    alerts.pushButton(0);   // the confirmation
    // Starts as true so that the check below also fails if the prompt never opens and the script
    // never runs.
    bool savedWhilePrompting = true;
    alerts.pushAct([&](AlertHandle& h) {
        savedWhilePrompting =
            SavedPasswords(SavedPasswords::defaultFolder()).readPassword(QStringLiteral("QLT-Quad1")) !=
            QStringLiteral("stalepass");
        h.typeInto(0, QStringLiteral("quadpass1"));
        h.press(0);
    });
    fire(controller->getApToStaTimer);
    QStringList seen;
    for (const AlertRequest& a : alerts.alerts())
        seen << a.message;
    // The camera is confirmed a second time before the prompt, so a retry goes through the same
    // steps as a first try.
    EXPECT_EQ(seen, QStringList({"Add QLT-Quad1 ?", "ErrorCode_-9", "Add QLT-Quad1 ?", "QLT-Quad1"}));
    EXPECT_FALSE(savedWhilePrompting);
    // The second hand-over has begun but not ended. Until it succeeds the old password stays on
    // disk, so a mistyped one is never saved.
    EXPECT_EQ(SavedPasswords(SavedPasswords::defaultFolder()).readPassword(QStringLiteral("QLT-Quad1")),
              QStringLiteral("stalepass"));
    ASSERT_TRUE(enrol());
    EXPECT_EQ(listedAddresses(), QStringList({kJoined, host(101)}));
    EXPECT_EQ(SavedPasswords(SavedPasswords::defaultFolder()).readPassword(QStringLiteral("QLT-Quad1")),
              QStringLiteral("quadpass1"));
}

TEST_F(QuadFixture, ThePromptTakesCameraTextOnlyAndRefusesTheRestBeforeSending)
{
    joined->setScanResults({{QStringLiteral("QLT-Quad1"), 3, QStringLiteral("WPA2")}});
    // Typed: "<", ">" and "&" never reach the field.
    alerts.pushButton(0);   // confirmation
    QString kept;
    // Reads the field back before cancelling. Three characters are dropped from what was typed,
    // which leaves "quadpass1".
    alerts.pushAct([&](AlertHandle& h) {
        h.typeInto(0, QStringLiteral("quad<pass>&1"));
        kept = h.fieldText(0);
        h.press(1);   // Cancel
    });
    launch();
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    EXPECT_EQ(kept, QStringLiteral("quadpass1"));
    // Cancelling for the only candidate does not leave the quad view; the joined camera stays in
    // it alone.
    ASSERT_TRUE(controller->bFourScreenView);

    // Text that got past the field some other way is refused before
    // anything is sent, and the candidate is asked for again.
    controller->onQuardView(controller->BtnQuardView);   // leave
    // The first visit asked for the same camera, and its confirmation must not be counted with the
    // two expected below.
    alerts.clear();
    alerts.pushButton(0);
    // This answers the alert with text directly and does not type into the field, so the field's
    // filter never sees it.
    alerts.pushText(QStringLiteral("quad<pass>1"));
    alerts.pushButton(0);   // the refusal
    alerts.pushButton(1);   // the confirmation again: cancel
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    EXPECT_EQ(alerts.countMessage(Localized("WPA2_PswCharErr_M")), 1);
    EXPECT_EQ(alerts.countMessage(QStringLiteral("Add QLT-Quad1 ?")), 2);
    // No hand-over was ever requested on either visit: the first prompt was cancelled, and the
    // second text was refused before sending.
    EXPECT_TRUE(joined->requestsTo(QStringLiteral("/CGI/Quadview/APtoStation")).isEmpty());
}

TEST_F(QuadFixture, AnEnrolmentLogsNetworkNamesAndAddressesButNoMac)
{
    LogCapture log;
    launch();
    enterAndEnrol();
    for (SimCamera* c : QList<SimCamera*>{joined} + around) {
        EXPECT_EQ(log.count(c->mac()), 0) << c->mac().toStdString();
        // Guards the count above, which would say nothing if the address were empty. Of the eight
        // characters the log shows the last four behind asterisks.
        EXPECT_EQ(c->mac().size(), 8);
    }
    EXPECT_TRUE(
        log.contains(QStringLiteral("excuteFinder found >> QLT-Quad2 with ip %1 MACAddr ****0002").arg(host(102))));
}

// ---- the single view and back ----------------------------------------------------------

TEST_F(QuadFixture, DoubleClickOpensThatCameraAndTheQuadButtonBringsTheSameTilesBack)
{
    launch();
    enterAndEnrol();
    {
        // The list is shared under this lock. The block releases it before the double click, which
        // empties the list itself.
        std::lock_guard lock(controller->m_VideoListLock);
        controller->m_VideoList = {QVariantMap{{QStringLiteral("name"), QStringLiteral("VID_0001.MP4")}}};
    }
    controller->QuadViewDoubleClick(0);   // no quarter: nothing happens
    EXPECT_TRUE(controller->m_isQuardView);

    controller->QuadViewDoubleClick(3);
    EXPECT_FALSE(controller->m_isQuardView);
    // Slot 3 is around[1] at address 102. Address, name and session key must all change together,
    // or requests would go to one camera with another's session.
    EXPECT_EQ(controller->videoCamera()->ipAddress, host(102));
    EXPECT_EQ(controller->videoCamera()->wifiId, QStringLiteral("QLT-Quad2"));
    EXPECT_EQ(controller->m_CamAccess->getSessionKey(), std::optional<QString>(around[1]->sessionKey()));
    EXPECT_TRUE(controller->m_VideoList.isEmpty());   // another camera's files
    // The camera was sending JPEG previews for its tile, so its single view has to ask it for the
    // live stream.
    EXPECT_EQ(countBody(at(around[1], host(102), QStringLiteral("/CGI/RemoteControl")), "RTP_H264_WQVGA"), 1);
    EXPECT_EQ(around[1]->streamType(), QStringLiteral("RTP_H264_WQVGA"));
    EXPECT_TRUE(controller->quardBackgroundViewr->isHidden());
    EXPECT_FALSE(controller->BtnQuardView->isHidden());
    ASSERT_TRUE(testutil::waitUntil([&] { return !controller->BtnAlbum->isHidden(); }, 4000));   // tabs back

    // Back to the tiles: the same cameras, no new scan, slot 3 selected.
    const int scans = joined->requestCount(QStringLiteral("/CGI/Quadview/ScanAP"));
    controller->onQuardView(controller->BtnQuardView);
    EXPECT_TRUE(controller->bFourScreenView);
    EXPECT_EQ(joined->requestCount(QStringLiteral("/CGI/Quadview/ScanAP")), scans);
    EXPECT_EQ(listedAddresses(), QStringList({kJoined, host(101), host(102), host(103)}));
    // The selection follows the camera last viewed, not the joined one that was selected after
    // enrolment.
    EXPECT_TRUE(tile(3)->property("selected").toBool());
    EXPECT_FALSE(tile(1)->property("selected").toBool());
    EXPECT_EQ(controller->thirdQuadCameraName->text().section(QStringLiteral("  "), 0, 0), QStringLiteral("QLT-Quad2"));
    ASSERT_TRUE(waitForPictures());

    // Esc acts as a double click on the green tile; the same slot again
    // keeps the album list.
    {
        // Filled again because the double click emptied it. This time the same camera is opened,
        // so the entry must survive.
        std::lock_guard lock(controller->m_VideoListLock);
        controller->m_VideoList = {QVariantMap{{QStringLiteral("name"), QStringLiteral("VID_0001.MP4")}}};
    }
    // The key press needs the active window, so the test waits for that before sending it.
    controller->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window.get()));
    QTest::keyClick(controller->window.get(), Qt::Key_Escape);
    EXPECT_FALSE(controller->m_isQuardView);
    EXPECT_EQ(controller->videoCamera()->ipAddress, host(102));
    EXPECT_EQ(controller->m_VideoList.size(), 1);
}

TEST_F(QuadFixture, AMovedCameraFallingSilentInItsOwnViewGoesBackToTheJoinedOne)
{
    launch();
    enterAndEnrol();
    // Keeps preview refreshes out of the way, so the failures counted below are the ones made by
    // hand.
    RunLoopTimer::invalidateAndClear(controller->fourScreenViewTimer);
    controller->QuadViewDoubleClick(3);   // a moved camera's single view
    ASSERT_FALSE(controller->m_isQuardView);
    ASSERT_NE(controller->videoCamera()->ipAddress, kJoined);
    alerts.clear();
    around[1]->setRefuseConnections(true);
    // The live view's status poll fails as often as ends a session.
    for (int i = 0; i < 4; ++i)
        controller->getCameraStatusFailed();
    // Runs whatever was posted, so a quit that was only queued would be seen by the next check.
    testutil::deliverPosted();
    EXPECT_EQ(quits.load(), 0);
    EXPECT_EQ(alerts.countMessage(QStringLiteral("NetworkError")), 0);
    // Instead of ending the session, the failures switch the view to the joined camera, whose
    // connection still works. viewPointer goes back to 0 with it.
    EXPECT_EQ(controller->videoCamera()->ipAddress, kJoined);
    EXPECT_EQ(controller->viewPointer, 0);
    // The joined camera's own silence still ends the session.
    for (int i = 0; i < 4; ++i)
        controller->getCameraStatusFailed();
    EXPECT_TRUE(testutil::waitUntil([&] { return quits.load() == 1; }));
}

TEST_F(QuadFixture, DoubleClicksWaitForTheEnrolment)
{
    joined->setHandOverDelayMs(3600 * 1000);
    launch();
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    // The tile is already there, so the double click is ignored because of the running enrolment
    // and not for want of a tile.
    ASSERT_NE(tile(1), nullptr);
    controller->QuadViewDoubleClick(1);
    EXPECT_TRUE(controller->m_isQuardView);
    EXPECT_EQ(controller->videoCamera()->ipAddress, kJoined);
}

// ---- quitting ---------------------------------------------------------------------------

TEST_F(QuadFixture, QuitRestartsTheMovedCamerasAndLogsOutOfTheJoinedOne)
{
    launch();
    enterAndEnrol();
    // Makes the current camera differ from the joined one, so quitting cannot simply log out of
    // whichever camera is being viewed.
    controller->QuadViewDoubleClick(3);   // the current camera is now a moved one
    for (SimCamera* c : around)
        c->clearRequests();
    joined->clearRequests();
    controller->terminateApplication();
    ASSERT_EQ(quits.load(), 1);
    for (int i = 0; i < 3; ++i) {
        // Every moved camera gets exactly one restart at its own address and no logout; the logout
        // goes to the joined camera alone.
        EXPECT_EQ(countBody(at(around[i], host(101 + i), QStringLiteral("/CGI/RemoteControl")), "DIRECT_RESTART"), 1)
            << i;
        EXPECT_EQ(countBody(around[i]->requests(), "LOGOUT"), 0) << i;
    }
    EXPECT_EQ(countBody(at(joined, kJoined, QStringLiteral("/CGI/RemoteControl")), "LOGOUT"), 1);
}

TEST_F(QuadFixture, ClosingDuringThePasswordPromptEndsQuietly)
{
    launch();
    // Quits from inside the prompt and then still returns an accepted password, so the code that
    // waited for the answer has to notice that the application is ending.
    alerts.setHandler([this](const AlertRequest& a) {
        if (a.accessory == AlertRequest::Accessory::SecureField)
            controller->terminateApplication();
        return AlertResponse{0, QStringLiteral("quadpass1"), {}, 0};
    });
    controller->onQuardView(controller->BtnQuardView);
    fire(controller->quadViewScanTimer);
    ASSERT_TRUE(testutil::waitUntil([&] { return quits.load() == 1; }));
    // A hand-over sent now would move a camera after the quit, with no timer left to watch it.
    EXPECT_EQ(joined->requestCount(QStringLiteral("/CGI/Quadview/APtoStation")), 0);
    EXPECT_FALSE(controller->getApToStaTimer);
    EXPECT_FALSE(controller->cameraFinderTimer);
    // Keeps the event loop running a little longer, so that a callback left behind by the quit
    // would run here and not after the test.
    testutil::spin(300);
}

TEST_F(QuadFixture, QuittingMidEnrolmentRestartsNoCandidateWithoutAnAddress)
{
    joined->setHandOverDelayMs(3600 * 1000);   // the first candidate never appears
    launch();
    controller->onQuardView(controller->BtnQuardView);
    ASSERT_TRUE(fire(controller->quadViewScanTimer));
    // The three candidates are in the list before any of them has an address, which is the state
    // that quitting has to cope with.
    ASSERT_EQ(controller->quadviewCameraList.size(), 4);
    joined->clearRequests();
    controller->terminateApplication();
    ASSERT_EQ(quits.load(), 1);
    // The candidates have no address yet: nothing may fall back to the
    // joined camera's.
    EXPECT_EQ(countBody(joined->requests(), "DIRECT_RESTART"), 0);
    EXPECT_EQ(countBody(joined->requests(), "LOGOUT"), 1);
}

TEST_F(QuadFixture, LeavingByTheQuadButtonAsksForTheLiveStreamAgain)
{
    launch();
    enterAndEnrol();
    // Zoom and capture are off while the tiles show, and the same three buttons must be back on
    // after leaving.
    for (QPushButton* b : {controller->BtnZoomIn, controller->BtnCamera, controller->BtnVideo})
        EXPECT_FALSE(b->isEnabled());
    joined->clearRequests();
    controller->onQuardView(controller->BtnQuardView);
    EXPECT_FALSE(controller->m_isQuardView);
    // The tiles had the joined camera on JPEG previews. Leaving has to ask it for the live stream,
    // or the single view would have no picture.
    EXPECT_EQ(countBody(at(joined, kJoined, QStringLiteral("/CGI/RemoteControl")), "RTP_H264_WQVGA"), 1);
    EXPECT_EQ(joined->streamType(), QStringLiteral("RTP_H264_WQVGA"));
    EXPECT_TRUE(controller->quardBackgroundViewr->isHidden());
    for (QPushButton* b : {controller->BtnZoomIn, controller->BtnCamera, controller->BtnVideo})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(QuadFixture, PhotoAndRecordOnAllReachEveryCameraAndNameTheRefusals)
{
    launch();
    enterAndEnrol();
    ASSERT_NE(controller->BtnQuadPhotoAll, nullptr);
    EXPECT_FALSE(controller->quadActionBar->isHidden());
    // The photo fails with -5 once, on the camera that stands at index 2 in the list built below.
    around[1]->failAction(QStringLiteral("PHOTO"), -5, 1);
    QList<SimCamera*> all = {joined};
    all.append(around);
    // Counts from before the click, so photos a camera already holds do not matter.
    QList<int> photos;
    for (SimCamera* c : all)
        photos << c->photos().size();

    controller->BtnQuadPhotoAll->click();
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->photos().size(), photos[i] + (i == 2 ? 0 : 1)) << i;
    // Exactly one camera name may appear in the message: the one that refused, with its code.
    ASSERT_EQ(alerts.alerts().last().message.count(QStringLiteral("QLT-")), 1);
    EXPECT_TRUE(alerts.alerts().last().message.contains(QStringLiteral("QLT-Quad2 (-5)")));

    // One button starts and stops: the first click sets every camera recording and changes the
    // text, and the second click stops them all.
    controller->BtnQuadRecordAll->click();
    for (SimCamera* c : all)
        EXPECT_TRUE(c->isRecording()) << c->ssid().toStdString();
    EXPECT_EQ(controller->BtnQuadRecordAll->text(), QStringLiteral("Quad_StopAll"));
    controller->BtnQuadRecordAll->click();
    for (SimCamera* c : all)
        EXPECT_FALSE(c->isRecording()) << c->ssid().toStdString();

    // Out of the quad view the bar goes with the tiles.
    controller->QuadViewDoubleClick(1);
    EXPECT_TRUE(controller->quadActionBar->isHidden());
}
