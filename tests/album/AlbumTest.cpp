// The album's lists, wake rules, selection, deletion and opening.
#include "AlbumFixture.h"
#include "AlbumThumbnails.h"
#include "CameraFiles.h"
#include "FormatText.h"
#include "Localization.h"
#include "Log.h"
#include "SetButtonTitleColor.h"
#include "SimFault.h"
#include "SimImages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {
using AlbumTest = AlbumFixture;

// Gathers the start query value of the requests for path, in the order requestsTo gives them, so
// that paging can be compared with a plain list of numbers. A start that is absent or not a number
// becomes 0, since toLong yields 0 when it fails, and then shows up as a wrong page.
QList<long> listStarts(const SimCamera* cam, const QString& path)
{
    QList<long> out;
    for (const SimHttpRequest& r : cam->requestsTo(path))
        out << QUrlQuery(r.query).queryItemValue(QStringLiteral("start")).toLong();
    return out;
}
}

TEST_F(AlbumTest, ListsPageByPageWithTheCamerasThumbnails)
{
    struct Case {
        // The starts count from 1. With 14 files, 6 to a page gives requests from 1, 7 and 13, the
        // last bringing two files; 5 to a page gives 1, 6 and 11, the last bringing four.
        int perPage;
        QList<long> starts;
    };
    for (const Case& k : {Case{6, {1, 7, 13}}, Case{5, {1, 6, 11}}}) {
        SCOPED_TRACE(k.perPage);
        // The same camera serves both rounds, so the first round's files go before 14 new ones
        // come.
        cam->clearFiles();
        cam->addSampleFiles(14, 0, 4096);
        cam->setMaxListEntries(k.perPage);
        launch();
        // Drops what launch() asked for, so that the counts below belong to the album alone.
        cam->clearRequests();
        LogCapture log;
        openAlbum(14);
        // The exact list also shows where the pass ends: once 14 files are in, no further page is
        // asked for.
        EXPECT_EQ(listStarts(cam, QStringLiteral("/CGI/VideoList")), k.starts);
        EXPECT_EQ(log.count(QStringLiteral("VideoListUpdateThread Get Http file: ")), 14);
        EXPECT_EQ(log.count(QStringLiteral("Get file: /DCIM/THUMB/")), 14);
        // The thumbnails are the camera's pictures, without a session cookie.
        const SimFile first = cam->videos().first();
        // Stays a null image when no record carries the name, so a file that never reached the
        // grid does not match the decoded picture below.
        QImage shownIcon;
        for (const QVariantMap& r : controller->m_ThumbViewer->images())
            if (r.value(QStringLiteral("name")).toString() == first.name)
                shownIcon = r.value(QStringLiteral("icon")).value<QImage>();
        // The expected picture is made from the file's own name and seed and goes through the
        // album's decoder, so the test need not know what decoding does to the image.
        EXPECT_EQ(shownIcon, AlbumThumbnails::decode(SimImages::thumbnail(first.name, first.seed)));
        for (const SimHttpRequest& r : cam->requestsTo(first.thumbnailUri()))
            EXPECT_TRUE(r.header("Cookie").isNull());
        EXPECT_TRUE(controller->ScanningIndicator->isHidden());
        // Ends this round's album before the next one changes the camera's files and launches
        // again.
        controller.reset();
    }
}

TEST_F(AlbumTest, BadThumbnailsShowThePlaceholder)
{
    cam->addVideo(QStringLiteral("VID_0001.MP4"), 4096);
    cam->addVideo(QStringLiteral("VID_0002.MP4"), 4096);
    // The second's thumbnail never comes whole.
    cam->addFault(SimFault::cut(1500, QStringLiteral("/DCIM/THUMB/VID_0002"), -1));
    launch();
    openAlbum(2);
    for (const QVariantMap& r : controller->m_ThumbViewer->images()) {
        const bool bad = r.value(QStringLiteral("name")).toString() == QLatin1String("VID_0002.MP4");
        // The icon is either an image or the text "loading.png", and an image turned into a string
        // is empty. Comparing with bad therefore checks both ways: the second file must have the
        // placeholder and the first must not.
        EXPECT_EQ(r.value(QStringLiteral("icon")).toString() == QLatin1String("loading.png"), bad);
    }
    // A thumbnail of 1,500 bytes with both markers is not one.
    QByteArray small(1500, 'x');
    // These are JPEG's start and end markers, placed in the first two and last two of the 1,500
    // bytes. With both in place, a check of the markers alone would accept the data, so the
    // refusal has to come from something else.
    small[0] = char(0xFF), small[1] = char(0xD8), small[1498] = char(0xFF), small[1499] = char(0xD9);
    EXPECT_FALSE(CameraFiles::isDataValid(small));
    EXPECT_TRUE(AlbumThumbnails::decode(small).isNull());
}

