// Saving the album's selection: folders, existing files, failures, progress.
#include "AlbumSave.h"
#include "AlbumFixture.h"
#include "FormatText.h"
#include "Localization.h"
#include "Log.h"
#include "SaveProgressWindow.h"
#include "SimFault.h"
#include "SimImages.h"
#include "SyncProgressWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {
// Adds a photo listing to the camera fixture and helpers that compare what lands in the folder
// with what the camera serves. Saving runs inside the button's click(), so checks can follow it
// directly.
class AlbumSaveTest : public AlbumFixture {
protected:
    // Three photos on the camera, listed on the photo tab.
    void photosListed()
    {
        for (const char* n : {"PIC_0001.JPG", "PIC_0002.JPG", "PIC_0003.JPG"})
            cam->addPhoto(QString::fromLatin1(n));
        launch();
        openAlbum();
        controller->TabPhoto->click();
        ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 3 && listIdle(); }, 10000));
    }

    // The bytes the camera serves for a photo.
    QByteArray served(const QString& name) const
    {
        for (const SimFile& f : cam->photos())
            if (f.name == name)
                return SimImages::photo(f.name, f.seed);
        return {};
    }

    // A missing file reads as empty, so a match with non-empty expected bytes also shows that the
    // file exists.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Picks the replace questions out of the recorded alerts by their informative text; the
    // message of such an alert is the full target path, in the order asked.
    QStringList askedPaths() const
    {
        QStringList out;
        for (const AlertRequest& a : alerts.alerts())
            if (a.informative == QLatin1String("Replace the file?"))
                out << a.message;
        return out;
    }

    QTemporaryDir dir;
};

const QStringList kAll = {QStringLiteral("PIC_0001.JPG"), QStringLiteral("PIC_0002.JPG"),
                          QStringLiteral("PIC_0003.JPG")};
}

// Of three selected photos one already exists, so one question is expected whatever the answer.
// Replace All and Replace give the same files here and differ in the logged result, 1 against -1.
TEST_F(AlbumSaveTest, SavesTheSelectionAskingOnceForTheFileThatExists)
{
    struct Case {
        const char* name;
        int answer;      // to the one question
        bool replaced;   // PIC_0002 holds the camera's bytes afterwards
        int logged;      // "Result = %d"
    };
    const Case cases[] = {{"Replace All", AlbumSave::ReplaceAll, true, 1},
                          {"No", AlbumSave::No, false, 0},
                          {"Replace", AlbumSave::Replace, true, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new folder per round, or the files saved in the round before would count as existing
        // and raise more questions.
        QTemporaryDir folder;
        // photosListed() adds the same three photos in each round and waits for exactly three.
        cam->clearFiles();
        photosListed();
        const QString existing = QDir(folder.path()).filePath(QStringLiteral("PIC_0002.JPG"));
        {
            // The inner scope closes the file, which flushes the old bytes into it before the save
            // looks at it.
            QFile f(existing);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old bytes");
        }
        select(kAll);
        // Earlier alerts are dropped so that index 0 below is the folder chooser and index 1 the
        // question.
        alerts.clear();
        alerts.pushFolder(folder.path());
        alerts.pushButton(k.answer);
        alerts.pushButton(0);   // the summary
        LogCapture log;
        controller->BtnSaveToPC->click();

        EXPECT_EQ(alerts.alerts().value(0).message, QStringLiteral("Select save folder"));
        EXPECT_EQ(askedPaths(), QStringList{existing});
        const AlertRequest asked = alerts.alerts().value(1);
        EXPECT_EQ(asked.buttons,
                  (QStringList{QStringLiteral("Replace All"), QStringLiteral("No"), QStringLiteral("Replace")}));
        EXPECT_EQ(asked.cancelButton, AlbumSave::No);   // Escape means No
        EXPECT_TRUE(log.contains(QStringLiteral("Result = %1").arg(k.logged)));
        for (const QString& name : kAll) {
            const QByteArray bytes = read(QDir(folder.path()).filePath(name));
            if (name == QLatin1String("PIC_0002.JPG") && !k.replaced) {
                EXPECT_EQ(bytes, QByteArray("old bytes"));
            } else {
                EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                          QCryptographicHash::hash(served(name), QCryptographicHash::Sha256))
                    << name.toStdString();
            }
        }
        // Nothing else in the folder: no temporary files left.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        const AlertRequest summary = alerts.alerts().constLast();
        // With No the summary counts 2 of 3, since the skipped file is not a saved one; the other
        // answers give 3 of 3.
        EXPECT_EQ(summary.message, FormatText(Localized("Album_SaveSummary %@ %@"),
                                              QStringList{QString::number(k.replaced ? 3 : 2), QStringLiteral("3")}));
        // launch() builds the new controller before the assignment frees the old one, so without
        // this two would be alive at once in the next round.
        controller.reset();
    }
}

