// telmaron-cli sync end to end: the real executable against a simulated
// camera on 127.0.161.x (plan, JSON, exit codes, resuming, --again).
#include <SavedPasswords.h>
#include <SimCamera.h>
#include <SimFault.h>
#include <SimWorld.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
const QString kPassword = QStringLiteral("Pw4sync-test");

// What one run left behind. exitCode stays -1 unless the program ended by itself, and no test
// expects -1, so a crash or a hang cannot pass for a result.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    // Parses standard output as one JSON object. If it is anything else, the failure is noted and
    // the caller goes on with an empty object, in which every lookup gives its default value.
    QJsonObject json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
        EXPECT_TRUE(doc.isObject()) << out.toStdString();
        return doc.object();
    }
};

// Runs the program to its end and collects both outputs. QProcess keeps reading them while it
// waits, so a long output cannot block the program on a full pipe.
CliRun runCli(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tests compare message texts, so language and locale are fixed here and not taken from
    // the machine.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(TM_CLI_PATH));
    p.setArguments(args);
    // Reading standard input meets its end at once, so a question from the program cannot hold up
    // the test.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    CliRun r;
    // Also false if the program could not be started. Either way the failure is recorded and the
    // result keeps its exitCode of -1 and empty outputs.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "telmaron-cli did not end";
        return r;
    }
    // After a crash exitCode() has no meaning, so -1 stands for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A file that is missing or cannot be opened reads as empty, so comparing it with a camera file
// that has content fails without a separate check that it exists.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// name -> the entry of the JSON files list
QJsonObject entry(const QJsonObject& doc, const QString& name)
{
    for (const QJsonValue& v : doc.value(QStringLiteral("files")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    return {};
}

// GoogleTest makes a new fixture for each test, so camera, temporary folder and recorded requests
// start fresh each time. Within one test the runs share them, which is how a later run finds what
// an earlier one left.
class CliSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deletes the saved passwords with their whole folder, so that none from an earlier run
        // can affect this one.
        QDir(SavedPasswords::defaultFolder()).removeRecursively();
        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        cam = world->addCamera(QStringLiteral("QLT-Sync"), kPassword, QStringLiteral("5A6B7C8D"));
        ASSERT_TRUE(world->serve(address, cam));
        // Only the path is set. The folder is not created, because the dry-run tests check that it
        // still does not exist afterwards.
        folder = dir.filePath(QStringLiteral("card"));
    }

    // The extra options go after "sync" and its folder. Each call uses the same folder, so calls
    // in one test build on each other.
    CliRun sync(const QStringList& more = {}) const
    {
        return runCli(QStringList{QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                                  QStringLiteral("sync"), QStringLiteral("--to"), folder} +
                      more);
    }

    // Counts requests for the files themselves, not for the lists, since the last clearRequests().
    // Zero means that the program came to its plan without fetching any file.
    int contentRequests() const
    {
        int n = 0;
        for (const SimHttpRequest& r : cam->requests())
            n += r.path.startsWith(QLatin1String("/DCIM/100MEDIA/")) ? 1 : 0;
        return n;
    }

    QString address = QStringLiteral("127.0.161.1");
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<SimWorld> world;
    SimCamera* cam = nullptr;
};
}