TEST_F(AlbumTest, EmptyCameraOrFailedCountSaysNoFilesWithBoundedRequests)
{
    struct Case {
        const char* name;
        bool failCount;
    };
    for (const Case& k : {Case{"no files", false}, Case{"count fails", true}}) {
        SCOPED_TRACE(k.name);
        cam->clearFiles();
        // A fault set for one case must not reach into another, whatever order the cases stand in.
        cam->clearFaults();
        if (k.failCount)
            cam->addFault(SimFault::noBody(QStringLiteral("/CGI/TotalFileNumber")));
        launch();
        // Answers whatever alert comes up with a default response, so the test does not depend on
        // whether a failed count raises one. It is taken away again before the controller goes.
        alerts.setHandler([](const AlertRequest&) { return AlertResponse{}; });
        cam->clearRequests();
        openAlbum();
        // The text and the idle list are awaited together, because the request counts below mean
        // little while a listing is still running.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return controller->ScanningText->text() == Localized("Album_NoFile_M") &&
                   controller->ScanningText->isVisible() && listIdle();
        }));
        EXPECT_EQ(shown(), 0);
        // Leaves time for requests that a repeating pass would still send; without the pause the
        // upper bounds could be checked too early.
        testutil::spin(300);
        EXPECT_LE(cam->requestCount(QStringLiteral("/CGI/VideoList")), 1);
        EXPECT_LE(cam->requestCount(QStringLiteral("/CGI/TotalFileNumber")), 3);
        alerts.setHandler({});
        controller.reset();
    }
}

TEST_F(AlbumTest, PagesThatAddNothingEndThePass)
{
    cam->addSampleFiles(14, 0, 4096);
    // The camera still counts 14 files, but its list answers carry nothing, so the number shown
    // can never reach the total. A pass that ran until the total was reached would ask for the
    // same page for ever.
    cam->addFault(SimFault::noBody(QStringLiteral("/CGI/VideoList")));
    launch();
    alerts.setHandler([](const AlertRequest&) { return AlertResponse{}; });
    openAlbum();
    ASSERT_TRUE(testutil::waitUntil([&] { return listIdle() && controller->currentPage() == 2; }));
    testutil::spin(500);
    EXPECT_EQ(shown(), 0);
    // Exactly one: the first empty page ends the pass, and nothing asks again during the half
    // second above.
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/VideoList")), 1);
}

TEST_F(AlbumTest, AListStoppedShortSaysSoUntilAWholeListingCame)
{
    cam->addSampleFiles(30, 0, 4096);
    // The third page (from 13) answers an error code, once.
    cam->failPath(QStringLiteral("/CGI/VideoList"), -10, 1, 2);
    launch();
    alerts.setHandler([](const AlertRequest&) { return AlertResponse{}; });
    openAlbum(12);
    // The notice counts what came against what the camera has. The requests from 1 and 7 brought
    // six files each before the one from 13 failed, hence "12" and "30".
    EXPECT_TRUE(testutil::waitUntil([&] { return !controller->AlbumListNotice->isHidden(); }));
    EXPECT_EQ(controller->AlbumListNotice->text(), FormatText(Localized("Album_ListIncomplete %@ %@"),
                                                              QStringList{QStringLiteral("12"), QStringLiteral("30")}));
    EXPECT_EQ(controller->AlbumListNotice->accessibleName(), controller->AlbumListNotice->text());

    // Chosen again: the whole card comes and the notice goes.
    controller->TabPhoto->click();
    // Going to photos and back starts a new video listing. The error was set for one answer only,
    // so this time the pages run through to 30.
    controller->TabVideo->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 30 && listIdle(); }, 20000));
    EXPECT_TRUE(controller->AlbumListNotice->isHidden());
}

