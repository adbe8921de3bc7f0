// "Sync all…" in the quad view: the four enrolled cameras into a folder each,
// beside the tiles; a camera switched off mid-sync; a second click; quitting.
#include "Localization.h"
#include "MainWindow.h"
#include "MultiSyncProgressWindow.h"
#include "QuadFixture.h"
#include "SimFault.h"
#include "TimerUtil.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QSettings>

namespace {
// A file that cannot be opened reads as empty, so in the comparison with a camera's content a
// missing file fails like a wrong one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the joined camera at index 0 and the moved ones at 1 to 3, the order in which the progress
// window lists them. The first video's size differs by index, 200000 up to 200003 bytes, so that
// files saved into the wrong camera's folder would not match.
class QuadSyncAllTest : public QuadFixture {
protected:
    void SetUp() override
    {
        QuadFixture::SetUp();
        ASSERT_TRUE(shoot.isValid());
        all = {joined};
        all.append(around);
        for (int i = 0; i < all.size(); ++i) {
            all[i]->addVideo(QStringLiteral("V0001.MP4"), 200000 + i);
            all[i]->addVideo(QStringLiteral("V0002.MP4"), 150000);
        }
    }

    // Fires the progress timer until the sync has ended (its summary answered).
    bool finish(int timeoutMs = 30000)
    {
        return testutil::waitUntil(
            [&] {
                // The timer is fired by hand, so the test does not depend on its interval. The
                // controller lets go of quadSyncAll at the end, which makes the null pointer the
                // sign that it is over.
                fire(controller->quadSyncAllTimer);
                return !controller->quadSyncAll;
            },
            timeoutMs);
    }

    QString cameraFolder(int i) const { return QDir(shoot.path()).filePath(all[i]->ssid()); }

    // Lists one camera's folder with paths relative to it, so a day folder shows up as part of the
    // name and an unfinished ".part" file is listed too. Sorting is needed because QDirIterator
    // promises no order.
    QStringList files(int i) const
    {
        QStringList out;
        QDirIterator it(cameraFolder(i), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(cameraFolder(i)).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    // Looks the window up afresh on each call, so null means that it has been closed and deleted.
    MultiSyncProgressWindow* progressWindow() const
    {
        return controller->window->findChild<MultiSyncProgressWindow*>(QStringLiteral("MultiSyncProgressWindow"));
    }

    QTemporaryDir shoot;
    QList<SimCamera*> all;
};
}

TEST_F(QuadSyncAllTest, EveryCameraIntoItsFolderWhileTheTilesGoOnAndTheFolderIsRemembered)
{
    launch();
    enterAndEnrol();
    ASSERT_NE(controller->BtnQuadSyncAll, nullptr);
    EXPECT_EQ(controller->BtnQuadSyncAll->accessibleName(), Localized("Quad_SyncAll"));
    EXPECT_EQ(controller->BtnQuadRecordAll->nextInFocusChain(), controller->BtnQuadSyncAll);
    // The second camera's first file comes slowly: the sync is still under way below.
    around[0]->addFault(SimFault::trickle(2 * 1024, 40, QStringLiteral("/DCIM/100MEDIA/V0001.MP4"), 1));
    // The answer has to be queued before the click, because the folder chooser is answered while
    // the click is being handled.
    alerts.pushFolder(shoot.path());
    controller->BtnQuadSyncAll->click();
    ASSERT_TRUE(controller->quadSyncAll);
    // A QPointer turns null when the window is deleted, so the later checks cannot follow a
    // dangling pointer.
    const QPointer<MultiSyncProgressWindow> progress = progressWindow();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());

    // A second click while it runs starts nothing and asks nothing.
    const MultiSync* running = controller->quadSyncAll.get();
    const int alertsBefore = alerts.count();
    controller->BtnQuadSyncAll->click();
    // Calls the handler as well, because click() does nothing on a disabled button and the handler
    // has to hold back on its own.
    controller->onQuadSyncAll();
    EXPECT_EQ(controller->quadSyncAll.get(), running);
    EXPECT_EQ(alerts.count(), alertsBefore);

    // Tiles, status polls and previews go on meanwhile; the window shows a
    // line per camera.
    const int previews = around[2]->previewCount();
    EXPECT_TRUE(statusRound());
    EXPECT_TRUE(testutil::waitUntil([&] {
        refreshPictures();
        return around[2]->previewCount() > previews;
    }));
    // Proves that the status round and the new preview above happened during the sync and not
    // after it.
    EXPECT_TRUE(controller->quadSyncAll && !controller->quadSyncAll->finished());
    fire(controller->quadSyncAllTimer);
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->lineLabel(1)->text().contains(QStringLiteral("QLT-Quad1")));