TEST_F(CliSyncTest, PlansThenFetchesAndASecondRunFindsEverythingPresent)
{
    cam->addVideo(QStringLiteral("V0001.MP4"), 300000);
    cam->addPhoto(QStringLiteral("P0001.JPG"));

    const CliRun dry = sync({QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.startsWith(QStringLiteral("2 to fetch, 0 to resume, 0 present, 0 kept beside")))
        << dry.out.toStdString();
    EXPECT_EQ(contentRequests(), 0);
    // A dry run changes nothing on disk: no folder, no state file.
    EXPECT_FALSE(QFileInfo::exists(folder));

    const CliRun first = sync({QStringLiteral("--json")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QJsonObject doc = first.json();
    EXPECT_EQ(doc.value(QStringLiteral("plan")).toObject().value(QStringLiteral("fetch")).toInt(), 2);
    EXPECT_EQ(doc.value(QStringLiteral("summary")).toObject().value(QStringLiteral("fetched")).toInt(), 2);
    EXPECT_EQ(entry(doc, QStringLiteral("V0001.MP4")).value(QStringLiteral("outcome")).toString(),
              QStringLiteral("done"));
    EXPECT_TRUE(doc.value(QStringLiteral("listComplete")).toBool());
    EXPECT_TRUE(doc.value(QStringLiteral("allOnDisk")).toBool());
    EXPECT_TRUE(doc.value(QStringLiteral("missing")).toArray().isEmpty());
    for (const char* name : {"V0001.MP4", "P0001.JPG"})
        EXPECT_EQ(fileBytes(QDir(folder).filePath(QLatin1String(name))), cam->contentOf(QLatin1String(name))) << name;

    // Without this the count below would still include the two files fetched by the first run.
    cam->clearRequests();
    const CliRun second = sync();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.out.startsWith(QStringLiteral("0 to fetch, 0 to resume, 2 present")))
        << second.out.toStdString();
    EXPECT_EQ(contentRequests(), 0);
}

TEST_F(CliSyncTest, FailedFileIsNamedWithExitOneAndTheNextRunResumesIt)
{
    cam->addVideo(QStringLiteral("CUT.MP4"), 1000000);
    cam->addVideo(QStringLiteral("OK.MP4"), 1000);
    // The fault is not cleared between the two runs, so the second can only succeed if the count
    // of 1 is used up by the first.
    cam->addFault(SimFault::cut(400000, QStringLiteral("/DCIM/100MEDIA/CUT.MP4"), 1));

    const CliRun cut = sync();
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(cut.err.contains(QStringLiteral("not in the folder: CUT.MP4"))) << cut.err.toStdString();
    // CUT.MP4 was added first and fails, yet OK.MP4 arrives: one failed file does not end the run.
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("OK.MP4"))));

    cam->resetContentBytesSent();
    const CliRun resumed = sync({QStringLiteral("--json")});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    const QJsonObject doc = resumed.json();
    EXPECT_EQ(doc.value(QStringLiteral("plan")).toObject().value(QStringLiteral("resume")).toInt(), 1);
    // 1000000 bytes less the 400000 kept from the first run leave 600000. The program's own figure
    // and the camera's count must agree; starting over would send the full 1000000. The comparison
    // of the contents below would show a rest joined on at the wrong place.
    EXPECT_EQ(entry(doc, QStringLiteral("CUT.MP4")).value(QStringLiteral("transferred")).toInteger(), 600000);
    EXPECT_EQ(cam->contentBytesSent(), 600000);
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("CUT.MP4"))), cam->contentOf(QStringLiteral("CUT.MP4")));
}

TEST_F(CliSyncTest, DeletedFileComesBackOnlyWithAgainAndKindsAreChosen)
{
    cam->addVideo(QStringLiteral("V.MP4"), 2000);
    cam->addPhoto(QStringLiteral("P.JPG"));
    ASSERT_EQ(sync({QStringLiteral("--videos")}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("P.JPG"))));
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("V.MP4"))));

    const CliRun plain = sync({QStringLiteral("--videos"), QStringLiteral("--json")});
    EXPECT_EQ(plain.exitCode, 0);
    // The deleted file is known from the earlier run, so it counts as synced before, is not
    // fetched, and the run still ends with 0. Only --again, below, overrides that.
    EXPECT_EQ(plain.json().value(QStringLiteral("plan")).toObject().value(QStringLiteral("syncedBefore")).toInt(), 1);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("V.MP4"))));

    const CliRun again = sync({QStringLiteral("--videos"), QStringLiteral("--again")});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("V.MP4"))), cam->contentOf(QStringLiteral("V.MP4")));
}

TEST_F(CliSyncTest, SilentCameraExitsThreeAndBadUsageTwo)
{
    const CliRun silent =
        runCli({QStringLiteral("--camera-address"), QStringLiteral("127.0.161.9"), QStringLiteral("--password"),
                kPassword, QStringLiteral("sync"), QStringLiteral("--to"), folder});
    EXPECT_EQ(silent.exitCode, 3) << silent.err.toStdString();
    // Neither a password nor --to is given. The camera at this address does answer, so the 2 comes
    // from the usage and not from the connection.
    EXPECT_EQ(runCli({QStringLiteral("--camera-address"), address, QStringLiteral("sync")}).exitCode, 2);
}

