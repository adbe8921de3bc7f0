// telmaron-cli clock set with several cameras: the real executable against
// simulated cameras on 127.0.237.x (naming the cameras it cannot set, the
// sessions, the usage; one run on the real clock, about 72 s: the setting is
// checked at the minute after it).
#include <CameraClocks.h>
#include <SavedPasswords.h>
#include <SimCamera.h>
#include <SimWorld.h>
#include <TestUtil.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {
const QString kPassword = QStringLiteral("Pw4clock-test");

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString timed;   // err, each piece with its time since the start
    QJsonObject json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
        EXPECT_TRUE(doc.isObject()) << out.toStdString();
        return doc.object();
    }
};

// clockShiftS: the CLI runs with its wall clock that many seconds ahead
// (libfaketime; the monotonic clock, and so every timer, stays real).
void startCli(QProcess& p, const QStringList& args, std::optional<qint64> clockShiftS = std::nullopt)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (clockShiftS) {
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        p.setProgram(QStringLiteral("faketime"));
        p.setArguments(
            QStringList{QStringLiteral("-f"), QStringLiteral("+%1s").arg(*clockShiftS), QStringLiteral(TM_CLI_PATH)} +
            args);
    } else {
        p.setProgram(QStringLiteral(TM_CLI_PATH));
        p.setArguments(args);
    }
    p.setProcessEnvironment(env);
    // What it says, also with the time since the start (for the log when a
    // real-time run takes longer than planned).
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(&p, &QProcess::readyReadStandardError, [&p, since] {
        const QByteArray chunk = p.readAllStandardError();
        p.setProperty("err", p.property("err").toByteArray() + chunk);
        p.setProperty("timed",
                      p.property("timed").toByteArray() + QByteArray::number(since->elapsed()) + " ms: " + chunk);
    });
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
}

CliRun finish(QProcess& p, int timeoutMs)
{
    CliRun r;
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "telmaron-cli did not end";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.property("err").toByteArray() + p.readAllStandardError());
    r.timed = QString::fromUtf8(p.property("timed").toByteArray());
    return r;
}

QStringList actions(const SimCamera* c)
{
    QStringList out;
    for (const SimHttpRequest& r : c->requestsTo(QStringLiteral("/CGI/RemoteControl"))) {
        const QString body = QString::fromUtf8(r.body);
        const qsizetype at = body.indexOf(QLatin1String("<Action>"));
        out << body.mid(at + 8, body.indexOf(QLatin1String("</Action>")) - at - 8);
    }
    return out;
}

class CliClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/telmaron-test-bus");
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        const char* names[] = {"QLT-Beach", "QLT-Helmet", "QLT-Dashboard", "QLT-Attic"};
        for (int i = 0; i < 4; ++i) {
            SimCamera* c = world->addCamera(QLatin1String(names[i]), kPassword, QStringLiteral("2700000%1").arg(i));
            ASSERT_TRUE(world->serve(address(i), c));
            cams.append(c);
        }
    }

    static QString address(int i) { return QStringLiteral("127.0.237.%1").arg(i + 1); }
    static QStringList at(const QList<int>& which)
    {
        QStringList args;
        for (int i : which)
            args << QStringLiteral("--camera-address") << address(i);
        return args;
    }

    std::unique_ptr<SimWorld> world;
    QList<SimCamera*> cams;
};

TEST_F(CliClock, CamerasThatCannotBeSetAreNamedAndEverySessionEnds)
{
    cams[0]->failPath(QStringLiteral("/CGI/CameraSetting"), -7);
    cams[2]->failPath(QStringLiteral("/CGI/CameraSetting"), -5);
    // .9 answers nothing at all.
    QProcess p;
    startCli(p, at({0}) + QStringList{QStringLiteral("--camera-address"), QStringLiteral("127.0.237.9")} + at({2}) +
                    QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("--json"),
                                QStringLiteral("clock"), QStringLiteral("set")});
    const CliRun r = finish(p, 60000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QJsonArray list = r.json().value(QStringLiteral("cameras")).toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("QLT-Beach"));
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), -7);
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("address")).toString(), QStringLiteral("127.0.237.9"));
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), 3);
    EXPECT_EQ(list[2].toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), -5);
    for (const QJsonValue& v : list)
        EXPECT_FALSE(v.toObject().value(QStringLiteral("together")).toBool());
    EXPECT_TRUE(r.err.contains(QStringLiteral("QLT-Beach")) && r.err.contains(QStringLiteral("127.0.237.9")) &&
                r.err.contains(QStringLiteral("QLT-Dashboard")))
        << r.err.toStdString();
    // Each camera logged in once and out again, at its own address.
    for (int i : {0, 2}) {
        EXPECT_EQ(cams[i]->loginCount(), 1) << i;
        EXPECT_EQ(actions(cams[i]).value(actions(cams[i]).size() - 1), QStringLiteral("LOGOUT")) << i;
        EXPECT_TRUE(cams[i]->sessionKey().isEmpty()) << i;
        EXPECT_EQ(cams[i]->requestsTo(QStringLiteral("/CGI/CameraSetup")).size(), 0) << i;
    }
}