TEST_F(AlbumTest, SwitchingToPhotosMidPassNeverShowsVideosThere)
{
    cam->addSampleFiles(12, 3, 4096);
    cam->setMaxListEntries(3);
    // Slows the video thumbnails so that the pass is still under way when the tab changes. Without
    // the delay all 12 videos might be in before the click, and nothing would be left to arrive
    // late.
    cam->addFault(SimFault::delay(150, QStringLiteral("/DCIM/THUMB/VID"), -1));
    launch();
    openAlbum();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() >= 3; }, 10000));   // the first video page
    controller->TabPhoto->click();
    EXPECT_TRUE(controller->TabPhoto->isChecked());
    EXPECT_FALSE(controller->TabVideo->isChecked());
    EXPECT_EQ(ButtonTitleColor(controller->TabPhoto), TitleColor::orange());
    // Three is also the size of the first video page, so the count alone proves nothing here. The
    // idle check and the names below tell the photos from leftover videos.
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 3 && listIdle(); }, 15000));
    // A second for late results of the abandoned video pass to turn up in the photo grid, if they
    // were going to.
    testutil::spin(1000);
    for (const QString& name : shownNames())
        EXPECT_TRUE(name.endsWith(QLatin1String(".JPG"))) << name.toStdString();
    EXPECT_EQ(shown(), 3);

    // Back to videos: listed again from the start, all of them.
    controller->TabVideo->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 12 && listIdle(); }, 20000));
}

TEST_F(AlbumTest, NewFilesAppearWhileShownAndThePollEndsAfterLeaving)
{
    cam->addSampleFiles(2, 0, 4096);
    launch();
    openAlbum(2);
    cam->addVideo(QStringLiteral("VID_0100.MP4"), 4096);
    // On the poll's real 5 s timer: this test keeps that wiring.
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 3; }, 8000));

    controller->onFuncSelected(controller->BtnSettings);
    // The poll's next firing ends it (a request still out arms it once more).
    ASSERT_TRUE(testutil::waitUntil([&] { return bool(controller->checkFileTimer); }, 8000));
    // Taken while the timer is armed and no count request is out, so a later change in the number
    // can only come from a new poll.
    const int polls = cam->requestCount(QStringLiteral("/CGI/TotalFileNumber"));
    // Fires the poll by hand instead of waiting for it. With the album no longer shown, the firing
    // must drop the timer and send nothing.
    controller->checkFileTimer->fire();
    EXPECT_FALSE(controller->checkFileTimer);
    // No request goes out, and nothing arms the poll again.
    EXPECT_FALSE(testutil::waitUntil(
        [&] {
            // This wait is meant to run out: it returns true only if the timer comes back or
            // another count request goes out within the second.
            return controller->checkFileTimer || cam->requestCount(QStringLiteral("/CGI/TotalFileNumber")) != polls;
        },
        1000));
    EXPECT_EQ(cam->requestCount(QStringLiteral("/CGI/TotalFileNumber")), polls);
    EXPECT_FALSE(controller->checkFileTimer);
}

TEST_F(AlbumTest, SelectAllFollowsItsTitle)
{
    launch();
    openAlbum();
    ASSERT_TRUE(testutil::waitUntil([&] { return listIdle(); }));
    // Empty grid: stays "SelectAll", now orange.
    controller->BtnSelectAll->click();
    EXPECT_EQ(controller->BtnSelectAll->text(), Localized("SelectAll"));
    EXPECT_EQ(ButtonTitleColor(controller->BtnSelectAll), TitleColor::orange());

    cam->addSampleFiles(3, 0, 4096);
    // Choosing the tab again lists the files just added. The new listing also turns the button
    // from orange back to gray, which is checked before it is clicked.
    controller->TabVideo->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 3 && listIdle(); }, 10000));
    EXPECT_EQ(ButtonTitleColor(controller->BtnSelectAll), TitleColor::gray());
    // The title decides what a click does: under "SelectAll" it selects the three files and
    // becomes "ClearAll", and the next click clears them and turns the title back.
    controller->BtnSelectAll->click();
    EXPECT_EQ(selectedCount(), 3);
    EXPECT_EQ(controller->BtnSelectAll->text(), Localized("ClearAll"));
    controller->BtnSelectAll->click();
    EXPECT_EQ(selectedCount(), 0);
    EXPECT_EQ(controller->BtnSelectAll->text(), Localized("SelectAll"));
}