// All three targets exist. The first save stops asking after Replace All; the second must ask for
// each file again, which shows that the answer is not carried over.
TEST_F(AlbumSaveTest, ReplaceAllHoldsForOneSaveOnly)
{
    photosListed();
    for (const QString& name : kAll) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    select(kAll);
    alerts.pushFolder(dir.path());
    alerts.pushButton(AlbumSave::ReplaceAll);
    alerts.pushButton(0);
    controller->BtnSaveToPC->click();
    EXPECT_EQ(askedPaths().size(), 1);

    // The next save asks again; "No" skips only that file.
    alerts.clear();
    alerts.pushFolder(dir.path());
    alerts.pushButton(AlbumSave::No);
    alerts.pushButton(AlbumSave::Replace);
    alerts.pushButton(AlbumSave::No);
    alerts.pushButton(0);
    controller->BtnSaveToPC->click();
    EXPECT_EQ(askedPaths().size(), 3);
}

// Each round breaks the transfer of PIC_0002 in another way although replacing it was agreed to;
// the old file must come through unchanged and be the sole file in the folder.
TEST_F(AlbumSaveTest, AFailedReplacementKeepsTheOldBytes)
{
    struct Case {
        const char* name;
        std::function<void(SimCamera*)> trouble;
        const char* said;   // in the summary
    };
    const Case cases[] = {
        {"cut", [](SimCamera* c) { c->addFault(SimFault::cut(500, QStringLiteral("/DCIM/100MEDIA/PIC_0002"), 1)); },
         "PIC_0002.JPG"},
        {"empty", [](SimCamera* c) { c->addFault(SimFault::noBody(QStringLiteral("/DCIM/100MEDIA/PIC_0002"), 1)); },
         "PIC_0002.JPG"},
        // Gone from the card since it was listed: the camera answers 404.
        {"404",
         [](SimCamera* c) {
             // The list is copied before clearFiles() empties the card, then the other two photos
             // are put back. PIC_0002 stays gone, so this case has to come last.
             const QList<SimFile> photos = c->photos();
             c->clearFiles();
             for (const SimFile& f : photos)
                 if (f.name != QLatin1String("PIC_0002.JPG"))
                     c->addPhoto(f.name);
         },
         "404"},
    };
    photosListed();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString target = dir.filePath(QStringLiteral("PIC_0002.JPG"));
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("old bytes");
        }
        k.trouble(cam);
        select({QStringLiteral("PIC_0002.JPG")});
        alerts.clear();
        alerts.pushFolder(dir.path());
        alerts.pushButton(AlbumSave::Replace);
        alerts.pushButton(0);
        controller->BtnSaveToPC->click();
        EXPECT_EQ(read(target), QByteArray("old bytes"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("PIC_0002.JPG")});
        EXPECT_TRUE(alerts.alerts().constLast().informative.contains(QLatin1String(k.said)));
    }
}

// One link points at a real file outside the folder, the other at nothing. Saving must put regular
// files in their place, leaving the first target's content alone and not creating the second's.
TEST_F(AlbumSaveTest, SymbolicLinksAreReplacedNeverWrittenThrough)
{
    photosListed();
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("PIC_0001.JPG"))));
    // QFile::exists() follows links and is false for a dangling one, so a plain existence test
    // would miss this target; the second question proves it was noticed.
    ASSERT_TRUE(QFile::link(QDir(outside.path()).filePath(QStringLiteral("nothing")),
                            dir.filePath(QStringLiteral("PIC_0002.JPG"))));   // dangling
    select({QStringLiteral("PIC_0001.JPG"), QStringLiteral("PIC_0002.JPG")});
    alerts.pushFolder(dir.path());
    alerts.pushButton(AlbumSave::Replace);
    alerts.pushButton(AlbumSave::Replace);
    alerts.pushButton(0);
    controller->BtnSaveToPC->click();
    EXPECT_EQ(askedPaths().size(), 2);   // a link counts as existing
    EXPECT_EQ(read(victim), QByteArray("precious"));
    // Opening the dangling link for writing would have created this file.
    EXPECT_FALSE(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("nothing"))));
    for (const char* n : {"PIC_0001.JPG", "PIC_0002.JPG"}) {
        const QFileInfo info(dir.filePath(QString::fromLatin1(n)));
        EXPECT_FALSE(info.isSymLink()) << n;
        EXPECT_EQ(read(info.filePath()), served(QString::fromLatin1(n))) << n;
    }
}

