// Several simulated cameras synced in one action: a folder per camera, a
// camera that drops out, files sorted by day.
#include <BasicCameraController.h>
#include <FileSha.h>
#include <KorvexCameraAccess.h>
#include <MultiSync.h>
#include <NuvolanCamera.h>
#include <SimWorld.h>
#include <SyncState.h>
#include <TestUtil.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
using testutil::fileSha;
using testutil::sha;

// Every file under folder, as paths relative to it.
QStringList tree(const QString& folder)
{
    QStringList out;
    // Hidden is asked for because the state file's name starts with a dot; without it the tree
    // comparisons below would miss .telmaron-sync.json.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted before it is compared. Sorting goes by
    // character code: ".telmaron-sync.json" comes before "2014-02-03/V0003.MP4", and that before
    // "V0001.MP4".
    out.sort();
    return out;
}

// Four cameras at 127.0.160.11 to .14, two of them of the same name, each
// logged in through a client of its own.
class MultiSyncTest : public ::testing::Test {
protected:
    // Serves the four cameras first, then logs in to each through its own record, which fills in
    // the name and MAC that cameras() passes on. An ASSERT that fails here keeps the test body
    // from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SimWorld::Options o;
        o.withStream = false;
        world = std::make_unique<SimWorld>(o);
        // Indexes 1 and 2 share a name but differ in password and address, so a folder cannot be
        // matched to its camera by name alone. The slash in the fourth name cannot be part of a
        // folder name.
        const QStringList names{QStringLiteral("QLT-Beach"), QStringLiteral("QLT-Twin"), QStringLiteral("QLT-Twin"),
                                QStringLiteral("QLT Helmet/2")};
        for (int i = 0; i < names.size(); ++i) {
            SimCamera* sim =
                world->addCamera(names[i], QStringLiteral("password%1").arg(i), QStringLiteral("A0B0C0%1").arg(i + 10));
            const QString address = QStringLiteral("127.0.160.%1").arg(11 + i);
            ASSERT_TRUE(world->serve(address, sim)) << world->lastError().toStdString();
            sims << sim;
            auto record = std::make_shared<NuvolanCamera>();
            record->setIpAddress(address);
            records << record;
        }
        // The controller's current camera is none of them.
        current = std::make_shared<NuvolanCamera>();
        current->setIpAddress(QStringLiteral("127.0.160.99"));
        // No camera is served at 127.0.160.99. A login or a sync that went to the current camera
        // instead of the addressed one would show in current's name or in alertCount().
        controller = std::make_unique<BasicCameraController>(current);
        controller->install();
        for (int i = 0; i < sims.size(); ++i) {
            // The login is pointed at one record before it runs. The sync later uses the same
            // shared records and so finds the sessions opened here.
            KorvexCameraAccess login;
            login.setAddressedCamera(records[i]);
            ASSERT_TRUE(login.CheckCameraExist());
            ASSERT_EQ(login.Login(sims[i]->password()), 1);
        }
        // The record of each camera has its own name, MAC and session; the
        // current camera's record is left alone.
        EXPECT_EQ(records[0]->getWifiId(), QStringLiteral("QLT-Beach"));
        EXPECT_TRUE(current->getWifiId().isEmpty());
    }

    // The controller goes first, while the simulated cameras still exist. The pointers in sims
    // come from the world and must not be used after its reset.
    void TearDown() override
    {
        controller.reset();
        world.reset();
    }

    // Builds the list from what the logins stored in the records, in the order of sims, so that
    // index i means the same camera in sims, records, folders() and results().
    QList<MultiSync::Camera> cameras() const
    {
        QList<MultiSync::Camera> out;
        for (const auto& r : records)
            out << MultiSync::Camera{r->getWifiId(), r->getMACAddr(), r, nullptr};
        return out;
    }

    // Runs one sync to its end and returns it for inspection. An empty list stands for all four
    // cameras. A sync that does not end within 60 seconds is reported, but the test goes on.
    std::unique_ptr<MultiSync> syncAll(MultiSync::Options options = {}, QList<MultiSync::Camera> which = {})
    {
        // Set on the by-value copy, so it replaces whatever stall time a caller passed and leaves
        // the caller's options alone.
        options.sync.stallTimeOut = 2;
        auto sync = std::make_unique<MultiSync>(folder(), which.isEmpty() ? cameras() : which, options);
        sync->start();
        EXPECT_TRUE(sync->wait(60000));
        return sync;
    }

    // The same path for every run of a test, so a later run meets the files and state of the
    // earlier ones. Nothing creates it here; the sync does so itself.
    QString folder() const { return dir.filePath(QStringLiteral("Shoot")); }

    // Counts requests for file contents since the last clearRequests(). Listing requests go to
    // other paths and do not count, so 0 means that a run listed the card and downloaded nothing.
    int contentRequests(SimCamera* sim) const
    {
        int n = 0;
        for (const SimHttpRequest& r : sim->requests())
            n += r.path.startsWith(QLatin1String("/DCIM/100MEDIA/")) ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    std::unique_ptr<SimWorld> world;
    QList<SimCamera*> sims;
    QList<std::shared_ptr<NuvolanCamera>> records;
    std::shared_ptr<NuvolanCamera> current;
    std::unique_ptr<BasicCameraController> controller;
};
}