TEST_F(CliSyncTest, InterruptKeepsThePartForTheNextRun)
{
    // Large and sent slowly, so that the run is still under way when the signal comes.
    cam->addVideo(QStringLiteral("LONG.MP4"), 8 * 1024 * 1024);
    cam->addFault(SimFault::trickle(16 * 1024, 20, QStringLiteral("/DCIM/100MEDIA/LONG.MP4"), 1));
    // Started by hand because runCli() returns only after the program has ended, and this test has
    // to act while it runs.
    QProcess p;
    p.setProgram(QStringLiteral(TM_CLI_PATH));
    p.setArguments({QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                    QStringLiteral("sync"), QStringLiteral("--to"), folder});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    const QString part = QDir(folder).filePath(QStringLiteral("LONG.MP4.part"));
    QElapsedTimer t;
    t.start();
    // Waits until 64 KiB are in the part file, so that there is something to resume. A new
    // QFileInfo each time avoids a cached size, and the 20 s limit ends the wait if nothing
    // arrives.
    while (QFileInfo(part).size() < 64 * 1024 && t.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_GE(QFileInfo(part).size(), 64 * 1024);
    p.terminate();   // TERM, as Ctrl-C's INT
    ASSERT_TRUE(p.waitForFinished(10000));
    // A program that does not handle TERM is killed by it, and QProcess would report that as a
    // crash. NormalExit therefore shows that the signal was caught and the run ended in order.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("interrupted")));
    // The final name must not appear before the file is whole; until then the data is only under
    // the ".part" name.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("LONG.MP4"))));

    const CliRun next = sync({QStringLiteral("--json")});
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_EQ(next.json().value(QStringLiteral("plan")).toObject().value(QStringLiteral("resume")).toInt(), 1);
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("LONG.MP4"))), cam->contentOf(QStringLiteral("LONG.MP4")));
}

TEST_F(CliSyncTest, ListCutShortFailsTheRunSayingHowFarItGot)
{
    for (int v = 1; v <= 30; ++v)
        cam->addVideo(QStringLiteral("V%1.MP4").arg(v, 4, 10, QLatin1Char('0')), 1000 + v);
    // The third page's connection closes without a reply.
    cam->addFault(SimFault::close(QStringLiteral("/CGI/VideoList"), 1).after(2));
    // Asking for videos alone keeps the photo list out of the result.
    const CliRun r = sync({QStringLiteral("--json"), QStringLiteral("--videos")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // Two pages came through before the close and held 12 entries, so six to a page. The total of
    // 30 is known although 18 entries never arrived.
    EXPECT_TRUE(r.err.contains(QStringLiteral("the camera's list stopped at 12 of 30 videos"))) << r.err.toStdString();
    const QJsonObject doc = r.json();
    // The default of true matters: if the key were absent, the check would fail and not pass by
    // accident. The same goes for the other toBool(true) calls in these tests.
    EXPECT_FALSE(doc.value(QStringLiteral("ok")).toBool(true));
    EXPECT_FALSE(doc.value(QStringLiteral("listComplete")).toBool(true));
    EXPECT_FALSE(doc.value(QStringLiteral("allOnDisk")).toBool(true));
    // The 12 files that were listed are still reported, although the run as a whole fails.
    EXPECT_EQ(doc.value(QStringLiteral("files")).toArray().size(), 12);
}

TEST_F(CliSyncTest, FormatOnlyIfSyncedSendsNothingWhileAFileIsMissing)
{
    cam->addVideo(QStringLiteral("V0001.MP4"), 3000);
    cam->addPhoto(QStringLiteral("P0001.JPG"));
    // Fetches only the video, which leaves the photo as the one missing file.
    ASSERT_EQ(sync({QStringLiteral("--videos")}).exitCode, 0);
    // Both calls use the same arguments, so a different outcome can only come from what was synced
    // in between.
    auto format = [&] {
        return runCli({QStringLiteral("--camera-address"), address, QStringLiteral("--password"), kPassword,
                       QStringLiteral("format"), QStringLiteral("--yes"), QStringLiteral("--only-if-synced"), folder,
                       QStringLiteral("--json")});
    };
    const CliRun refused = format();
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("nothing was formatted"))) << refused.err.toStdString();
    const QJsonArray missing = refused.json().value(QStringLiteral("missing")).toArray();
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("P0001.JPG"));
    // Counted at the camera, so it holds whatever the program printed.
    EXPECT_EQ(cam->formatCount(), 0);

    // Without --videos the photo is fetched too, which meets the condition for formatting.
    ASSERT_EQ(sync().exitCode, 0);
    const CliRun formatted = format();
    EXPECT_EQ(formatted.exitCode, 0) << formatted.err.toStdString();
    EXPECT_TRUE(formatted.json().value(QStringLiteral("allOnDisk")).toBool());
    EXPECT_EQ(cam->formatCount(), 1);
}

