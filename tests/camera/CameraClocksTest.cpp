// Setting several cameras' clocks together: the offset texts, and the setter
// against four simulated cameras on 127.0.236.x whose clocks are off by known
// amounts (time moved on by the test, one run on the real clock).
#include <BasicCameraController.h>
#include <CameraClocks.h>
#include <ClockDriver.h>
#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SimFault.h>
#include <SimWorld.h>
#include <TestUtil.h>

#include <gtest/gtest.h>
#include <memory>

namespace {
const QString kMinus = QString(QChar(0x2212));

TEST(CameraClockText, OffsetsReadFromTheLargestUnitDownToSeconds)
{
    const struct {
        qint64 seconds;
        QString text;
    } cases[] = {
        {0, QStringLiteral("+0 s")},
        {-41, kMinus + QStringLiteral("41 s")},
        {59, QStringLiteral("+59 s")},
        {60, QStringLiteral("+1 min 0 s")},
        {123, QStringLiteral("+2 min 3 s")},
        {-3605, kMinus + QStringLiteral("1 h 0 min 5 s")},
        {7200, QStringLiteral("+2 h 0 min 0 s")},
        {86400 + 309, QStringLiteral("+1 d 0 h 5 min 9 s")},
        {-(3 * 86400 + 4 * 3600), kMinus + QStringLiteral("3 d 4 h 0 min 0 s")},
        {400 * 86400, QStringLiteral("+400 d 0 h 0 min 0 s")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraClocks::offsetText(c.seconds), c.text) << c.seconds;

    const struct {
        qint64 ms, seconds;
    } rounding[] = {{0, 0}, {499, 0}, {500, 1}, {-499, 0}, {-500, -1}, {-41250, -41}, {-41600, -42}, {123400, 123}};
    for (const auto& r : rounding)
        EXPECT_EQ(CameraClocks::roundedSeconds(r.ms), r.seconds) << r.ms;

    ClockSetter::Camera c;
    EXPECT_EQ(ClockSetter::Camera::offsetText(std::nullopt, true), QString());
    EXPECT_EQ(ClockSetter::Camera::offsetText(-41200, true), kMinus + QStringLiteral("41 s"));
    EXPECT_EQ(ClockSetter::Camera::offsetText(-41200, false),
              QStringLiteral("\u2248 ") + kMinus + QStringLiteral("41 s"));
}

TEST(CameraClockText, WallTimeIsTheLocalDateAndTime)
{
    const QDateTime local(QDate(2014, 2, 3), QTime(14, 5, 7, 250), Qt::LocalTime);
    const qint64 wall = CameraClocks::wallMs(local);
    EXPECT_EQ(wall % 60000, 7250);
    EXPECT_EQ(CameraClocks::localTime(wall), local);
    EXPECT_EQ(CameraClocks::localTime(wall - 7250).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("2014-02-03 14:05:00"));
}

// Four cameras at 127.0.236.1 to .4, logged in, with the setter's links.
class ClockWorld : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "clockpass";

    void SetUp() override
    {
        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        const char* names[] = {"QLT-Beach", "QLT-Helmet", "QLT-Dashboard", "QLT-Attic"};
        for (int i = 0; i < 4; ++i) {
            SimCamera* c =
                world->addCamera(QLatin1String(names[i]), QLatin1String(kPassword), QStringLiteral("2600000%1").arg(i));
            ASSERT_TRUE(world->serve(address(i), c)) << world->lastError().toStdString();
            sims.append(c);
        }
        record = std::make_shared<NuvolanCamera>();
        controller = std::make_unique<BasicCameraController>(record);
        controller->install();
        client = std::make_unique<KorvexCameraAccess>();
        for (int i = 0; i < 4; ++i) {
            record->setIpAddress(address(i));
            ASSERT_EQ(client->Login(QLatin1String(kPassword)), 1);
            endpoints.append(record->endpoint());
        }
        time = std::make_unique<testutil::ClockTimeMachine>(sims);
    }

    void TearDown() override
    {
        setter.reset();
        client.reset();
        controller.reset();
        world.reset();
    }

    static QString address(int i) { return QStringLiteral("127.0.236.%1").arg(i + 1); }

    // offsets: each camera's clock against the computer's, in ms.
    void makeSetter(const QList<qint64>& offsets, std::function<qint64()> clock = {})
    {
        QList<QString> names;
        std::vector<std::unique_ptr<ClockLink>> links;
        ClockSetter::Options options;
        options.now = clock ? clock : time->clock();
        for (int i = 0; i < offsets.size(); ++i) {
            time->setOffset(sims[i], offsets[i]);
            names.append(sims[i]->ssid());
            links.push_back(std::make_unique<CameraClockLink>(endpoints[i], options.now));
        }
        for (SimCamera* c : sims)
            c->clearRequests();
        setter = std::make_unique<ClockSetter>(names, std::move(links), options);
    }

    // The computer's clock at this second of its minute (give or take the
    // milliseconds the test takes): the readings then fall the same way in
    // every run.
    void atSecond(int second) { time->advance(((second * 1000 - time->now() % 60000) % 60000 + 60000) % 60000); }

    void runToTheEnd()
    {
        int changes = 0;
        bool finished = false;
        setter->start([&](int) { ++changes; }, [&] { finished = true; });
        ASSERT_TRUE(time->drive(*setter));
        EXPECT_TRUE(finished);
        EXPECT_GT(changes, 0);
    }

    QStringList texts(bool after) const
    {
        QStringList out;
        for (const ClockSetter::Camera& c : setter->cameras())
            out << c.name + QLatin1Char(' ') +
                       ClockSetter::Camera::offsetText(after ? c.afterMs : c.beforeMs,
                                                       after ? c.afterExact : c.beforeExact);
        return out;
    }

    std::unique_ptr<SimWorld> world;
    QList<SimCamera*> sims;
    std::shared_ptr<NuvolanCamera> record;
    std::unique_ptr<BasicCameraController> controller;
    std::unique_ptr<KorvexCameraAccess> client;
    QList<NuvolanCamera::Endpoint> endpoints;
    std::unique_ptr<testutil::ClockTimeMachine> time;
    std::unique_ptr<ClockSetter> setter;
};

TEST_F(ClockWorld, FourCamerasAreReadToTheSecondSetAtTheMinutesTurnAndChecked)
{
    atSecond(10);
    makeSetter({0, -41000, 123000, -(86400 + 309) * qint64(1000)});
    runToTheEnd();
    EXPECT_EQ(texts(false),
              (QStringList{QStringLiteral("QLT-Beach +0 s"), QStringLiteral("QLT-Helmet ") + kMinus + "41 s",
                           QStringLiteral("QLT-Dashboard +2 min 3 s"),
                           QStringLiteral("QLT-Attic ") + kMinus + "1 d 0 h 5 min 9 s"}));
    EXPECT_EQ(texts(true), (QStringList{QStringLiteral("QLT-Beach +0 s"), QStringLiteral("QLT-Helmet +0 s"),
                                        QStringLiteral("QLT-Dashboard +0 s"), QStringLiteral("QLT-Attic +0 s")}));
    for (int i = 0; i < 4; ++i) {
        const ClockSetter::Camera& c = setter->cameras()[i];
        EXPECT_TRUE(c.beforeExact && c.afterExact && c.together()) << c.name.toStdString();
        // The camera itself agrees with the computer within a second.
        EXPECT_LT(std::llabs(time->offsetOf(sims[i])), 1000) << c.name.toStdString();
        // One setting, sent at a minute's turn with that minute.
        const QList<SimHttpRequest> sets = sims[i]->requestsTo(QStringLiteral("/CGI/CameraSetup"));
        ASSERT_EQ(sets.size(), 1);
        EXPECT_TRUE(sets[0].body.startsWith("<CameraSetup><Item><Time><Year>")) << sets[0].body.toStdString();
        EXPECT_FALSE(sets[0].hasHeader("Content-Type"));
    }
}

TEST_F(ClockWorld, ACameraThatDoesNotAnswerIsNamedAndTheOthersAreSet)
{
    sims[1]->setRefuseConnections(true);
    sims[2]->failPath(QStringLiteral("/CGI/CameraSetting"), -7);
    makeSetter({2000, -41000, 0, 5000});
    runToTheEnd();
    const QList<ClockSetter::Camera>& cams = setter->cameras();
    EXPECT_EQ(cams[1].stage, ClockSetter::Stage::Failed);
    EXPECT_EQ(cams[1].failure, 3);
    EXPECT_FALSE(cams[1].beforeMs.has_value());
    // A refusal is not asked again.
    EXPECT_EQ(cams[2].stage, ClockSetter::Stage::Failed);
    EXPECT_EQ(cams[2].failure, -7);
    EXPECT_EQ(sims[2]->requestCount(QStringLiteral("/CGI/CameraSetting")), 1);
    for (int i : {0, 3}) {
        EXPECT_TRUE(cams[i].together()) << i;
        EXPECT_LT(std::llabs(time->offsetOf(sims[i])), 1000) << i;
    }
    EXPECT_EQ(ClockSetter::Camera::offsetText(cams[0].beforeMs, true), QStringLiteral("+2 s"));
    EXPECT_EQ(ClockSetter::Camera::offsetText(cams[3].beforeMs, true), QStringLiteral("+5 s"));
}

TEST_F(ClockWorld, ACameraLostBetweenReadingAndSettingIsNamed)
{
    makeSetter({0, 30000});
    // The second camera answers its readings, then refuses the setting.
    sims[1]->failPath(QStringLiteral("/CGI/CameraSetup"), -5);
    runToTheEnd();
    EXPECT_TRUE(setter->cameras()[0].together());
    EXPECT_EQ(setter->cameras()[1].stage, ClockSetter::Stage::Failed);
    EXPECT_EQ(setter->cameras()[1].failure, -5);
    EXPECT_TRUE(setter->cameras()[1].beforeMs.has_value());
    EXPECT_EQ(std::llabs(time->offsetOf(sims[1]) - 30000) < 1000, true);
}

TEST_F(ClockWorld, ASettingWhoseAnswerIsLostIsCheckedAndASlowCameraIsNotClaimedToTheSecond)
{
    atSecond(10);
    // The first camera takes the setting and hangs up without a word; the
    // second answers every reading after 0.7 s, so that its readings can
    // place its clock only within about 1.2 s. Its minute turns a second
    // after the start, the first one's two.
    sims[0]->addFault(SimFault::hangUp(QStringLiteral("/CGI/CameraSetup")));
    sims[1]->addFault(SimFault::delay(700, QStringLiteral("/CGI/CameraSetting")));
    makeSetter({48000, 49000});
    runToTheEnd();
    const ClockSetter::Camera& lost = setter->cameras()[0];
    EXPECT_EQ(lost.stage, ClockSetter::Stage::Done);
    EXPECT_TRUE(lost.together());
    EXPECT_LT(std::llabs(time->offsetOf(sims[0])), 1000);

    const ClockSetter::Camera& slow = setter->cameras()[1];
    EXPECT_EQ(slow.stage, ClockSetter::Stage::Done);
    EXPECT_LT(std::llabs(time->offsetOf(sims[1])), 1000);
    ASSERT_TRUE(slow.afterMs.has_value());
    // The range holds the truth, but is too wide to promise a second.
    EXPECT_LE(slow.afterLowMs, time->offsetOf(sims[1]));
    EXPECT_GE(slow.afterHighMs, time->offsetOf(sims[1]));
    EXPECT_GT(slow.afterHighMs - slow.afterLowMs, 1000);
    EXPECT_FALSE(slow.together());
}

TEST_F(ClockWorld, TheCheckFindsACameraWhoseSecondsRunOnAfterTheSetting)
{
    sims[0]->setClockKeepsSeconds(true);
    makeSetter({-41000, 0});
    runToTheEnd();
    const ClockSetter::Camera& faulty = setter->cameras()[0];
    EXPECT_EQ(faulty.stage, ClockSetter::Stage::Done);
    EXPECT_FALSE(faulty.together());
    ASSERT_TRUE(faulty.afterMs.has_value());
    // Its seconds stood at 19 when the computer's minute turned.
    EXPECT_EQ(CameraClocks::roundedSeconds(*faulty.afterMs), 19);
    EXPECT_EQ(CameraClocks::roundedSeconds(time->offsetOf(sims[0])), 19);
    EXPECT_TRUE(setter->cameras()[1].together());
}

TEST_F(ClockWorld, ReadingsThatDisagreeStartTheMeasurementOver)
{
    atSecond(10);
    makeSetter({10000});
    // Someone puts the camera's clock 25 s back while it is being read: its
    // fourth reading shows the minute before the first ones.
    sims[0]->beforeRequest(QStringLiteral("/CGI/CameraSetting"), 3,
                           [](SimCamera& c) { c.setClockOffsetMs(c.clockOffsetMs() - 25000); });
    runToTheEnd();
    const ClockSetter::Camera& c = setter->cameras()[0];
    ASSERT_TRUE(c.beforeMs.has_value());
    EXPECT_EQ(CameraClocks::roundedSeconds(*c.beforeMs), -15);
    EXPECT_TRUE(c.beforeExact);
    EXPECT_TRUE(c.together());
}

TEST_F(ClockWorld, CancelledOrGoneTheSetterSendsNothingMore)
{
    makeSetter({0, -41000, 123000, 7000});
    int changes = 0;
    setter->start([&](int) { ++changes; }, [] { FAIL() << "finished after cancel"; });
    ASSERT_TRUE(testutil::waitUntil([&] { return !setter->busy(); }));
    setter->cancel();
    EXPECT_TRUE(setter->waits().isEmpty());
    const int sent = sims[0]->requestCount() + sims[1]->requestCount();
    testutil::spin(700);   // past the next half-second reading
    EXPECT_EQ(sims[0]->requestCount() + sims[1]->requestCount(), sent);

    // Gone while a reading waits on a silent camera: the link ends it.
    makeSetter({0});
    sims[0]->addFault(SimFault::silent(QStringLiteral("/CGI/CameraSetting")));
    setter->start([](int) {}, [] {});
    ASSERT_TRUE(testutil::waitUntil([&] { return sims[0]->requestCount(QStringLiteral("/CGI/CameraSetting")) == 1; }));
    QElapsedTimer gone;
    gone.start();
    setter.reset();
    EXPECT_LT(gone.elapsed(), 1000);
    testutil::spin(50);
}

// The one run on the real clock: the computer's clock is shifted so that its
// minute turns two and a half seconds after the start, and the camera's
// half a second after the start; the camera is set at the turn.
TEST_F(ClockWorld, RealTimeTheSettingGoesOutAtTheTurn)
{
    const qint64 real = CameraClocks::nowWallMs();
    const qint64 shift = (60000 - real % 60000) - 2500;   // the computer's minute turns in 2.5 s
    const auto shifted = [shift] { return CameraClocks::nowWallMs() + shift; };
    const qint64 offset = 2000;   // the camera's minute turns two seconds before
    sims[0]->setClockOffsetMs(shift + offset);
    QList<QString> names{sims[0]->ssid()};
    std::vector<std::unique_ptr<ClockLink>> links;
    links.push_back(std::make_unique<CameraClockLink>(endpoints[0], shifted));
    ClockSetter::Options options;
    options.now = shifted;
    setter = std::make_unique<ClockSetter>(names, std::move(links), options);
    setter->start([](int) {}, [] {});
    ASSERT_TRUE(testutil::waitUntil([&] { return setter->cameras()[0].stage == ClockSetter::Stage::Checking; }, 8000));
    EXPECT_EQ(CameraClocks::roundedSeconds(*setter->cameras()[0].beforeMs), 2);
    setter->cancel();
    // Set at the turn: the camera now agrees with the shifted clock.
    EXPECT_LT(std::llabs(sims[0]->clockOffsetMs() - shift), 500);
}
}