TEST(MultiSyncNames, CameraNamesBecomeFolderNamesThatStayInsideTheFolder)
{
    // A name either stays as it is or becomes "=" followed by the hex of its UTF-8 bytes: "a/b" is
    // 61 2f 62, so "=612f62". Spaces and letters such as Ü stay; a separator, a control character
    // or a leading dot turns the whole name into hex.
    struct Case {
        QString name;
        QString folder;
    } cases[] = {
        {QStringLiteral("QLT-Beach"), QStringLiteral("QLT-Beach")},
        {QStringLiteral("Cam Ü 1"), QStringLiteral("Cam Ü 1")},
        {QStringLiteral("a/b"), QStringLiteral("=612f62")},
        {QStringLiteral(".."), QStringLiteral("=2e2e")},
        {QStringLiteral(".hidden"), QStringLiteral("=2e68696464656e")},
        {QStringLiteral("tab\there"), QStringLiteral("=7461620968657265")},
        {QStringLiteral("back\\slash"), QStringLiteral("=6261636b5c736c617368")},
        {QString(), QStringLiteral("=")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiSync::safeFolderName(c.name), c.folder) << c.name.toStdString();
}

TEST(MultiSyncNames, DayFoldersComeFromTheListedTimeAndOnlyTheyMayHoldStateEntries)
{
    // Both separators are accepted and short numbers are padded, so "2014/2/3 9:5:0" gives
    // "2014-02-03". A date that does not exist, such as 30 February, gives a null string and not a
    // neighbouring day.
    struct DayCase {
        const char* time;
        const char* day;   // nullptr: none
    } days[] = {
        {"2014/02/03 09:05:00", "2014-02-03"},
        {"2014/2/3 9:5:0", "2014-02-03"},
        {"2014-12-31 23:59:59", "2014-12-31"},
        {"2014/02/30 10:00:00", nullptr},
        {"2014/13/01 10:00:00", nullptr},
        {"", nullptr},
        {"yesterday", nullptr},
        {"20140203", nullptr},
    };
    for (const DayCase& c : days) {
        const QString day = SyncEngine::dayFolder(QLatin1String(c.time));
        if (c.day)
            EXPECT_EQ(day, QLatin1String(c.day)) << c.time;
        else
            EXPECT_TRUE(day.isNull()) << c.time;
    }
    // A local path is a bare file name or one real date folder and a file name.
    // "2014-02-30/V0001.MP4" fails on the date, "2014-02-03/a/b" on its depth, and "2014-02-03/.."
    // on its last part.
    struct PathCase {
        const char* local;
        bool ok;
    } paths[] = {
        {"V0001.MP4", true},
        {"2014-02-03/V0001.MP4", true},
        {"2014-02-30/V0001.MP4", false},
        {"../V0001.MP4", false},
        {"2014-02-03/..", false},
        {"2014-02-03/a/b", false},
        {"x/V0001.MP4", false},
        {"2014-02-03/", false},
        {"..", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const PathCase& c : paths)
        EXPECT_EQ(SyncState::isLocalPath(QLatin1String(c.local)), c.ok) << c.local;
}

TEST_F(MultiSyncTest, FourCamerasEachIntoAFolderOfItsNameByteForByteAndAgainWithoutContent)
{
    for (int i = 0; i < sims.size(); ++i) {
        // The size differs by one byte from camera to camera, 300000 to 300003, so a V0001.MP4 in
        // the wrong camera's folder cannot pass for the right one.
        sims[i]->addVideo(QStringLiteral("V0001.MP4"), 300000 + i);
        sims[i]->addVideo(QStringLiteral("V0002.MP4"), 150001);
        sims[i]->addPhoto(QStringLiteral("P0001.JPG"));
    }
    MultiSync::Options options;
    // Fewer than the four cameras, so some must wait for their turn and still be synced.
    options.atOnce = 2;
    auto first = syncAll(options);
    const QStringList folders{QStringLiteral("QLT-Beach"), QStringLiteral("QLT-Twin"), QStringLiteral("QLT-Twin (2)"),
                              QStringLiteral("=514c542048656c6d65742f32")};
    // The hex name comes first because "=" sorts before "Q"; the numbered twin follows the plain
    // one.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({folders[3], folders[0], folders[1], folders[2]}));
    EXPECT_TRUE(first->allOnDisk());
    const auto results = first->results();
    for (int i = 0; i < sims.size(); ++i) {
        const QString mine = QDir(folder()).filePath(folders[i]);
        EXPECT_EQ(results[i].folder, mine);
        EXPECT_EQ(results[i].fetched(), 3) << i;
        EXPECT_EQ(tree(mine), QStringList({".telmaron-sync.json", "P0001.JPG", "V0001.MP4", "V0002.MP4"}));
        for (const char* name : {"V0001.MP4", "V0002.MP4", "P0001.JPG"})
            EXPECT_EQ(fileSha(QDir(mine).filePath(QLatin1String(name))), sha(sims[i]->contentOf(QLatin1String(name))))
                << i << name;
        sims[i]->clearRequests();
    }

    // The twins listed the other way round still find their own folders.
    QList<MultiSync::Camera> swapped = cameras();
    swapped.swapItemsAt(1, 2);
    auto second = syncAll({}, swapped);
    EXPECT_TRUE(second->allOnDisk());
    // After the swap index 1 is the camera that was third, and it must get "QLT-Twin (2)" again
    // although it is now the first of that name to be handled.
    EXPECT_EQ(second->folders().at(1), QDir(folder()).filePath(folders[2]));
    for (const MultiSync::CameraResult& r : second->results())
        EXPECT_EQ(r.alreadyThere(), 3) << r.name.toStdString();
    for (SimCamera* sim : sims)
        EXPECT_EQ(contentRequests(sim), 0);

    // The first twin's folder removed: the second keeps its own, and a
    // folder of another camera's files is never taken over.
    ASSERT_TRUE(QDir(QDir(folder()).filePath(folders[1])).removeRecursively());
    // The plain name "QLT-Twin" is free now, but this camera's files are in the numbered folder,
    // and moving to the free name would fetch all of them again.
    auto third = syncAll({}, {cameras()[2]});
    EXPECT_EQ(third->folders().at(0), QDir(folder()).filePath(folders[2]));
    EXPECT_EQ(contentRequests(sims[2]), 0);
    // Now the second twin's files stand under the plain name. The first twin has no folder left,
    // so it must pass over that one, take "QLT-Twin (2)" and fetch its three files anew.
    ASSERT_TRUE(QDir().rename(QDir(folder()).filePath(folders[2]), QDir(folder()).filePath(folders[1])));
    auto fourth = syncAll({}, {cameras()[1]});
    EXPECT_EQ(fourth->folders().at(0), QDir(folder()).filePath(folders[2]));
    EXPECT_EQ(fourth->results().at(0).fetched(), 3);
}

TEST_F(MultiSyncTest, ACameraSwitchedOffMidSyncIsNamedTheOthersCompleteAndItsPartResumesNextTime)
{
    for (SimCamera* sim : sims)
        for (int f = 1; f <= 3; ++f)
            sim->addVideo(QStringLiteral("V000%1.MP4").arg(f), 400000);
    // The second camera goes off during its second file: the reply is cut,
    // nothing answers after it.
    SimCamera* off = sims[1];
    off->addFault(SimFault::cut(100000, QStringLiteral("/DCIM/100MEDIA/V0002.MP4"), 1));
    // The 0 means the first request for this path. The hook runs before the reply, so the reply
    // already under way still brings its 100000 bytes, while the next connection is refused.
    off->beforeRequest(QStringLiteral("/DCIM/100MEDIA/V0002.MP4"), 0,
                       [](SimCamera& c) { c.setRefuseConnections(true); });

    auto first = syncAll();
    EXPECT_FALSE(first->allOnDisk());
    const auto results = first->results();
    for (int i : {0, 2, 3}) {
        EXPECT_TRUE(results[i].allOnDisk()) << i;
        EXPECT_FALSE(results[i].gone) << i;
    }
    const MultiSync::CameraResult& gone = results[1];
    EXPECT_TRUE(gone.gone);
    EXPECT_EQ(gone.name, QStringLiteral("QLT-Twin"));
    EXPECT_EQ(gone.fetched(), 1);
    // Both the file that was cut and the one that was not reached count as missing; only V0001.MP4
    // had arrived before.
    EXPECT_EQ(gone.missingNames(), QStringList({"V0002.MP4", "V0003.MP4"}));
    const QString part = QDir(gone.folder).filePath(QStringLiteral("V0002.MP4.part"));
    EXPECT_EQ(QFileInfo(part).size(), 100000);
    // A camera that is not the current one never spoke for the session.
    EXPECT_EQ(controller->alertCount(), 0);

    // Back on: only the rest of its second file and its third are asked for.
    off->setRefuseConnections(false);
    off->clearFaults();
    for (SimCamera* sim : sims)
        sim->clearRequests();
    auto second = syncAll();
    EXPECT_TRUE(second->allOnDisk());
    const QList<SimHttpRequest> asked = off->requestsTo(QStringLiteral("/DCIM/100MEDIA/V0002.MP4"));
    ASSERT_EQ(asked.size(), 1);
    // Offsets start at 0, so a part of 100000 bytes holds 0 to 99999 and the rest begins at
    // 100000.
    EXPECT_EQ(asked[0].header("Range"), QByteArrayLiteral("bytes=100000-"));
    EXPECT_EQ(fileSha(QDir(gone.folder).filePath(QStringLiteral("V0002.MP4"))),
              sha(off->contentOf(QStringLiteral("V0002.MP4"))));
    for (int i : {0, 2, 3})
        EXPECT_EQ(contentRequests(sims[i]), 0);
}

TEST_F(MultiSyncTest, ByDayPutsFilesOfTwoDaysInTwoFoldersAndLeavesEarlierFilesWhereTheyAre)
{
    const QList<MultiSync::Camera> one = cameras().mid(0, 1);
    SimCamera* sim = sims[0];
    sim->addVideo(QStringLiteral("V0001.MP4"), 100000);
    sim->addVideo(QStringLiteral("V0002.MP4"), 100000);
    // The first argument picks videos (true) or photos (false), the second the index among them.
    // 23:59 and 00:01 are two minutes apart but belong to different days.
    ASSERT_TRUE(sim->setFileTime(true, 0, QDateTime(QDate(2014, 2, 3), QTime(23, 59))));
    ASSERT_TRUE(sim->setFileTime(true, 1, QDateTime(QDate(2014, 2, 4), QTime(0, 1))));
    // The second file was under way when the option was off: it resumes where it began.
    sim->addFault(SimFault::cut(40000, QStringLiteral("/DCIM/100MEDIA/V0002.MP4"), 1));
    EXPECT_FALSE(syncAll({}, one)->allOnDisk());
    const QString mine = QDir(folder()).filePath(QStringLiteral("QLT-Beach"));
    EXPECT_EQ(tree(mine), QStringList({".telmaron-sync.json", "V0001.MP4", "V0002.MP4.part"}));

    sim->addVideo(QStringLiteral("V0003.MP4"), 100000);
    sim->addPhoto(QStringLiteral("P0001.JPG"));
    ASSERT_TRUE(sim->setFileTime(true, 2, QDateTime(QDate(2014, 2, 3), QTime(12, 0))));
    ASSERT_TRUE(sim->setFileTime(false, 0, QDateTime(QDate(2014, 2, 4), QTime(8, 30))));
    sim->clearRequests();
    MultiSync::Options byDay;
    byDay.sync.byDay = true;
    auto sync = syncAll(byDay, one);
    EXPECT_TRUE(sync->allOnDisk());
    // V0002.MP4 is listed for 2014-02-04 and still ends up in the top folder, because its part was
    // begun there. The option decides the place of files that are new to this run: V0003.MP4 and
    // P0001.JPG.
    EXPECT_EQ(tree(mine), QStringList({".telmaron-sync.json", "2014-02-03/V0003.MP4", "2014-02-04/P0001.JPG",
                                       "V0001.MP4", "V0002.MP4"}));
    EXPECT_EQ(contentRequests(sim), 3);   // V0002's rest, V0003, P0001: never V0001 again
    // The camera knows the file by its bare name, so the day folder is dropped before asking for
    // its content: "2014-02-03/V0003.MP4" becomes "V0003.MP4".
    for (const QString& local : {QStringLiteral("2014-02-03/V0003.MP4"), QStringLiteral("V0002.MP4")})
        EXPECT_EQ(fileSha(QDir(mine).filePath(local)), sha(sim->contentOf(local.section(QLatin1Char('/'), -1))));

    // The state names the day folders; a run without the option finds them all.
    sim->clearRequests();
    EXPECT_TRUE(syncAll({}, one)->allOnDisk());
    EXPECT_EQ(contentRequests(sim), 0);
}

TEST_F(MultiSyncTest, ADayFolderThatIsALinkIsNeverWrittenThrough)
{
    const QList<MultiSync::Camera> one = cameras().mid(0, 1);
    sims[0]->addVideo(QStringLiteral("V0001.MP4"), 1000);
    ASSERT_TRUE(sims[0]->setFileTime(true, 0, QDateTime(QDate(2014, 2, 3), QTime(10, 0))));
    const QString mine = QDir(folder()).filePath(QStringLiteral("QLT-Beach"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(mine) && QDir().mkpath(elsewhere));
    // The link bears the very name the sync needs for a file of 3 February 2014, so the sync meets
    // it when it wants its day folder.
    ASSERT_TRUE(QFile::link(elsewhere, QDir(mine).filePath(QStringLiteral("2014-02-03"))));
    MultiSync::Options byDay;
    byDay.sync.byDay = true;
    auto sync = syncAll(byDay, one);
    EXPECT_FALSE(sync->allOnDisk());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // The file is reported as failed and is not put elsewhere instead.
    EXPECT_EQ(sync->results().at(0).failed(), 1);
}
