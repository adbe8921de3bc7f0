// Syncing a simulated card into a folder: decisions, resumed downloads, the
// state file, and what a cancel, a vanished camera or a full disk leave.
#include "CameraFixture.h"

#include <FileSha.h>
#include <SyncEngine.h>
#include <SyncState.h>
#include <TestUtil.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace {
// The range test also builds its request address from this, so it must be the address the
// fixture's camera is served at.
const QString kAddress = QStringLiteral("127.0.160.1");

using testutil::fileSha;
using testutil::sha;

QStringList entries(const QString& folder)
{
    // Lists one level only, sorted by name, with hidden files so that the state file shows. An
    // exact comparison with this list also proves that no stray ".part" file was left.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class SyncTest : public SimCameraFixture {
protected:
    void SetUp() override
    {
        startCamera(kAddress);
        ASSERT_TRUE(dir.isValid());
        // Only a path so far. The first run has to create the folder; tests that need files there
        // beforehand call mkpath themselves.
        folder = dir.filePath(QStringLiteral("sync"));
    }

    // One whole run: list, decide, download.
    std::unique_ptr<SyncEngine> sync(SyncEngine::Options options = {}, const std::atomic<bool>* cancel = nullptr)
    {
        // Replaces the caller's value, as the options are a copy. Tests that construct SyncEngine
        // themselves do not get this short stall time.
        options.stallTimeOut = 2;
        auto engine = std::make_unique<SyncEngine>(folder, sim->mac(), options);
        // An EXPECT, so planning and running go on after a bad listing. Tests that want the
        // listing to fail, or something to happen between the steps, call list(), plan() and run()
        // on an engine of their own.
        EXPECT_EQ(engine->list(*client), SyncEngine::Listing::Ok);
        engine->plan();
        engine->run({}, cancel);
        return engine;
    }

    // Looks an item up by the camera's name for it, which can differ from the local name. The
    // pointer leads into the engine's own items, so the engine must outlive it. Most callers use
    // the result unchecked, so the name must be one the card listed.
    const SyncItem* item(const SyncEngine& engine, const QString& name)
    {
        for (const SyncItem& i : engine.items())
            if (i.file.name == name)
                return &i;
        return nullptr;
    }

    int contentRequests() const { return int(sim->requestsTo(QStringLiteral("/DCIM/100MEDIA/")).size()); }

    QTemporaryDir dir;
    QString folder;
};

// Counts requests for file contents since the last clearRequests(), including those that failed or
// asked for a range. Listing requests use other paths and are left out.
int countContent(SimCamera* sim)
{
    int n = 0;
    for (const SimHttpRequest& r : sim->requests())
        n += r.path.startsWith(QLatin1String("/DCIM/100MEDIA/")) ? 1 : 0;
    return n;
}
}

TEST_F(SyncTest, FirstSyncCopiesEveryFileByteForByteAndTheSecondAsksForNoContent)
{
    sim->addVideo(QStringLiteral("V0001.MP4"), 3 * 1024 * 1024 + 5);
    sim->addVideo(QStringLiteral("V0002.MP4"), 70001);
    sim->addPhoto(QStringLiteral("P0001.JPG"));
    sim->addPhoto(QStringLiteral("P0002.JPG"));

    auto first = sync();
    EXPECT_TRUE(first->allInFolder());
    EXPECT_EQ(first->count(SyncItem::Outcome::Done), 4);
    for (const char* name : {"V0001.MP4", "V0002.MP4", "P0001.JPG", "P0002.JPG"})
        EXPECT_EQ(fileSha(QDir(folder).filePath(QLatin1String(name))), sha(sim->contentOf(QLatin1String(name))))
            << name;
    EXPECT_EQ(entries(folder),
              QStringList({".telmaron-sync.json", "P0001.JPG", "P0002.JPG", "V0001.MP4", "V0002.MP4"}));
    SyncState state;
    // Loaded afresh from the folder, so the counts are those that were written to disk and not
    // what the engine holds in memory.
    ASSERT_TRUE(state.load(folder));
    EXPECT_EQ(state.syncedCount(), 4);
    EXPECT_EQ(state.partialCount(), 0);

    sim->clearRequests();
    auto second = sync();
    // Present means found in the folder. A file that was synced once but is no longer there gets
    // SyncedBefore instead.
    EXPECT_EQ(second->count(SyncItem::Action::Present), 4);
    EXPECT_TRUE(second->allInFolder());
    EXPECT_EQ(countContent(sim), 0);
}