TEST_F(AlbumTest, DeleteAsksAndRemovesOnlyWhatTheCameraDeleted)
{
    struct Case {
        const char* name;
        int answer;   // 0 Cancel, 1 OK
        bool cameraRefuses;
        // What is expected: files go only when the user says OK and the camera agrees.
        bool removed;
    };
    const Case cases[] = {
        {"Cancel", 0, false, false},
        {"OK", 1, false, true},
        {"OK, camera refuses", 1, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cam->clearFiles();
        cam->clearFaults();
        cam->addPhoto(QStringLiteral("PIC_0001.JPG"));
        cam->addPhoto(QStringLiteral("PIC_0002.JPG"));
        cam->addPhoto(QStringLiteral("PIC_0003.JPG"));
        if (k.cameraRefuses)
            cam->failAction(QStringLiteral("DELETE"), -4, 1);
        launch();
        openAlbum();
        controller->TabPhoto->click();
        ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 3 && listIdle(); }, 10000));
        select({QStringLiteral("PIC_0001.JPG"), QStringLiteral("PIC_0003.JPG")});
        alerts.clear();
        // The answers are queued before the click, because the question is asked and answered
        // inside click(); the checks below run straight after it with no waiting.
        alerts.pushButton(k.answer);
        alerts.pushButton(0);   // the camera's error, if any
        cam->clearRequests();
        controller->BtnDelete->click();

        // value(0) gives an empty request when no alert came, so the checks fail with a message
        // instead of reading past the end of the list.
        const AlertRequest asked = alerts.alerts().value(0);
        EXPECT_EQ(asked.message, Localized("Album_DelPhoto_M"));
        EXPECT_EQ(asked.buttons, (QStringList{Localized("Cancel"), Localized("OK")}));
        EXPECT_EQ(asked.cancelButton, 0);   // Escape means Cancel
        const QList<SimHttpRequest> sent = cam->requestsTo(QStringLiteral("/CGI/RemoteControl"));
        // Cancel must send nothing at all, and OK sends one request for both files rather than one
        // for each.
        ASSERT_EQ(sent.size(), k.answer == 1 ? 1 : 0);
        if (k.answer == 1) {
            // Both files, in the grid's order (names descending).
            const QByteArray body = sent[0].body;
            EXPECT_LT(body.indexOf("PIC_0003.JPG"), body.indexOf("PIC_0001.JPG"));
        }
        // The grid, the controller's list and the camera must agree: one photo of three is left
        // after a deletion. After Cancel or a refusal all three stay, and so does the selection of
        // two, ready for another try.
        EXPECT_EQ(shown(), k.removed ? 1 : 3);
        EXPECT_EQ(selectedCount(), k.removed ? 0 : 2);
        {
            // The list is read under its own lock, held just for this one check.
            std::lock_guard lock(controller->m_PhotoListLock);
            EXPECT_EQ(controller->m_PtotoList.size(), k.removed ? 1 : 3);
        }
        EXPECT_EQ(cam->photos().size(), k.removed ? 1 : 3);
        controller.reset();
    }
}