TEST_F(CliClock, SeveralCamerasTakeNoTimeAndOneKeepsItsBehaviour)
{
    QProcess several;
    startCli(several, at({0, 1}) + QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("clock"),
                                               QStringLiteral("set"), QStringLiteral("2014-02-03T14:05")});
    const CliRun r = finish(several, 30000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(cams[0]->loginCount() + cams[1]->loginCount(), 0);

    // One address: set at once to the time given, as before.
    QProcess one;
    startCli(one, at({1}) + QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("clock"),
                                        QStringLiteral("set"), QStringLiteral("2014-02-03T14:05")});
    const CliRun single = finish(one, 30000);
    EXPECT_EQ(single.exitCode, 0) << single.err.toStdString();
    EXPECT_EQ(single.out, QStringLiteral("clock set to 2014-02-03T14:05\n"));
    EXPECT_EQ(cams[1]->clock().toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2014-02-03 14:05"));
}

// On the real clock: two runs side by side, one printing text and one JSON,
// each setting two cameras whose clocks are off by known whole seconds,
// chosen so that every camera's minute turns eight to ten seconds after the
// start (a CLI slow to start on a busy machine still sees the turns). The
// CLI's clock runs whole seconds ahead so that its minute turns twelve
// seconds after the start: the run then lasts until the check a minute
// later (about 72 s) instead of 61 to 121 s.
TEST_F(CliClock, RealTimeEveryCameraIsSetWithinASecondAndTheOffsetsAreReported)
{
    const qint64 wall = CameraClocks::nowWallMs();
    const qint64 shiftMs = ((48000 - wall % 60000 + 60000 + 500) / 1000 % 60) * 1000;
    const int minutesApart[] = {0, 2, -1, 0};
    qint64 offsets[4];   // as the CLI sees them: camera minus its clock
    for (int i = 0; i < 4; ++i) {
        const qint64 x = (wall + 8000 + 300 * i) % 60000;
        const qint64 offset = -((x + 999) / 1000) * 1000 + minutesApart[i] * 60000;
        cams[i]->setClockOffsetMs(offset);
        offsets[i] = offset - shiftMs;
    }
    const auto text = [&](int i) { return CameraClocks::offsetText(offsets[i] / 1000); };
    QElapsedTimer run;
    run.start();
    QProcess plain, json;
    startCli(plain,
             at({0, 1}) +
                 QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("clock"), QStringLiteral("set")},
             shiftMs / 1000);
    startCli(json,
             at({2, 3}) + QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("--json"),
                                      QStringLiteral("clock"), QStringLiteral("set")},
             shiftMs / 1000);
    // Both runs' output is read as it comes, so that its times are right.
    testutil::waitUntil([&] { return plain.state() == QProcess::NotRunning && json.state() == QProcess::NotRunning; },
                        240000);
    const CliRun t = finish(plain, 240000);
    const CliRun j = finish(json, 240000);

    if (run.elapsed() > 80000)   // a turn was missed: not wrong, but the log should say why
        std::printf("a minute more than planned; the runs said:\n%s%s", qPrintable(t.timed), qPrintable(j.timed));
    EXPECT_EQ(t.exitCode, 0) << t.err.toStdString();
    EXPECT_EQ(t.out, QStringLiteral("before: QLT-Beach %1, QLT-Helmet %2\nafter: QLT-Beach +0 s, QLT-Helmet +0 s\n")
                         .arg(text(0), text(1)))
        << t.err.toStdString();
    EXPECT_EQ(j.exitCode, 0) << j.err.toStdString();
    const QJsonArray list = j.json().value(QStringLiteral("cameras")).toArray();
    ASSERT_EQ(list.size(), 2);
    for (int k = 0; k < 2; ++k) {
        const QJsonObject c = list[k].toObject();
        EXPECT_EQ(c.value(QStringLiteral("before")).toObject().value(QStringLiteral("seconds")).toInteger(),
                  offsets[2 + k] / 1000);
        EXPECT_EQ(c.value(QStringLiteral("before")).toObject().value(QStringLiteral("text")).toString(), text(2 + k));
        EXPECT_TRUE(c.value(QStringLiteral("before")).toObject().value(QStringLiteral("exact")).toBool());
        EXPECT_EQ(c.value(QStringLiteral("after")).toObject().value(QStringLiteral("seconds")).toInt(), 0);
        EXPECT_TRUE(c.value(QStringLiteral("together")).toBool());
    }
    for (SimCamera* c : cams) {
        EXPECT_LT(std::llabs(c->clockOffsetMs() - shiftMs), 1000) << c->ssid().toStdString();
        EXPECT_EQ(c->loginCount(), 1);
        EXPECT_TRUE(c->sessionKey().isEmpty()) << c->ssid().toStdString();
    }
}
}