TEST_F(SyncTest, SimulatorHonoursRangeUnlessTurnedOff)
{
    sim->addVideo(QStringLiteral("R.MP4"), 1000);
    const QByteArray whole = sim->contentOf(QStringLiteral("R.MP4"));
    // The file has bytes 0 to 999. "400-" leaves 600 of them, "-5" means the last five, 995 to
    // 999, and "1000-" starts behind the end, hence 416 with only the size. A unit other than
    // bytes is ignored and the whole file comes with 200.
    struct Case {
        const char* range;
        bool honour;
        int status;
        QByteArray contentRange;
        QByteArray body;
    } cases[] = {
        {"bytes=400-", true, 206, "bytes 400-999/1000", whole.mid(400)},
        {"bytes=10-19", true, 206, "bytes 10-19/1000", whole.mid(10, 10)},
        {"bytes=-5", true, 206, "bytes 995-999/1000", whole.right(5)},
        {"bytes=999-", true, 206, "bytes 999-999/1000", whole.right(1)},
        {"bytes=1000-", true, 416, "bytes */1000", {}},
        {"bytes=400-", false, 200, {}, whole},
        {"pages=1-2", true, 200, {}, whole},
    };
    for (const Case& c : cases) {
        sim->setHonourRange(c.honour);
        HttpAccess t;
        t.SetRequestInfo(QString(), QStringLiteral("GET"),
                         QUrl(QStringLiteral("http://%1/DCIM/100MEDIA/R.MP4").arg(kAddress)),
                         QStringLiteral("Range: ") + QLatin1String(c.range));
        t.HttpSendRequest(QString());
        ASSERT_TRUE(t.ReqResponse) << c.range;
        EXPECT_EQ(t.ReqResponse->statusCode, c.status) << c.range;
        EXPECT_EQ(t.ReqResponse->header("Content-Range"), c.contentRange) << c.range;
        // A reply without a body counts as an empty one, which is what the 416 case expects.
        EXPECT_EQ(t.ReturnData.value_or(QByteArray()), c.body) << c.range;
    }
}

TEST_F(SyncTest, CutDownloadResumesWithTheRestOnly)
{
    const qint64 size = 8 * 1024 * 1024 + 3;
    // For a size of 8388611 the cut falls after 3355444 bytes, rounded down, which leaves 5033167
    // for the second run.
    const qint64 cut = size * 4 / 10;
    sim->addVideo(QStringLiteral("BIG.MP4"), size);
    sim->addVideo(QStringLiteral("SMALL.MP4"), 5000);
    // The last argument makes the fault strike once, so the second run gets a full reply without
    // clearing it.
    sim->addFault(SimFault::cut(cut, QStringLiteral("/DCIM/100MEDIA/BIG.MP4"), 1));

    auto first = sync();
    EXPECT_FALSE(first->allInFolder());
    EXPECT_EQ(item(*first, QStringLiteral("BIG.MP4"))->outcome, SyncItem::Outcome::Failed);
    // A reply that is cut fails its own file and the run goes on to the next one. A refused
    // connection ends the run instead, as the test of the vanishing camera shows.
    EXPECT_EQ(item(*first, QStringLiteral("SMALL.MP4"))->outcome, SyncItem::Outcome::Done);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("BIG.MP4"))));
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(QStringLiteral("BIG.MP4.part"))).size(), cut);

    sim->resetContentBytesSent();
    sim->clearRequests();
    auto second = sync();
    const SyncItem* big = item(*second, QStringLiteral("BIG.MP4"));
    EXPECT_EQ(big->action, SyncItem::Action::Resume);
    EXPECT_EQ(big->partBytes, cut);
    EXPECT_EQ(big->outcome, SyncItem::Outcome::Done);
    // Counts what the camera really sent, so a resume that fetched the whole file and threw the
    // start away would fail here.
    EXPECT_EQ(sim->contentBytesSent(), size - cut);
    const auto asked = sim->requestsTo(QStringLiteral("/DCIM/100MEDIA/BIG.MP4"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].header("Range"), QByteArray("bytes=") + QByteArray::number(cut) + '-');
    EXPECT_EQ(fileSha(QDir(folder).filePath(QStringLiteral("BIG.MP4"))),
              sha(sim->contentOf(QStringLiteral("BIG.MP4"))));
    // Once the file is whole, the part must be gone from the folder and from the state alike;
    // either one left behind would mislead the next plan.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("BIG.MP4.part"))));
    SyncState state;
    ASSERT_TRUE(state.load(folder));
    EXPECT_EQ(state.partialCount(), 0);
    EXPECT_EQ(state.syncedCount(), 2);
}

TEST_F(SyncTest, CameraIgnoringRangeStillEndsWithTheRightFile)
{
    const qint64 size = 2 * 1024 * 1024 + 9;
    sim->addVideo(QStringLiteral("BIG.MP4"), size);
    sim->addFault(SimFault::cut(size / 2, QStringLiteral("/DCIM/100MEDIA/BIG.MP4"), 1));
    sync();
    // Without a part of 1048580 bytes the second run would have nothing to resume, and the check
    // on Range being ignored would prove nothing.
    ASSERT_EQ(QFileInfo(QDir(folder).filePath(QStringLiteral("BIG.MP4.part"))).size(), size / 2);

    sim->setHonourRange(false);
    sim->resetContentBytesSent();
    auto second = sync();
    EXPECT_EQ(item(*second, QStringLiteral("BIG.MP4"))->outcome, SyncItem::Outcome::Done);
    // The camera answers with the file from its first byte. All 2097161 bytes are sent again and
    // must replace the part; appended to it they would give a file half as long again.
    EXPECT_EQ(sim->contentBytesSent(), size);
    EXPECT_EQ(fileSha(QDir(folder).filePath(QStringLiteral("BIG.MP4"))),
              sha(sim->contentOf(QStringLiteral("BIG.MP4"))));
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json", "BIG.MP4"}));
}