TEST_F(AlbumTest, NothingSelectedMeansNoAlertAndNoChooser)
{
    cam->addSampleFiles(2, 0, 4096);
    launch();
    openAlbum(2);
    // Two files are shown but none is selected, so both buttons have to return without asking
    // anything. No answers are queued for them.
    controller->BtnDelete->click();
    controller->BtnSaveToPC->click();
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(AlbumTest, OpeningAPhotoStaysOnTheCamera)
{
    launch();
    controller->TabVideo->click();
    // The chosen tab, not the file name, is what changes between this call and those below.
    controller->Playback(QStringLiteral("VID_0001.MP4"), QStringLiteral("/DCIM/100MEDIA/VID_0001.MP4"));
    EXPECT_TRUE(alerts.openedUrls().isEmpty());   // videos are not opened

    controller->TabPhoto->click();
    // Simply joined to the camera's address, "@" would turn the address into a user name, and
    // resolved against it, "//" or a full URL would replace the host. In all four cases the opened
    // URL must keep the camera's host and plain http.
    for (const QString& uri : {QStringLiteral("/DCIM/100MEDIA/PIC_0001.JPG"), QStringLiteral("@evil.example/x"),
                               QStringLiteral("//evil.example/x"), QStringLiteral("http://evil.example/x")}) {
        SCOPED_TRACE(uri.toStdString());
        alerts.clear();
        controller->Playback(QStringLiteral("PIC"), uri);
        ASSERT_EQ(alerts.openedUrls().size(), 1);
        EXPECT_EQ(alerts.openedUrls()[0].host(), m_address);
        EXPECT_EQ(alerts.openedUrls()[0].scheme(), QStringLiteral("http"));
    }
}

TEST_F(AlbumTest, QuittingWhileAThumbnailHangsEndsTheFetch)
{
    cam->addSampleFiles(3, 0, 4096);
    cam->addFault(SimFault::silent(QStringLiteral("/DCIM/THUMB/")));
    launch();
    openAlbum();
    // Quitting before the thumbnail was asked for would test nothing, so the request must have
    // reached the camera first.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return !cam->requestsTo(cam->videos().constFirst().thumbnailUri()).isEmpty(); }, 10000));
    QElapsedTimer t;
    t.start();
    // clickX() returns only after the workers have ended, which is why their number can be checked
    // at once and the time around the call measures the whole quit.
    controller->clickX();
    const qint64 took = t.elapsed();
    EXPECT_EQ(controller->runningWorkers(), 0);
    // Well under the fetch's own time-out: the quit cancelled it.
    EXPECT_LT(took, qint64(CameraFiles::kThumbnailTimeOut * 1000) - 1000);
}

TEST_F(AlbumTest, TabSwitchesReuseThumbnailsAndDeletingTheLastFileSaysNoFiles)
{
    cam->addSampleFiles(2, 1, 4096);
    launch();
    openAlbum(2);
    controller->TabPhoto->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 1 && listIdle(); }, 10000));
    controller->TabVideo->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 2 && listIdle(); }, 10000));
    // The videos were listed twice, yet one request for each thumbnail is all the camera saw: the
    // second listing used the pictures already fetched.
    for (const SimFile& f : cam->videos())
        EXPECT_EQ(cam->requestsTo(f.thumbnailUri()).size(), 1) << f.name.toStdString();

    controller->TabPhoto->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 1 && listIdle(); }, 10000));
    controller->BtnSelectAll->click();
    alerts.pushButton(1);   // OK
    // The only photo is selected, so the grid is empty when click() returns, and the text must be
    // there without a new listing.
    controller->BtnDelete->click();
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(controller->ScanningText->isVisible());
    EXPECT_EQ(controller->ScanningText->text(), Localized("Album_NoFile_M"));
}

TEST_F(AlbumTest, AListingAfterACameraChangeKeepsTheSelection)
{
    cam->addSampleFiles(3, 0, 4096);
    launch();
    openAlbum(3);
    select({QStringLiteral("VID_0002.MP4")});
    cam->addVideo(QStringLiteral("VID_0100.MP4"), 4096);
    // The file poll sees the change now rather than in 5 s.
    ASSERT_TRUE(testutil::waitUntil([&] { return bool(controller->checkFileTimer); }));
    controller->checkFileTimer->fire();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown() == 4 && listIdle(); }, 8000));
    // The selection must follow the file and not its row. With names descending, VID_0100 goes in
    // at the top and moves VID_0002 from the second row to the third.
    const QList<QVariantMap> records = controller->selectedAlbumRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QStringLiteral("name")).toString(), QStringLiteral("VID_0002.MP4"));
}

