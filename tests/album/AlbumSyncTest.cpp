// "Sync to folder…" on the Album page: the folder asked once and remembered,
// the progress window beside the running list workers, cancel, the summary.
#include "AlbumFixture.h"
#include "FormatText.h"
#include "Localization.h"
#include "SimFault.h"
#include "SyncProgressWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

namespace {
// Settings and target folders are new for each test, so no remembered folder leaks from one to the
// next. Tests about cancelling or quitting store the folder beforehand and so skip the chooser.
class AlbumSyncTest : public AlbumFixture {
protected:
    // A changed settings path applies to QSettings objects made later, so it is set here, before
    // launch() builds the controller.
    void SetUp() override
    {
        AlbumFixture::SetUp();
        // The remembered folder goes into a settings folder of this test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        folder = dir.filePath(QStringLiteral("card"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Hidden files count, so the sync's own .telmaron-sync.json shows up, and sorting by name
    // makes the list comparable.
    QStringList inFolder() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString summary(int fetched, int there, int failed) const
    {
        return FormatText(Localized("Sync_Summary %@ %@ %@"),
                          QStringList{QString::number(fetched), QString::number(there), QString::number(failed)});
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    QString folder;
};
}

// The sync covers the whole card, not the tab shown: two videos and one photo give 3 fetched
// though the grid lists videos. The photo tab must stay usable meanwhile.
TEST_F(AlbumSyncTest, AsksForTheFolderOnceSyncsBesideTheListWorkersAndOpensTheFolder)
{
    // At 64 KiB every 20 ms, 2 MiB take 32 steps, about 640 ms, in which the photo list has to
    // finish.
    cam->addVideo(QStringLiteral("VID_0001.MP4"), 2 * 1024 * 1024);
    cam->addVideo(QStringLiteral("VID_0002.MP4"), 5000);
    cam->addPhoto(QStringLiteral("PIC_0001.JPG"));
    // Slow enough that the photo tab can be listed while the first video comes.
    cam->addFault(SimFault::trickle(64 * 1024, 20, QStringLiteral("/DCIM/100MEDIA/VID_0001.MP4"), 1));
    launch();
    openAlbum(2);
    EXPECT_EQ(controller->BtnSyncToFolder->accessibleName(), Localized("SyncToFolder"));

    bool photosListedDuringSync = false;
    QTimer watcher;
    // Runs inside the sync's event loop while the click below is still waiting. The first tick
    // with progress switches the tab; later ticks look for the finished photo list.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* w = controller->window->findChild<SyncProgressWindow*>(QStringLiteral("SyncProgressWindow"));
        if (!w || !w->isVisible() || w->overallBar()->value() <= 0)
            return;
        if (!controller->TabPhoto->isChecked()) {
            controller->onAlbumTypeSelected(controller->TabPhoto);
            controller->BtnSyncToFolder->click();   // a second click while it runs: nothing
        } else if (shownNames() == QStringList{QStringLiteral("PIC_0001.JPG")} && listIdle())
            photosListedDuringSync = true;
    });
    watcher.start(20);
    alerts.pushFolder(folder);
    alerts.pushButton(1);   // Open folder
    controller->BtnSyncToFolder->click();
    watcher.stop();

    EXPECT_TRUE(photosListedDuringSync);
    EXPECT_EQ(alerts.alerts().constLast().message, summary(3, 0, 0));
    EXPECT_EQ(alerts.countMessage(summary(3, 0, 0)), 1);   // one run, one summary
    // One request shows that the second click started no transfer of its own.
    EXPECT_EQ(cam->requestsTo(QStringLiteral("/DCIM/100MEDIA/VID_0001.MP4")).size(), 1);
    EXPECT_EQ(inFolder(), QStringList({".telmaron-sync.json", "PIC_0001.JPG", "VID_0001.MP4", "VID_0002.MP4"}));
    EXPECT_EQ(read(QDir(folder).filePath(QStringLiteral("VID_0001.MP4"))),
              cam->contentOf(QStringLiteral("VID_0001.MP4")));
    ASSERT_EQ(alerts.openedUrls().size(), 1);
    EXPECT_EQ(alerts.openedUrls()[0], QUrl::fromLocalFile(folder));

    // The second time the remembered folder is used without asking, and
    // nothing is fetched again.
    cam->clearRequests();
    // No folder is scripted this time: the remembered one must do.
    alerts.pushButton(0);
    controller->BtnSyncToFolder->click();
    EXPECT_EQ(alerts.alerts().constLast().message, summary(0, 3, 0));
    // List requests are expected again; file paths are what must not appear.
    for (const SimHttpRequest& r : cam->requests())
        EXPECT_FALSE(r.path.startsWith(QLatin1String("/DCIM/100MEDIA/"))) << r.path.toStdString();
}