TEST_F(SyncTest, OlderFileOfAnotherSizeIsKeptAndTheNewOneGoesBesideIt)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile old(QDir(folder).filePath(QStringLiteral("V0001.MP4")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // These 30 bytes against the camera's 4096 are what tell the two files apart, since the name
    // is the same.
    old.write("footage from before the format");
    old.close();
    sim->addVideo(QStringLiteral("V0001.MP4"), 4096);

    auto engine = sync();
    const SyncItem* v = item(*engine, QStringLiteral("V0001.MP4"));
    EXPECT_EQ(v->action, SyncItem::Action::KeepBeside);
    EXPECT_EQ(v->local, QStringLiteral("V0001 (2).MP4"));
    EXPECT_EQ(v->outcome, SyncItem::Outcome::Done);
    QFile kept(QDir(folder).filePath(QStringLiteral("V0001.MP4")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("footage from before the format"));
    EXPECT_EQ(fileSha(QDir(folder).filePath(QStringLiteral("V0001 (2).MP4"))),
              sha(sim->contentOf(QStringLiteral("V0001.MP4"))));

    // The next run finds it beside the old one and asks for nothing.
    sim->clearRequests();
    // The folder's V0001.MP4 still has the wrong size, so this run must recognise the copy under
    // its numbered name. Otherwise each run would add another: (3), (4) and so on.
    auto again = sync();
    EXPECT_EQ(item(*again, QStringLiteral("V0001.MP4"))->action, SyncItem::Action::Present);
    EXPECT_EQ(countContent(sim), 0);
}

TEST_F(SyncTest, FileDeletedAfterSyncingIsFetchedAgainOnlyWhenAsked)
{
    sim->addVideo(QStringLiteral("GONE.MP4"), 3000);
    sim->addVideo(QStringLiteral("KEPT.MP4"), 3000);
    sync();
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("GONE.MP4"))));
    // The content is still in the folder, but not under the recorded name. The sync does not
    // search by content, so a renamed file counts like a deleted one.
    ASSERT_TRUE(QFile::rename(QDir(folder).filePath(QStringLiteral("KEPT.MP4")),
                              QDir(folder).filePath(QStringLiteral("renamed.mp4"))));

    sim->clearRequests();
    auto plain = sync();
    EXPECT_EQ(plain->count(SyncItem::Action::SyncedBefore), 2);
    // allInFolder() accepts files that were synced before and removed since. verify() is stricter
    // and looks for the file itself.
    EXPECT_TRUE(plain->allInFolder());
    EXPECT_EQ(countContent(sim), 0);

    SyncEngine::Options again;
    // With this option the state's memory of earlier syncs no longer holds a download back, so
    // both files come again, KEPT.MP4 beside its renamed copy.
    again.again = true;
    auto forced = sync(again);
    EXPECT_EQ(forced->count(SyncItem::Outcome::Done), 2);
    EXPECT_EQ(countContent(sim), 2);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("GONE.MP4"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("KEPT.MP4"))));
}

TEST_F(SyncTest, HostileCameraNamesStayInsideTheFolder)
{
    const QStringList names = {QStringLiteral("../../escape.MP4"), QStringLiteral("/tmp/abs.MP4"), QStringLiteral(".."),
                               QStringLiteral("sub\\..\\back.MP4")};
    // Each video is added under a harmless name and then renamed by its index, so i has to match
    // the order of adding.
    for (int i = 0; i < names.size(); ++i) {
        sim->addVideo(QStringLiteral("H%1.MP4").arg(i), 1000 + i);
        SimFileOverride how;
        how.name = names[i];
        ASSERT_TRUE(sim->overrideFile(true, i, how));
    }
    const QStringList around = entries(dir.path());
    auto engine = sync();
    EXPECT_EQ(entries(dir.path()), around);   // nothing beside the folder
    // Only the last component of a name is used, with both kinds of slash taken as separators:
    // "sub\..\back.MP4" becomes "back.MP4".
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json", "abs.MP4", "back.MP4", "escape.MP4"}));
    // Nothing usable is left of "..", so it gets no local name. It still counts as failed, so that
    // the run cannot report the card as complete.
    EXPECT_EQ(item(*engine, QStringLiteral(".."))->action, SyncItem::Action::Unnamable);
    EXPECT_EQ(item(*engine, QStringLiteral(".."))->outcome, SyncItem::Outcome::Failed);
    EXPECT_FALSE(engine->allInFolder());
}