    ASSERT_TRUE(finish());
    EXPECT_EQ(alerts.alerts().last().message, Localized("Quad_SyncAllDone"));
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(files(i), QStringList({"V0001.MP4", "V0002.MP4"})) << i;
        for (const char* name : {"V0001.MP4", "V0002.MP4"})
            EXPECT_EQ(fileBytes(QDir(cameraFolder(i)).filePath(QLatin1String(name))),
                      all[i]->contentOf(QLatin1String(name)))
                << i << name;
        // Each at its own address with its own session.
        for (const SimHttpRequest& r : all[i]->requestsTo(QStringLiteral("/CGI/VideoList")))
            EXPECT_EQ(r.sessionCookie(), all[i]->sessionKey()) << i;
    }
    // Waits because the window goes away through the event loop, after the sync itself has ended.
    EXPECT_TRUE(testutil::waitUntil([&] { return !progressWindow(); }));

    // The folder is remembered; the summary's check box turns files by day on.
    for (SimCamera* c : all)
        c->addVideo(QStringLiteral("V0003.MP4"), 1000);
    // The file index counts from 0, so 2 is V0003.MP4 and the 3 further down is V0004.MP4.
    ASSERT_TRUE(joined->setFileTime(true, 2, QDateTime(QDate(2014, 2, 3), QTime(10, 0))));
    const int choosersBefore = alerts.countMessage(Localized("Quad_SyncAllChooseFolder"));
    AlertResponse byDay;
    // The check box belongs to the summary at the end of the next sync, so that sync still saves
    // V0003.MP4 without a day folder. The setting acts from the one after it.
    byDay.checked = true;
    alerts.push(byDay);
    controller->BtnQuadSyncAll->click();
    ASSERT_TRUE(finish());
    EXPECT_EQ(alerts.countMessage(Localized("Quad_SyncAllChooseFolder")), choosersBefore);
    controller->BtnQuadSyncAll->click();
    ASSERT_TRUE(finish());
    // With files by day now on, a sync that finds nothing new neither moves the three files nor
    // fetches them again into day folders.
    EXPECT_EQ(files(0), QStringList({"V0001.MP4", "V0002.MP4", "V0003.MP4"}));
    for (SimCamera* c : all)
        c->addVideo(QStringLiteral("V0004.MP4"), 1000);
    ASSERT_TRUE(joined->setFileTime(true, 3, QDateTime(QDate(2014, 2, 4), QTime(10, 0))));
    controller->BtnQuadSyncAll->click();
    ASSERT_TRUE(finish());
    // Only the file that is new since the setting changed goes into the folder of its day; the
    // older ones stay where they are.
    EXPECT_EQ(files(0), QStringList({"2014-02-04/V0004.MP4", "V0001.MP4", "V0002.MP4", "V0003.MP4"}));
}

TEST_F(QuadSyncAllTest, ACameraSwitchedOffMidSyncIsNamedAndTheOthersComplete)
{
    launch();
    enterAndEnrol();
    SimCamera* off = around[1];                         // QLT-Quad2
    off->addVideo(QStringLiteral("V0003.MP4"), 1000);   // asked for after it went off
    // The transfer breaks off after 50000 of 150000 bytes, and from that request on the camera
    // refuses connections, so a retry or a request for the next file finds nobody.
    off->addFault(SimFault::cut(50000, QStringLiteral("/DCIM/100MEDIA/V0002.MP4"), 1));
    off->beforeRequest(QStringLiteral("/DCIM/100MEDIA/V0002.MP4"), 0,
                       [](SimCamera& c) { c.setRefuseConnections(true); });
    alerts.pushFolder(shoot.path());
    controller->BtnQuadSyncAll->click();
    ASSERT_TRUE(finish());

    const AlertRequest summary = alerts.alerts().last();
    EXPECT_EQ(summary.message, Localized("Quad_SyncAllNotAll"));
    const QStringList lines = summary.informative.split(QLatin1Char('\n'));
    // Returns the first summary line that names the camera, or an empty string when there is none,
    // which makes the check for the lost camera fail.
    const auto lineOf = [&](const QString& name) {
        for (const QString& l : lines)
            if (l.contains(name))
                return l;
        return QString();
    };
    EXPECT_TRUE(lineOf(QStringLiteral("QLT-Quad2")).contains(Localized("Quad_SyncCameraGone")))
        << summary.informative.toStdString();
    EXPECT_TRUE(summary.informative.contains(QStringLiteral("V0002.MP4")));
    // Index 2 is left out because the joined camera stands first, which puts around[1] at all[2].
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(files(i), QStringList({"V0001.MP4", "V0002.MP4"})) << i;
        EXPECT_FALSE(lineOf(all[i]->ssid()).contains(Localized("Quad_SyncCameraGone"))) << i;
    }
    // The finished file stays, the interrupted one keeps its ".part" name, and V0003.MP4 was never
    // begun.
    EXPECT_EQ(files(2), QStringList({"V0001.MP4", "V0002.MP4.part"}));
    // The session goes on: the joined camera spoke for it all along.
    EXPECT_TRUE(controller->bFourScreenView);
}

TEST_F(QuadSyncAllTest, QuittingMidSyncEndsEveryCamerasTransferAndKeepsTheParts)
{
    launch();
    enterAndEnrol();
    // Every camera is slowed on its first file, so quitting meets four transfers that are all
    // under way.
    for (SimCamera* c : all)
        c->addFault(SimFault::trickle(8 * 1024, 30, QStringLiteral("/DCIM/100MEDIA/V0001.MP4"), 1));
    alerts.pushFolder(shoot.path());
    controller->BtnQuadSyncAll->click();
    // Waits for bytes on disk and not merely for the file, so that there is a part worth keeping
    // when the application quits.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return QFileInfo(QDir(cameraFolder(0)).filePath(QStringLiteral("V0001.MP4.part"))).size() > 0; }));
    const int alertsBefore = alerts.count();
    QElapsedTimer t;
    t.start();
    controller->terminateApplication();
    EXPECT_LT(t.elapsed(), 3000);   // not the many seconds the trickles need
    EXPECT_FALSE(controller->quadSyncAll);
    EXPECT_EQ(alerts.count(), alertsBefore);   // no summary while quitting
    EXPECT_TRUE(testutil::waitUntil([&] { return quits.load() == 1; }));
    // The part is neither renamed to the finished name nor deleted, and the second video has not
    // been started.
    EXPECT_EQ(files(0), QStringList({"V0001.MP4.part"}));
    EXPECT_TRUE(testutil::waitUntil([&] { return !progressWindow(); }));
}