TEST_F(CliSyncTest, ByDayPutsFilesOfTwoDaysIntoTwoFolders)
{
    cam->addVideo(QStringLiteral("V0001.MP4"), 3000);
    cam->addVideo(QStringLiteral("V0002.MP4"), 4000);
    // The two times are only 13 hours apart but fall on different dates, so the files must be
    // split by calendar day and not by the time between them.
    ASSERT_TRUE(cam->setFileTime(true, 0, QDateTime(QDate(2014, 2, 3), QTime(18, 0))));
    ASSERT_TRUE(cam->setFileTime(true, 1, QDateTime(QDate(2014, 2, 4), QTime(7, 0))));
    const CliRun r = sync({QStringLiteral("--by-day"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.json().value(QStringLiteral("allOnDisk")).toBool());
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("2014-02-03/V0001.MP4"))),
              cam->contentOf(QStringLiteral("V0001.MP4")));
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("2014-02-04/V0002.MP4"))),
              cam->contentOf(QStringLiteral("V0002.MP4")));
    // "local" is the path below the target folder, with the day's folder in it.
    EXPECT_EQ(entry(r.json(), QStringLiteral("V0002.MP4")).value(QStringLiteral("local")).toString(),
              QStringLiteral("2014-02-04/V0002.MP4"));
}

// Four cameras at 127.0.161.11 to .14 (two of one name), one password for all.
class CliSyncAllTest : public CliSyncTest {
protected:
    void SetUp() override
    {
        // Has to come first: it makes the world and the folder path used below. Its own camera at
        // .1 stays in the world but is not in addresses, so syncAll() leaves it out.
        CliSyncTest::SetUp();
        const QStringList names{QStringLiteral("QLT-Beach"), QStringLiteral("QLT-Twin"), QStringLiteral("QLT-Twin"),
                                QStringLiteral("QLT-Dash")};
        for (int i = 0; i < names.size(); ++i) {
            // The last argument differs for each camera, 5A6B7C20 to 5A6B7C23, also for the two
            // that share a name.
            SimCamera* c = world->addCamera(names[i], kPassword, QStringLiteral("5A6B7C%1").arg(i + 20));
            addresses << QStringLiteral("127.0.161.%1").arg(11 + i);
            ASSERT_TRUE(world->serve(addresses.last(), c));
            // Each camera's video has a different length, so a file that lands in another camera's
            // folder is noticed.
            c->addVideo(QStringLiteral("V0001.MP4"), 200000 + i);
            c->addPhoto(QStringLiteral("P0001.JPG"));
            // Index i means the same camera in addresses, all and folders; the tests rely on that.
            all << c;
        }
    }

    // Names the cameras in the order of addresses and asks for JSON, so the result can be read
    // with cameraEntry().
    CliRun syncAll(const QStringList& more = {}) const
    {
        QStringList args;
        for (const QString& a : addresses)
            args << QStringLiteral("--camera-address") << a;
        return runCli(args +
                      QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("sync"),
                                  QStringLiteral("--to"), folder, QStringLiteral("--json")} +
                      more);
    }

    // Relies on the report keeping the order of the command line. An index past the end gives an
    // empty object.
    static QJsonObject cameraEntry(const QJsonObject& doc, int i)
    {
        return doc.value(QStringLiteral("cameras")).toArray().at(i).toObject();
    }

    QStringList addresses;
    QList<SimCamera*> all;
    // Two cameras cannot share a folder, so the second QLT-Twin in address order, the one at .13,
    // gets " (2)".
    const QStringList folders{QStringLiteral("QLT-Beach"), QStringLiteral("QLT-Twin"), QStringLiteral("QLT-Twin (2)"),
                              QStringLiteral("QLT-Dash")};
};