TEST_F(SyncTest, CancelStopsAtOnceLeavingPartFilesAndAConsistentState)
{
    sim->addVideo(QStringLiteral("SLOW.MP4"), 4 * 1024 * 1024);
    sim->addVideo(QStringLiteral("NEXT.MP4"), 4000);
    // 16 KiB every 20 ms: the whole file would take five seconds.
    sim->addFault(SimFault::trickle(16 * 1024, 20, QStringLiteral("/DCIM/100MEDIA/SLOW.MP4")));
    std::atomic<bool> cancel{false};
    QElapsedTimer sinceCancel;
    // The timer fires in this thread's event loop, while sync() below has not returned. The cancel
    // can therefore come only if the engine keeps events turning during a download.
    QTimer::singleShot(300, [&] {
        sinceCancel.start();
        cancel = true;
    });
    auto engine = sync({}, &cancel);
    const qint64 stopMs = sinceCancel.elapsed();
    EXPECT_TRUE(engine->cancelled());
    // Long before the rest of the file could have come (bench/ measures the stop).
    EXPECT_LT(stopMs, 2000);
    RecordProperty("stop_ms", int(stopMs));
    EXPECT_EQ(item(*engine, QStringLiteral("SLOW.MP4"))->outcome, SyncItem::Outcome::Cancelled);
    // The file that was not begun is marked cancelled too; NotTried is what a vanished camera
    // leaves.
    EXPECT_EQ(item(*engine, QStringLiteral("NEXT.MP4"))->outcome, SyncItem::Outcome::Cancelled);
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json", "SLOW.MP4.part"}));
    const qint64 part = QFileInfo(QDir(folder).filePath(QStringLiteral("SLOW.MP4.part"))).size();
    // Cancelling keeps the bytes that had come. Without them the next run could not plan a Resume.
    EXPECT_GT(part, 0);
    SyncState state;
    ASSERT_TRUE(state.load(folder));
    EXPECT_EQ(state.partialCount(), 1);
    EXPECT_EQ(state.syncedCount(), 0);
    // The state records a part under its local name without ".part" and gives back the key of the
    // camera file it belongs to. That ownership allows the next run to continue it.
    EXPECT_EQ(state.partialOwner(QStringLiteral("SLOW.MP4")),
              item(*engine, QStringLiteral("SLOW.MP4"))->key(sim->mac()));

    // The next run continues it.
    sim->clearFaults();
    auto next = sync();
    EXPECT_EQ(item(*next, QStringLiteral("SLOW.MP4"))->action, SyncItem::Action::Resume);
    EXPECT_TRUE(next->allInFolder());
    EXPECT_EQ(fileSha(QDir(folder).filePath(QStringLiteral("SLOW.MP4"))),
              sha(sim->contentOf(QStringLiteral("SLOW.MP4"))));
}

TEST_F(SyncTest, FullDiskFailsTheFileWithoutAHalfNamedFile)
{
    sim->addVideo(QStringLiteral("HUGE.MP4"), 900000);
    sim->addVideo(QStringLiteral("TINY.MP4"), 1000);
    SyncEngine::Options options;
    // Stands in for the disk's free space: 100000 bytes are too few for HUGE.MP4 with 900000 and
    // enough for TINY.MP4 with 1000, so one run shows both answers.
    options.freeSpace = [](const QString&) { return qint64(100000); };
    auto engine = sync(options);
    const SyncItem* huge = item(*engine, QStringLiteral("HUGE.MP4"));
    EXPECT_EQ(huge->outcome, SyncItem::Outcome::Failed);
    EXPECT_TRUE(huge->error.contains(QStringLiteral("do not fit"))) << huge->error.toStdString();
    EXPECT_EQ(item(*engine, QStringLiteral("TINY.MP4"))->outcome, SyncItem::Outcome::Done);
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json", "TINY.MP4"}));
    // The listed size was enough to decide, so the camera was not even asked for the file.
    EXPECT_EQ(sim->requestsTo(QStringLiteral("/DCIM/100MEDIA/HUGE.MP4")).size(), 0);
}

TEST_F(SyncTest, DiskFillingBeforeTheReplyRefusesItsBytes)
{
    sim->addVideo(QStringLiteral("HUGE.MP4"), 900000);
    SyncEngine::Options options;
    // Room when asked before the request, none once the reply is there.
    auto asks = std::make_shared<int>(0);
    // The counter is shared because a std::function may be copied with the options, and each copy
    // would otherwise count for itself. The first answer is 2 to the power of 40 bytes, the later
    // ones 1000, far below the 900000 needed.
    options.freeSpace = [asks](const QString&) { return ++*asks == 1 ? qint64(1) << 40 : qint64(1000); };
    auto engine = sync(options);
    // Exactly two questions, one before the request and one at the reply. A change in how often
    // the engine asks also shifts which answer it gets here.
    EXPECT_EQ(*asks, 2);
    EXPECT_EQ(item(*engine, QStringLiteral("HUGE.MP4"))->outcome, SyncItem::Outcome::Failed);
    // The refusal comes before a byte is written, so there is no part file and no entry for one in
    // the state.
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json"}));
    SyncState state;
    ASSERT_TRUE(state.load(folder));
    EXPECT_EQ(state.partialCount(), 0);
}

TEST_F(SyncTest, CameraVanishingMidSyncEndsTheRunAndLeavesTheRestUntried)
{
    sim->addVideo(QStringLiteral("A.MP4"), 3000);
    sim->addVideo(QStringLiteral("B.MP4"), 3000);
    sim->addVideo(QStringLiteral("C.MP4"), 3000);
    // Done step by step because the camera has to disappear after the plan is made and before the
    // first download.
    SyncEngine engine(folder, sim->mac(), {});
    ASSERT_EQ(engine.list(*client), SyncEngine::Listing::Ok);
    engine.plan();
    sim->setRefuseConnections(true);
    engine.run();
    EXPECT_TRUE(engine.cameraGone());
    // A.MP4 fails on the refused connection, which is enough to end the run. B.MP4 and C.MP4 stay
    // NotTried, so they are not blamed for an error of their own.
    EXPECT_EQ(engine.count(SyncItem::Outcome::Failed), 1);
    EXPECT_EQ(engine.count(SyncItem::Outcome::NotTried), 2);
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json"}));
}