// Cancelling leaves a .part file and no file under the final name, so an incomplete video cannot
// pass for a whole one. The next sync must turn it into the full video.
TEST_F(AlbumSyncTest, CancelKeepsOnlyThePartAndTheNextSyncFinishesIt)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
              QStringLiteral("telmaron-sync"))
        .setValue(QStringLiteral("sync/folder"), folder);
    cam->addVideo(QStringLiteral("VID_0001.MP4"), 8 * 1024 * 1024);
    cam->addFault(SimFault::trickle(16 * 1024, 20, QStringLiteral("/DCIM/100MEDIA/"), 1));
    launch();
    openAlbum(1);
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* w = controller->window->findChild<SyncProgressWindow*>(QStringLiteral("SyncProgressWindow"));
        if (w && w->isVisible() && w->overallBar()->value() > 0) {
            w->cancelButton()->click();
            clicker.stop();
        }
    });
    clicker.start(20);
    alerts.pushButton(0);
    controller->BtnSyncToFolder->click();
    EXPECT_FALSE(clicker.isActive());
    EXPECT_EQ(alerts.alerts().constLast().message, Localized("Sync_Cancelled"));
    EXPECT_EQ(inFolder(), QStringList({".telmaron-sync.json", "VID_0001.MP4.part"}));

    alerts.pushButton(0);
    controller->BtnSyncToFolder->click();
    // A leftover part counts as fetched, not as already there.
    EXPECT_EQ(alerts.alerts().constLast().message, summary(1, 0, 0));
    // Comparing the content would catch bytes lost or doubled if the part is continued.
    EXPECT_EQ(read(QDir(folder).filePath(QStringLiteral("VID_0001.MP4"))),
              cam->contentOf(QStringLiteral("VID_0001.MP4")));
    EXPECT_EQ(inFolder(), QStringList({".telmaron-sync.json", "VID_0001.MP4"}));
}

TEST_F(AlbumSyncTest, EscapeWhileTheCardIsListedEndsTheSyncAtOnce)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
              QStringLiteral("telmaron-sync"))
        .setValue(QStringLiteral("sync/folder"), folder);
    // Five slow pages: listing them all would take four seconds.
    for (int v = 1; v <= 30; ++v)
        cam->addVideo(QStringLiteral("V%1.MP4").arg(v, 4, 10, QLatin1Char('0')), 1000 + v);
    launch();
    openAlbum(30);
    // Set after the grid has loaded, so just the sync's own listing is slowed. Thirty videos on
    // five pages are six a page; 5 x 800 ms makes the four seconds.
    cam->addFault(SimFault::delay(800, QStringLiteral("/CGI/VideoList")));
    cam->clearRequests();
    QElapsedTimer sinceEscape;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* w = controller->window->findChild<SyncProgressWindow*>(QStringLiteral("SyncProgressWindow"));
        // Waits until a list request has reached the camera, so Escape falls within that page's
        // 800 ms delay.
        if (!w || !w->isVisible() || cam->requestCount(QStringLiteral("/CGI/VideoList")) == 0)
            return;
        presser.stop();
        // As the keyboard does: through the window system's queue, which a
        // wait that holds back user input does not deliver.
        sinceEscape.start();
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            w->windowHandle(), QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            w->windowHandle(), QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    });
    presser.start(20);
    alerts.pushButton(0);
    controller->BtnSyncToFolder->click();
    // Runs from the key press to the return of the click. The bound of 700 ms lies below one
    // page's 800 ms, so waiting for the page's answer to the end would fail.
    const qint64 stopMs = sinceEscape.elapsed();
    EXPECT_FALSE(presser.isActive());
    EXPECT_EQ(alerts.alerts().constLast().message, Localized("Sync_Cancelled"));
    // Within the page under way, not after the whole card (bench/ has no figure for this; a generous bound).
    EXPECT_LT(stopMs, 700);
    RecordProperty("stop_ms", int(stopMs));
    EXPECT_LT(cam->requestCount(QStringLiteral("/CGI/VideoList")), 3);
    // Stopped during the listing, the sync has not even written its .telmaron-sync.json.
    EXPECT_EQ(inFolder(), QStringList());
}

// terminateApplication() is called from within the sync's event loop, so the sync has to end by
// itself for the click to return. No answer is scripted because no alert may appear.
TEST_F(AlbumSyncTest, QuittingMidSyncStopsAtOnceAndKeepsThePart)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TELMARON"),
              QStringLiteral("telmaron-sync"))
        .setValue(QStringLiteral("sync/folder"), folder);
    cam->addVideo(QStringLiteral("VID_0001.MP4"), 8 * 1024 * 1024);
    cam->addVideo(QStringLiteral("VID_0002.MP4"), 4000);
    cam->addFault(SimFault::trickle(16 * 1024, 20, QStringLiteral("/DCIM/100MEDIA/VID_0001.MP4"), 1));
    launch();
    openAlbum(2);
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        auto* w = controller->window->findChild<SyncProgressWindow*>(QStringLiteral("SyncProgressWindow"));
        if (w && w->isVisible() && w->overallBar()->value() > 0) {
            controller->terminateApplication();   // as a lost connection does
            quitter.stop();
        }
    });
    quitter.start(20);
    // The folder is stored already, so not even the chooser may add to this count.
    const int alertsBefore = alerts.count();
    QElapsedTimer t;
    t.start();
    controller->BtnSyncToFolder->click();
    EXPECT_LT(t.elapsed(), 5000);   // not the 10 s the rest of the file needs
    EXPECT_FALSE(quitter.isActive());
    EXPECT_EQ(alerts.count(), alertsBefore);   // no summary while quitting
    // The quit callback may come after the click has returned, hence the wait; it must run once.
    EXPECT_TRUE(testutil::waitUntil([&] { return quits.load() == 1; }));
    // The part stays for a later sync; the second video was not begun.
    EXPECT_EQ(inFolder(), QStringList({".telmaron-sync.json", "VID_0001.MP4.part"}));
}