// The runs build on each other: later ones expect the files of earlier ones to be there and add
// only what is new, so their order matters.
TEST_F(CliSyncAllTest, EveryCameraIntoItsOwnFolderAndExitZeroOnlyWhenAllAreThere)
{
    const CliRun dry = syncAll({QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_EQ(cameraEntry(dry.json(), 3).value(QStringLiteral("plan")).toObject().value(QStringLiteral("fetch")), 2);
    EXPECT_FALSE(QFileInfo::exists(folder));

    const CliRun first = syncAll();
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QJsonObject doc = first.json();
    EXPECT_TRUE(doc.value(QStringLiteral("allOnDisk")).toBool());
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject c = cameraEntry(doc, i);
        EXPECT_EQ(c.value(QStringLiteral("address")).toString(), addresses[i]);
        EXPECT_EQ(c.value(QStringLiteral("folder")).toString(), QDir(folder).filePath(folders[i]));
        EXPECT_EQ(c.value(QStringLiteral("summary")).toObject().value(QStringLiteral("fetched")).toInt(), 2);
        for (const char* name : {"V0001.MP4", "P0001.JPG"})
            EXPECT_EQ(fileBytes(QDir(folder).filePath(folders[i] + QLatin1Char('/') + QLatin1String(name))),
                      all[i]->contentOf(QLatin1String(name)))
                << i << name;
    }

    // A new file on one camera that does not come whole: exit 1, that camera named.
    all[3]->addVideo(QStringLiteral("V0002.MP4"), 300000);
    // No count is given here, unlike in the tests above, so the fault is removed by hand after the
    // run.
    all[3]->addFault(SimFault::cut(1000, QStringLiteral("/DCIM/100MEDIA/V0002.MP4")));
    const CliRun cut = syncAll();
    EXPECT_EQ(cut.exitCode, 1) << cut.err.toStdString();
    EXPECT_TRUE(cut.err.contains(QStringLiteral("not every file is in the folder: QLT-Dash"))) << cut.err.toStdString();
    EXPECT_FALSE(cameraEntry(cut.json(), 3).value(QStringLiteral("allOnDisk")).toBool(true));
    EXPECT_TRUE(cameraEntry(cut.json(), 0).value(QStringLiteral("allOnDisk")).toBool());
    // Needed for the next run, which expects this camera to be complete and so has to get
    // V0002.MP4 whole.
    all[3]->clearFaults();

    // A camera switched off: the others are synced, it is named, exit 3.
    all[1]->setRefuseConnections(true);
    // A new file shows that the first camera was really synced in this run and not just found
    // complete from before.
    all[0]->addVideo(QStringLiteral("V0002.MP4"), 5000);
    const CliRun off = syncAll();
    // A camera that does not answer gives 3, where a file that did not arrive gave 1.
    EXPECT_EQ(off.exitCode, 3) << off.err.toStdString();
    const QJsonObject gone = cameraEntry(off.json(), 1);
    EXPECT_FALSE(gone.value(QStringLiteral("allOnDisk")).toBool(true));
    EXPECT_TRUE(gone.value(QStringLiteral("error")).toString().contains(QStringLiteral("did not answer")));
    // Index 1 is at 11 + 1 = 12. It shares its name with another camera, so only the address tells
    // which one is meant.
    EXPECT_TRUE(off.err.contains(QStringLiteral("127.0.161.12"))) << off.err.toStdString();
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("QLT-Beach/V0002.MP4"))),
              all[0]->contentOf(QStringLiteral("V0002.MP4")));
    EXPECT_TRUE(cameraEntry(off.json(), 3).value(QStringLiteral("allOnDisk")).toBool());

    // The same address twice is a usage error.
    const CliRun twice =
        runCli({QStringLiteral("--camera-address"), addresses[0], QStringLiteral("--camera-address"), addresses[0],
                QStringLiteral("--password"), kPassword, QStringLiteral("sync"), QStringLiteral("--to"), folder});
    EXPECT_EQ(twice.exitCode, 2);
}