TEST_F(SyncTest, ReplyWithoutTheRestLeavesThePartAlone)
{
    sim->addVideo(QStringLiteral("F.MP4"), 50000);
    sim->addFault(SimFault::cut(20000, QStringLiteral("/DCIM/100MEDIA/F.MP4"), 1));
    sync();
    const QString part = QDir(folder).filePath(QStringLiteral("F.MP4.part"));
    ASSERT_EQ(QFileInfo(part).size(), 20000);
    // The part's bytes are kept for comparison, since a part of the right length could still have
    // been overwritten.
    const QByteArray start = [&] {
        QFile f(part);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // The resume now gets a reply without any content. Treating it as the start of a new file
    // would empty the part and lose the 20000 bytes already there.
    sim->addFault(SimFault::noBody(QStringLiteral("/DCIM/100MEDIA/F.MP4"), 1));
    auto refused = sync();
    EXPECT_EQ(item(*refused, QStringLiteral("F.MP4"))->action, SyncItem::Action::Resume);
    EXPECT_EQ(item(*refused, QStringLiteral("F.MP4"))->outcome, SyncItem::Outcome::Failed);
    QFile f(part);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), start);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("F.MP4"))));
}

TEST_F(SyncTest, PartOfAnotherCameraFileIsNeverReused)
{
    sim->addVideo(QStringLiteral("F.MP4"), 50000);
    sim->addFault(SimFault::cut(20000, QStringLiteral("/DCIM/100MEDIA/F.MP4"), 1));
    sync();
    const QString part = QDir(folder).filePath(QStringLiteral("F.MP4.part"));
    ASSERT_EQ(QFileInfo(part).size(), 20000);
    // After a format the camera has another F.MP4.
    sim->clearFiles();
    // Name and path are as before, but the key of a file also holds its size, 60000 instead of
    // 50000, so the part on disk belongs to another file.
    sim->addVideo(QStringLiteral("F.MP4"), 60000);
    auto engine = sync();
    // The old part is neither continued nor deleted. The new file is downloaded under the numbered
    // name so that its own part does not collide with it.
    EXPECT_EQ(QFileInfo(part).size(), 20000);
    EXPECT_EQ(item(*engine, QStringLiteral("F.MP4"))->outcome, SyncItem::Outcome::Done);
    EXPECT_EQ(item(*engine, QStringLiteral("F.MP4"))->local, QStringLiteral("F (2).MP4"));
    EXPECT_EQ(fileSha(QDir(folder).filePath(QStringLiteral("F (2).MP4"))),
              sha(sim->contentOf(QStringLiteral("F.MP4"))));
}