// Joined to the folder, ../escape.JPG would land in its parent. Both records share one URI, so the
// name alone decides which is refused.
TEST_F(AlbumSaveTest, NamesThatAreNotFileNamesAreSkipped)
{
    cam->addPhoto(QStringLiteral("PIC_0001.JPG"));
    launch();
    // A list entry whose name reads as a path.
    QList<QVariantMap> records{{{QStringLiteral("name"), QStringLiteral("../escape.JPG")},
                                {QStringLiteral("URI"), QStringLiteral("/DCIM/100MEDIA/PIC_0001.JPG")}},
                               {{QStringLiteral("name"), QStringLiteral("PIC_0001.JPG")},
                                {QStringLiteral("URI"), QStringLiteral("/DCIM/100MEDIA/PIC_0001.JPG")}}};
    const AlbumSave save(records, dir.path(), false);
    EXPECT_EQ(save.unmappable(), QStringList{QStringLiteral("../escape.JPG")});
    ASSERT_EQ(save.items().size(), 1);
    EXPECT_EQ(save.items()[0].target, QDir(dir.path()).filePath(QStringLiteral("PIC_0001.JPG")));
}

TEST_F(AlbumSaveTest, CancelInTheProgressWindowEndsTheSaveAndKeepsNothingHalfWritten)
{
    cam->addVideo(QStringLiteral("VID_0001.MP4"), 8 * 1024 * 1024);
    cam->addVideo(QStringLiteral("VID_0002.MP4"), 8 * 1024 * 1024);
    // At 16 KiB every 20 ms, 8 MiB take 512 steps or about 10 seconds, which leaves time to
    // cancel; the path prefix covers both videos.
    cam->addFault(SimFault::trickle(16 * 1024, 20, QStringLiteral("/DCIM/100MEDIA/VID_")));
    launch();
    openAlbum(2);
    select({QStringLiteral("VID_0001.MP4"), QStringLiteral("VID_0002.MP4")});
    alerts.pushFolder(dir.path());
    alerts.pushButton(0);
    // Cancel once the first file is under way.
    QPointer<SaveProgressWindow> seen;
    // The click below does not return until the save ends, so the cancel has to come from a timer
    // running in the save's own event loop.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* w = controller->window->findChild<SaveProgressWindow*>(QStringLiteral("SaveProgressWindow"));
        // A value above 0 means bytes have arrived, so the cancel hits a transfer under way and
        // not one that has yet to start.
        if (w && w->isVisible() && w->overallBar()->value() > 0) {
            seen = w;
            w->cancelButton()->click();
            clicker.stop();
        }
    });
    clicker.start(20);
    controller->BtnSaveToPC->click();
    // A stopped timer proves that the cancel button was clicked and the save did not simply run
    // out.
    EXPECT_FALSE(clicker.isActive());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(alerts.alerts().constLast().message, Localized("Album_SaveCancelled"));
}

// Button answers are positions in the list: 0 is OK, 1 Open folder, 2 Play. Play must open the
// saved file's own URL, not its folder.
TEST_F(AlbumSaveTest, SummaryOffersTheFolderAndTheSavedVideo)
{
    cam->addVideo(QStringLiteral("VID_0001.MP4"), 64 * 1024);
    launch();
    openAlbum(1);
    select({QStringLiteral("VID_0001.MP4")});
    alerts.pushFolder(dir.path());
    alerts.pushButton(2);   // Play
    controller->BtnSaveToPC->click();
    const AlertRequest summary = alerts.alerts().constLast();
    EXPECT_EQ(summary.buttons, (QStringList{Localized("OK"), Localized("OpenFolder"), Localized("Play")}));
    ASSERT_EQ(alerts.openedUrls().size(), 1);
    EXPECT_EQ(alerts.openedUrls()[0], QUrl::fromLocalFile(dir.filePath(QStringLiteral("VID_0001.MP4"))));
}