TEST_F(AlbumTest, DeleteRemovesWhatWasSelectedAtTheClickWhateverArrivesDuringTheQuestion)
{
    cam->addSampleFiles(4, 0, 4096);
    launch();
    openAlbum(4);
    select({QStringLiteral("VID_0001.MP4"), QStringLiteral("VID_0003.MP4")});
    // While the question is open the camera gets a new file and the tab is
    // chosen again: the grid is listed anew under the open alert.
    alerts.setHandler([this](const AlertRequest&) {
        cam->addVideo(QStringLiteral("VID_0009.MP4"), 4096);
        // Runs inside the delete click, between the question and its answer, so the grid changes
        // after the selection was made. Button 1 is OK.
        controller->onAlbumTypeSelected(controller->TabVideo);
        return AlertResponse{1, {}, {}, 1500};
    });
    cam->clearRequests();
    controller->BtnDelete->click();
    const QList<SimHttpRequest> sent = cam->requestsTo(QStringLiteral("/CGI/RemoteControl"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].body.contains("VID_0001.MP4"));
    EXPECT_TRUE(sent[0].body.contains("VID_0003.MP4"));
    // Two entries and no more: the file that arrived during the question is not swept in, and
    // neither selected file is sent twice.
    EXPECT_EQ(sent[0].body.count("<File>"), 2);
    QStringList left;
    for (const SimFile& f : cam->videos())
        left << f.name;
    EXPECT_EQ(left, (QStringList{QStringLiteral("VID_0002.MP4"), QStringLiteral("VID_0004.MP4"),
                                 QStringLiteral("VID_0009.MP4")}));
    ASSERT_TRUE(testutil::waitUntil([&] { return listIdle(); }, 10000));
    // The listing begun under the alert may have read the files before they were deleted, so the
    // grid is checked again once that listing is over.
    EXPECT_FALSE(shownNames().contains(QStringLiteral("VID_0001.MP4")));
    EXPECT_FALSE(shownNames().contains(QStringLiteral("VID_0003.MP4")));
}

TEST_F(AlbumTest, OddThumbnailsShowThePlaceholderAndHostileNamesAreNotSaved)
{
    cam->addSampleFiles(5, 0, 4096);
    using T = SimFileOverride::Thumbnail;
    const T kinds[] = {T::Short, T::WrongMarkers, T::HugeDimensions, T::Endless};
    // Files 0 to 3 each get one kind of bad thumbnail. File 4 keeps a good one and gets the odd
    // name instead, which is why four placeholders are expected from five files.
    for (int i = 0; i < 4; ++i) {
        SimFileOverride o;
        o.thumbnailBody = kinds[i];
        cam->overrideFile(true, i, o);
    }
    SimFileOverride hostile;
    hostile.name = QStringLiteral("../../escape.MP4");
    cam->overrideFile(true, 4, hostile);
    launch();
    openAlbum(5);
    int placeholders = 0;
    for (const QVariantMap& r : controller->m_ThumbViewer->images())
        placeholders += r.value(QStringLiteral("icon")).toString() == QLatin1String("loading.png");
    EXPECT_EQ(placeholders, 4);

    QTemporaryDir parent;
    // Two levels deep on purpose: "../../escape.MP4" from a/b lands in the temporary folder
    // itself, where the check below looks, and is removed with it even if it was written.
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("a/b"));
    ASSERT_TRUE(QDir().mkpath(folder));
    select({QStringLiteral("../../escape.MP4")});
    alerts.pushFolder(folder);
    alerts.pushButton(0);
    controller->BtnSaveToPC->click();
    // Hidden files count too, so a leftover under a dotted name would also be noticed.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(parent.path()).filePath(QStringLiteral("escape.MP4"))));
    // The summary still comes, with 0 for the files saved and 1 for the file that was not.
    EXPECT_EQ(alerts.alerts().constLast().message,
              FormatText(Localized("Album_SaveSummary %@ %@"), QStringList{QStringLiteral("0"), QStringLiteral("1")}));
}