TEST_F(SyncTest, FileAppearingAfterThePlanIsNeverReplaced)
{
    sim->addVideo(QStringLiteral("A.MP4"), 5000);
    sim->addVideo(QStringLiteral("B.MP4"), 6000);
    SyncEngine first(folder, sim->mac(), {});
    SyncEngine second(folder, sim->mac(), {});
    // Both engines plan while the folder is still empty, so both intend to fetch A.MP4 and B.MP4
    // under their plain names.
    for (SyncEngine* e : {&first, &second}) {
        ASSERT_EQ(e->list(*client), SyncEngine::Listing::Ok);
        e->plan();
    }
    first.run();
    // Meanwhile someone put another B.MP4 there.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("B.MP4"))));
    QFile other(QDir(folder).filePath(QStringLiteral("B.MP4")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not the camera's");
    other.close();
    // This run works from an outdated plan and must look at the folder again before it gives a
    // file its final name. B.MP4 there has 16 bytes and not 6000, so the camera's file goes to "B
    // (2).MP4".
    second.run();
    EXPECT_TRUE(second.allInFolder());
    // The same A.MP4 by name and size is taken as there; B.MP4 is kept.
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json", "A.MP4", "B (2).MP4", "B.MP4"}));
    QFile kept(QDir(folder).filePath(QStringLiteral("B.MP4")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not the camera's"));
    EXPECT_EQ(fileSha(QDir(folder).filePath(QStringLiteral("B (2).MP4"))),
              sha(sim->contentOf(QStringLiteral("B.MP4"))));
}

namespace {
// An unreadable file gives an empty array, so a comparison with expected text fails in that case
// too.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST_F(SyncTest, ListingCutShortSaysHowFarItGotAndRecordsOnlyWhatWasListed)
{
    // Pages of six: the third page (from 13) is where each case breaks.
    const struct {
        // Each fault lets two requests pass and strikes the third. The listing asks for the total
        // before each page, so the third total belongs to the third page as well. Two pages of six
        // make the 12 videos expected below.
        const char* what;
        std::function<void(SimCamera*)> fault;
    } cases[] = {
        {"a page closed without a reply",
         [](SimCamera* c) { c->addFault(SimFault::close(QStringLiteral("/CGI/VideoList"), 1).after(2)); }},
        {"a page answering an error code",
         [](SimCamera* c) { c->failPath(QStringLiteral("/CGI/VideoList"), -10, 1, 2); }},
        {"another client logged in mid-listing",
         [](SimCamera* c) { c->failPath(QStringLiteral("/CGI/TotalFileNumber"), -2, 1, 2); }},
        {"a list reply that never ends",
         [](SimCamera* c) { c->addFault(SimFault::endless(QStringLiteral("/CGI/VideoList"), 1).after(2)); }},
    };
    for (int v = 1; v <= 30; ++v)
        sim->addVideo(QStringLiteral("V%1.MP4").arg(v, 4, 10, QLatin1Char('0')), 1000 + v);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case; in a shared one the second case would find its twelve
        // files present and have none to fetch.
        QTemporaryDir caseDir;
        sim->clearFaults();
        c.fault(sim);
        SyncEngine engine(caseDir.path(), sim->mac(), {});
        // A broken listing is Incomplete and keeps what came before the break, so plan() and run()
        // below still work on those twelve files.
        EXPECT_EQ(engine.list(*client), SyncEngine::Listing::Incomplete);
        ASSERT_EQ(engine.listProblems().size(), 1);
        EXPECT_TRUE(engine.listProblems()[0].startsWith(QStringLiteral("the camera's list stopped at 12 of 30 videos")))
            << engine.listProblems()[0].toStdString();
        EXPECT_TRUE(engine.listProblems()[0].endsWith(QStringLiteral("nothing was decided about the rest")));
        engine.plan();
        // The run itself succeeds, as every file it knew of arrived. That the card holds more is
        // for verify() to say.
        EXPECT_TRUE(engine.run());
        EXPECT_EQ(engine.count(SyncItem::Outcome::Done), 12);
        const SyncVerification check = engine.verify();
        EXPECT_FALSE(check.listComplete);
        EXPECT_FALSE(check.allOnDisk());
        // Twelve of twelve known files are there, yet the summary must not claim the whole card
        // while 18 videos were not listed.
        EXPECT_FALSE(check.summary(caseDir.path()).startsWith(QStringLiteral("All")));
        SyncState state;
        ASSERT_TRUE(state.load(caseDir.path()));
        EXPECT_EQ(state.syncedCount(), 12);
    }
}

TEST_F(SyncTest, CardChangingWhileListedIsListedAgainFromTheStart)
{
    for (int v = 1; v <= 20; ++v)
        sim->addVideo(QStringLiteral("V%1.MP4").arg(v, 4, 10, QLatin1Char('0')), 1000 + v);
    // A recording ends while the third page is asked for.
    sim->beforeRequest(QStringLiteral("/CGI/TotalFileNumber"), 2,
                       [](SimCamera& c) { c.addVideo(QStringLiteral("NEW.MP4"), 777); });
    SyncEngine engine(folder, sim->mac(), {});
    EXPECT_EQ(engine.list(*client), SyncEngine::Listing::Ok);
    EXPECT_TRUE(engine.listComplete());
    ASSERT_EQ(engine.videos().size(), 21);
    QSet<QString> names;
    for (const CameraFileRecord& r : engine.videos())
        names.insert(r.name);
    // 21 records with 21 different names: the pages read before the restart were dropped and not
    // added a second time.
    EXPECT_EQ(names.size(), 21);
    EXPECT_TRUE(names.contains(QStringLiteral("NEW.MP4")));
}

TEST_F(SyncTest, ErrorDocumentWhereTheFileShouldBeIsNeverAFile)
{
    // With its size listed the reply's length gives it away; without, its start does.
    for (const bool sizeListed : {true, false}) {
        SCOPED_TRACE(sizeListed ? "size listed" : "no size listed");
        QTemporaryDir caseDir;
        // The card is emptied for each round so that index 0 below is again the file just added.
        sim->clearFiles();
        sim->addVideo(QStringLiteral("V0001.MP4"), 400000);
        SimFileOverride how;
        how.content = QByteArray("\r\n<File>\r\n<ErrorCode>-10</ErrorCode>\r\n</File>\r\n");
        how.omitSize = !sizeListed;
        ASSERT_TRUE(sim->overrideFile(true, 0, how));
        SyncEngine engine(caseDir.path(), sim->mac(), {});
        ASSERT_EQ(engine.list(*client), SyncEngine::Listing::Ok);
        engine.plan();
        engine.run();
        const SyncItem* v = item(engine, QStringLiteral("V0001.MP4"));
        EXPECT_EQ(v->outcome, SyncItem::Outcome::Failed);
        // The camera's error code is read from the start of the reply, which this test demands
        // only where no listed size could settle the matter.
        if (!sizeListed) {
            EXPECT_TRUE(v->error.contains(QStringLiteral("error -10"))) << v->error.toStdString();
        }
        EXPECT_EQ(entries(caseDir.path()), QStringList{QStringLiteral(".telmaron-sync.json")});
        SyncState state;
        ASSERT_TRUE(state.load(caseDir.path()));
        EXPECT_EQ(state.syncedCount(), 0);
        EXPECT_EQ(state.partialCount(), 0);
        // A failed file must also keep the final check from passing, whichever way the false reply
        // was noticed.
        EXPECT_FALSE(engine.verify().allOnDisk());
    }
}

TEST_F(SyncTest, StateFileThatIsALinkOrDamagedIsMovedAsideNeverWrittenThrough)
{
    sim->addVideo(QStringLiteral("A.MP4"), 3000);
    const QString outside = dir.filePath(QStringLiteral("precious.json"));
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a symbolic link" : "a damaged file");
        // Both rounds start from an empty folder. A link left there is removed itself, not the
        // file it points to.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile precious(outside);
        ASSERT_TRUE(precious.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written anew in each round, so that damage done through the link in the first would not
        // be carried into the second.
        precious.write("someone else's file");
        precious.close();
        const QString statePath = QDir(folder).filePath(QLatin1String(SyncState::kFileName));
        if (link) {
            ASSERT_TRUE(QFile::link(outside, statePath));
        } else {
            QFile damaged(statePath);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            // JSON that breaks off inside its list, as a write that was interrupted would leave
            // it.
            damaged.write("{\"files\": [");
        }
        auto engine = sync();
        EXPECT_EQ(readAll(outside), QByteArray("someone else's file"));
        EXPECT_TRUE(engine->stateNotice().contains(QStringLiteral("moved aside")))
            << engine->stateNotice().toStdString();
        const QFileInfo state(statePath);
        // The new state has to be a real file in the folder. Opening the old path for writing
        // would have followed the link and changed the file outside.
        EXPECT_FALSE(state.isSymLink());
        EXPECT_TRUE(state.isFile());
        SyncState back;
        ASSERT_TRUE(back.load(folder));
        EXPECT_EQ(back.syncedCount(), 1);
        const QStringList aside = QDir(folder).entryList({QStringLiteral(".telmaron-sync.json.damaged-*")},
                                                         QDir::Files | QDir::Hidden | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        // What was moved aside is the thing itself: a link stays a link, a damaged file stays a
        // file, and neither is replaced by a copy.
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(aside[0])).isSymLink(), link);
    }
}

TEST_F(SyncTest, FileListedWithoutASizeIsSyncedOnceAndKnownOnTheNextRun)
{
    sim->addVideo(QStringLiteral("V0001.MP4"), 50000);
    SimFileOverride how;
    how.omitSize = true;
    ASSERT_TRUE(sim->overrideFile(true, 0, how));
    auto first = sync();
    // The list gives no size, but this download ends with a length from the reply, which is enough
    // for verify() to count the file as on disk.
    EXPECT_EQ(item(*first, QStringLiteral("V0001.MP4"))->outcome, SyncItem::Outcome::Done);
    EXPECT_TRUE(first->verify().allOnDisk());

    sim->clearRequests();
    // Two runs, because the first of them saves the state again: the size learnt at the download
    // must survive that for the second to know the file.
    for (int run = 0; run < 2; ++run) {
        auto again = sync();
        EXPECT_EQ(item(*again, QStringLiteral("V0001.MP4"))->action, SyncItem::Action::Present);
        EXPECT_TRUE(again->verify().allOnDisk());
    }
    EXPECT_EQ(countContent(sim), 0);
    EXPECT_EQ(entries(folder), QStringList({".telmaron-sync.json", "V0001.MP4"}));
    SyncState state;
    ASSERT_TRUE(state.load(folder));
    EXPECT_EQ(state.syncedCount(), 1);
    EXPECT_EQ(state.partialCount(), 0);
}

TEST_F(SyncTest, BodyEndingWithItsConnectionIsWholeOnlyAtTheListedSize)
{
    const qint64 size = 60000;
    sim->addVideo(QStringLiteral("F.MP4"), size);
    const QString part = QDir(folder).filePath(QStringLiteral("F.MP4.part"));
    const QString file = QDir(folder).filePath(QStringLiteral("F.MP4"));
    // No Content-Length, and the connection ends after a quarter.
    sim->addFault(SimFault::unframed(size / 4, QStringLiteral("/DCIM/100MEDIA/F.MP4"), 1));
    auto cut = sync();
    EXPECT_EQ(item(*cut, QStringLiteral("F.MP4"))->outcome, SyncItem::Outcome::Failed);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(QFileInfo(part).size(), size / 4);

    // A camera that ignores Range and is cut again before the bytes there:
    // what earlier runs brought stays.
    sim->setHonourRange(false);
    // This reply starts at byte 0 again and ends after 7500 bytes, less than the 15000 already
    // there. Replacing the part at once would lose half of it.
    sim->addFault(SimFault::unframed(size / 8, QStringLiteral("/DCIM/100MEDIA/F.MP4"), 1));
    auto shorter = sync();
    EXPECT_EQ(item(*shorter, QStringLiteral("F.MP4"))->outcome, SyncItem::Outcome::Failed);
    EXPECT_EQ(QFileInfo(part).size(), size / 4);
    // The length alone would not show a mix of old and new bytes, so the part is compared with the
    // start of the real file.
    EXPECT_EQ(readAll(part), sim->contentOf(QStringLiteral("F.MP4")).left(size / 4));

    sim->setHonourRange(true);
    auto whole = sync();
    EXPECT_EQ(item(*whole, QStringLiteral("F.MP4"))->outcome, SyncItem::Outcome::Done);
    EXPECT_EQ(fileSha(file), sha(sim->contentOf(QStringLiteral("F.MP4"))));
    EXPECT_TRUE(whole->verify().allOnDisk());
}

TEST_F(SyncTest, WithoutAnySizeTheFileIsKeptButNamedUnconfirmed)
{
    sim->addVideo(QStringLiteral("U.MP4"), 8000);
    SimFileOverride how;
    how.omitSize = true;
    ASSERT_TRUE(sim->overrideFile(true, 0, how));
    // All 8000 bytes come, but neither the list nor the reply names a length, so nothing can tell
    // this from a cut file.
    sim->addFault(SimFault::unframed(8000, QStringLiteral("/DCIM/100MEDIA/U.MP4"), 1));
    auto engine = sync();
    const SyncItem* u = item(*engine, QStringLiteral("U.MP4"));
    EXPECT_EQ(u->outcome, SyncItem::Outcome::Done);
    // The file is kept as Done and carries this mark, which is also saved in the state. verify()
    // lists it separately and does not confirm the card as a whole.
    EXPECT_TRUE(u->unconfirmed);
    const SyncVerification check = engine->verify();
    EXPECT_EQ(check.unconfirmed, QStringList{QStringLiteral("U.MP4")});
    EXPECT_FALSE(check.allOnDisk());
    EXPECT_TRUE(check.summary(folder).contains(QStringLiteral("size not confirmed by the camera")));
    SyncState state;
    ASSERT_TRUE(state.load(folder));
    ASSERT_EQ(state.syncedEntries().size(), 1);
    EXPECT_TRUE(state.syncedEntries()[0].unconfirmed);
}

TEST_F(SyncTest, VerificationHoldsTheWholeCardAgainstTheFolder)
{
    sim->addVideo(QStringLiteral("A.MP4"), 3000);
    sim->addVideo(QStringLiteral("B.MP4"), 4000);
    sim->addPhoto(QStringLiteral("C.JPG"));
    auto first = sync();
    const SyncVerification all = first->verify();
    EXPECT_TRUE(all.allOnDisk());
    EXPECT_EQ(all.onDisk, 3);
    EXPECT_EQ(all.summary(folder), QStringLiteral("All 3 files of the card are in %1 (same size)").arg(folder));

    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("A.MP4"))));
    // Checked without a download: list, plan, verify.
    SyncEngine check(folder, sim->mac(), {});
    ASSERT_EQ(check.list(*client), SyncEngine::Listing::Ok);
    check.plan();
    const SyncVerification one = check.verify();
    EXPECT_FALSE(one.allOnDisk());
    ASSERT_EQ(one.missing.size(), 1);
    // The state still remembers A.MP4 as synced. verify() goes by what is on disk, so the file
    // counts as missing with its 3000 bytes.
    EXPECT_EQ(one.missing[0].name, QStringLiteral("A.MP4"));
    EXPECT_EQ(one.bytesMissing, 3000);
    EXPECT_EQ(one.onDisk, 2);
}