TEST_F(AlbumSaveTest, TheFolderChooserStartsInThePicturesFolderNeverTheWorkingFolder)
{
    photosListed();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Guards the next line, which deletes the folder with everything in it; a path outside the
    // home folder ends the test first.
    ASSERT_TRUE(pictures.startsWith(QDir::homePath() + QLatin1Char('/')));   // the test's own home
    QDir(pictures).removeRecursively();
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "Pictures exists" : "no Pictures folder");
        if (there) {
            ASSERT_TRUE(QDir().mkpath(pictures));
        }
        alerts.clear();
        alerts.pushFolder(QString());   // cancelled
        if (selectedCount() == 0)
            controller->BtnSelectAll->click();
        controller->BtnSaveToPC->click();
        // A cancelled chooser ends the save with no question and no summary, so one alert is all
        // there is.
        ASSERT_EQ(alerts.count(), 1);
        // The chooser's start folder is recorded as the alert's informative text; without a
        // Pictures folder it falls back to the home folder.
        EXPECT_EQ(alerts.alerts().constFirst().informative.toStdString(),
                  (there ? pictures : QDir::homePath()).toStdString());
    }
}

// The last suffix decides and its case does not matter: PIC.JPG passes, a.mp4.exe fails on exe.
// isPlayable() and lastSavedVideo() must agree for each name.
TEST(AlbumSaveRules, PlayIsOfferedOnlyForKnownVideoAndPictureTypes)
{
    const struct {
        const char* name;
        bool playable;
    } cases[] = {{"VID_0001.MP4", true}, {"clip.mov", true}, {"PIC.JPG", true},   {"clip.desktop", false},
                 {"run.sh", false},      {"NOEXT", false},   {"a.mp4.exe", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlbumSave::isPlayable(QLatin1String(c.name)), c.playable);
        QTemporaryDir dir;
        AlbumSave save({QVariantMap{{QStringLiteral("name"), QLatin1String(c.name)},
                                    {QStringLiteral("URI"), QStringLiteral("/DCIM/x")},
                                    {QStringLiteral("Size"), QStringLiteral("10")}}},
                       dir.path(), true);
        ASSERT_EQ(save.items().size(), 1);
        save.saved(save.items().constFirst());
        EXPECT_EQ(save.lastSavedVideo().isEmpty(), !c.playable);
    }
}

TEST(SaveProgressWindowTest, PaintsAtMostTwentyTimesASecondAndCancelsOnEscape)
{
    SaveProgressWindow w(2, 2000);
    w.beginFile(0, QStringLiteral("VID_0001.MP4"));
    const int before = w.updatesPainted();
    QElapsedTimer t;
    t.start();
    for (qint64 i = 1; i <= 20000; ++i)
        w.fileProgress(i % 1000, 1000);
    const qint64 ms = t.elapsed();
    // The 1 allows for a paint at the very start. With a gap of 50 ms, a loop of 120 ms may paint
    // 1 + 2 = 3 times for 20000 calls.
    EXPECT_LE(w.updatesPainted() - before, 1 + ms / SaveProgressWindow::kMinUpdateMs);
    w.endFile(1000);
    // The bar runs in thousandths of the total: 1000 of 2000 bytes give 500.
    EXPECT_EQ(w.overallBar()->value(), 500);   // one of two thousand bytes done
    EXPECT_EQ(w.fileLabel()->text(),
              FormatText(Localized("Album_SaveFile %@ %@"), QStringList{QStringLiteral("2"), QStringLiteral("2")}));

    EXPECT_FALSE(w.cancelRequested());
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.cancelRequested());
}

TEST(SaveProgressWindowTest, ProgressWindowsAreSpokenInTheUsersLanguage)
{
    // German, so that a name left as a key or an object name shows.
    ASSERT_TRUE(Localization::installLanguage(QStringLiteral("de")));
    SaveProgressWindow save(2, 2000);
    save.beginFile(0, QStringLiteral("VID_0001.MP4"));
    SyncProgressWindow sync;
    for (QWidget* window : {static_cast<QWidget*>(&save), static_cast<QWidget*>(&sync)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        QList<QWidget*> parts{window};
        for (QWidget* w : window->findChildren<QWidget*>())
            parts << w;
        for (QWidget* w : std::as_const(parts)) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            const QString name = a->text(QAccessible::Name);
            EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
            // Beyond being non-empty, a name must not be the object name or a raw translation key
            // such as one beginning with Sync_.
            EXPECT_FALSE(name == w->objectName() || name.startsWith(QLatin1String("Progress_")) ||
                         name.startsWith(QLatin1String("Sync_")) || name.startsWith(QLatin1String("Album_")) ||
                         name == QLatin1String("SaveToPC") || name == QLatin1String("SyncToFolder"))
                << w->objectName().toStdString() << ": " << name.toStdString();
        }
    }
    // A label is spoken by what it shows.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(save.fileLabel())->text(QAccessible::Name),
              save.fileLabel()->text());
    // The language is shared by the whole process, and other tests compare English button texts
    // such as Replace All.
    Localization::installLanguage(QStringLiteral("en"));
}