TEST(SyncNames, NumberedNamesKeepTheExtension)
{
    // The number goes before the last dot, so "a.b.JPG" becomes "a.b (3).JPG". A dot at the very
    // start does not begin an extension, and number 1 leaves the name as it is.
    EXPECT_EQ(SyncEngine::numberedName(QStringLiteral("V0001.MP4"), 2), QStringLiteral("V0001 (2).MP4"));
    EXPECT_EQ(SyncEngine::numberedName(QStringLiteral("a.b.JPG"), 3), QStringLiteral("a.b (3).JPG"));
    EXPECT_EQ(SyncEngine::numberedName(QStringLiteral("README"), 2), QStringLiteral("README (2)"));
    EXPECT_EQ(SyncEngine::numberedName(QStringLiteral(".hidden"), 2), QStringLiteral(".hidden (2)"));
    EXPECT_EQ(SyncEngine::numberedName(QStringLiteral("V.MP4"), 1), QStringLiteral("V.MP4"));
}

TEST(SyncStateFile, DamagedFileIsTakenAsEmptyAndWrittenAnew)
{
    QTemporaryDir dir;
    QFile f(QDir(dir.path()).filePath(QLatin1String(SyncState::kFileName)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"files\": [");
    f.close();
    SyncState state;
    QString error;
    // The load reports failure with a text, but the object stays usable as an empty state and
    // remembers the folder, which is why save() below needs no path.
    EXPECT_FALSE(state.load(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    // The first four values, MAC, path, size and time, make up the key used at the end; the fifth
    // is the local name.
    state.markSynced({QStringLiteral("AB"), QStringLiteral("/x"), 5, QStringLiteral("t"), QStringLiteral("x"), {}});
    // A path for a local name is never read back.
    state.markSynced({QStringLiteral("AB"), QStringLiteral("/y"), 5, QStringLiteral("t"), QStringLiteral("../y"), {}});
    ASSERT_TRUE(state.save());
    SyncState back;
    ASSERT_TRUE(back.load(dir.path()));
    // Two entries were marked and one comes back: the one whose local name is "../y" would lead
    // out of the folder and is dropped.
    EXPECT_EQ(back.syncedCount(), 1);
    ASSERT_TRUE(back.synced(SyncState::key(QStringLiteral("AB"), QStringLiteral("/x"), 5, QStringLiteral("t"))));
}
