// File counts, lists, downloads and deletion; settings, clock and cloud.
#define TM_SIM_ADDRESS "127.0.23.1"
// The macros stand before the include of the fixture because the preprocessor only lets a header
// see what was defined above it. Moved below the include, they would have no effect on the code in
// that header.
#define TM_SCRIPT_ADDRESS "127.0.23.2"
#define TM_NOBODY_ADDRESS "127.0.23.3"
#include "CommandFixture.h"

#include <Log.h>
#include <SimCloudDocument.h>
#include <TestUtil.h>

#include <QAbstractSocket>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {
// The output lists of one listing call. They run in parallel: index i in every list describes the
// same file, so they must have equal lengths, with empty text where the camera sent nothing.
struct Lists {
    QStringList names, uris, thumbs, dates, sizes, resolutions;
};
}

TEST_F(CommandTest, ListPagesRunFromStartToStartPlusFiveCappedAtTheTotal)
{
    // Clears the simulator's files first, so the totals below depend on nothing but the 20 videos
    // and 3 photos added here.
    sim->clearFiles();
    sim->addSampleFiles(20, 3);
    Lists l;
    struct Case {
        long start;
        const char* query;
        int entries;
    } cases[] = {{1, "start=1&end=6", 6}, {19, "start=19&end=20", 2}, {15, "start=15&end=20", 6}};
    // The last entry asked for is the smaller of start + 5 and the total. Start 1 gives 6, so six
    // entries; start 19 would give 24, is cut to 20 and leaves two; start 15 gives exactly 20 and
    // again six. The same lists are reused with sizes 6, 2 and 6, so a call that appended to them
    // instead of replacing their content would fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // An ASSERT, like the size check below: after a failed call the lists could be empty, and
        // first() on an empty list is not allowed.
        ASSERT_TRUE(client->GetVideoList(l.names, l.uris, l.thumbs, l.dates, l.sizes, l.resolutions, c.start));
        EXPECT_EQ(sim->requestsTo(QStringLiteral("/CGI/VideoList")).last().query, QLatin1String(c.query));
        EXPECT_EQ(client->getTotalCount(), 20);
        ASSERT_EQ(l.names.size(), c.entries);
        // Start counts from 1 as on the wire, while the simulator's list counts from 0, hence the
        // minus one.
        EXPECT_EQ(l.names.first(), sim->videos().at(c.start - 1).name);
        EXPECT_EQ(l.uris.first(), sim->videos().at(c.start - 1).uri());
        EXPECT_EQ(l.thumbs.first(), sim->videos().at(c.start - 1).thumbnailUri());
        for (const QStringList* other : {&l.uris, &l.thumbs, &l.dates, &l.sizes, &l.resolutions})
            EXPECT_EQ(other->size(), c.entries);
    }
    // Photos follow the same rule: 1 + 5 is cut to the total of 3. getTotalCount() now gives the
    // photo total, so its value belongs to the latest listing and not to videos alone.
    ASSERT_TRUE(client->GetPhotoList(l.names, l.uris, l.thumbs, l.dates, l.sizes, l.resolutions, 1));
    EXPECT_EQ(sim->requestsTo(QStringLiteral("/CGI/PhotoList")).last().query, QStringLiteral("start=1&end=3"));
    EXPECT_EQ(client->getTotalCount(), 3);
    EXPECT_EQ(l.names.size(), 3);

    // No videos: false and no list request; the lists are emptied.
    sim->clearFiles();
    // The log still holds the list requests made above. Without clearing it, the count of zero
    // below could not show that this call sent none.
    sim->clearRequests();
    EXPECT_FALSE(client->GetVideoList(l.names, l.uris, l.thumbs, l.dates, l.sizes, l.resolutions, 1));
    EXPECT_EQ(sim->requestCount(QStringLiteral("/CGI/VideoList")), 0);
    EXPECT_TRUE(l.names.isEmpty());
    EXPECT_TRUE(l.resolutions.isEmpty());
}

TEST_F(CommandTest, ListParserKeepsItsPlaceWhenATagIsMissing)
{
    useScript();
    // The listing call needs this total before it can ask for a page. With 3 videos, start 1 gives
    // the range 1 to 3 that is checked further down.
    server->setScript(
        QStringLiteral("/CGI/TotalFileNumber"),
        ScriptServer::reply("<R><ErrorCode>0</ErrorCode><TotalVideo>3</TotalVideo><TotalPhoto>0</TotalPhoto></R>"));
    // Builds one video element whose values all derive from its name: "a" gives size 1a, thumbnail
    // /t/a, address /u/a and time Ta. A value that slips to a neighbouring entry is therefore
    // visible. A null resolution leaves the whole tag out.
    auto entry = [](const char* n, const char* res) {
        QByteArray e = QByteArray("<Video><Name>") + n + "</Name><Size>1" + n + "</Size>";
        if (res)
            e += QByteArray("<Resolution>") + res + "</Resolution>";
        return e + "<Thumbnail>/t/" + n + "</Thumbnail><URI>/u/" + n + "</URI><Time>T" + n + "</Time></Video>";
    };
    // Entry b has no resolution. A parser that simply searched on for the next such tag would give
    // b the R3 of c and leave c with nothing. Each lookup has to stay within its own video element
    // and add empty text when the tag is absent.
    server->setScript(QStringLiteral("/CGI/VideoList"),
                      ScriptServer::reply("<VideoList><ErrorCode>0</ErrorCode>" + entry("a", "R1") +
                                          entry("b", nullptr) + entry("c", "R3") + "</VideoList>"));
    Lists l;
    ASSERT_TRUE(client->GetVideoList(l.names, l.uris, l.thumbs, l.dates, l.sizes, l.resolutions, 1));
    EXPECT_EQ(l.names, QStringList({"a", "b", "c"}));
    EXPECT_EQ(l.resolutions, QStringList({"R1", "", "R3"}));
    EXPECT_EQ(l.uris, QStringList({"/u/a", "/u/b", "/u/c"}));
    EXPECT_EQ(l.thumbs, QStringList({"/t/a", "/t/b", "/t/c"}));
    EXPECT_EQ(l.dates, QStringList({"Ta", "Tb", "Tc"}));
    EXPECT_EQ(l.sizes, QStringList({"1a", "1b", "1c"}));
    // The last request is the page and the first is the file count, because the total has to be
    // known before the range can be worked out.
    EXPECT_EQ(server->requests().last().target, "/CGI/VideoList?start=1&end=3");
    EXPECT_EQ(server->requests().first().header("Accept"), "*/*");

    // A failed page after a good count: true, empty lists, the count kept.
    server->setScript(QStringLiteral("/CGI/VideoList"),
                      ScriptServer::reply("<VideoList><ErrorCode>-6</ErrorCode></VideoList>"));
    EXPECT_TRUE(client->GetVideoList(l.names, l.uris, l.thumbs, l.dates, l.sizes, l.resolutions, 1));
    EXPECT_TRUE(l.names.isEmpty());
    EXPECT_EQ(client->getTotalCount(), 3);
}

TEST_F(CommandTest, FileCountsSynchronousAndAsynchronous)
{
    sim->clearFiles();
    sim->addSampleFiles(4, 2);
    // Starting at -1 and false makes it visible that the call wrote the results.
    long videos = -1, photos = -1;
    bool changed = false;
    EXPECT_TRUE(client->GetFileNumbers(&videos, &photos, &changed));
    EXPECT_EQ(videos, 4);
    EXPECT_EQ(photos, 2);
    // The camera reports a change once.
    ASSERT_TRUE(client->DeleteFile(sim->videos().first().uri()));
    // A null pointer is accepted for a count the caller does not want. This call also uses up the
    // change mark left by the deletion, so the question after it gets false.
    EXPECT_TRUE(client->GetFileNumbers(&videos, nullptr, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(videos, 3);
    EXPECT_FALSE(client->GetFileChanged());

    bool done = false, failed = false;
    // The callbacks write to locals of this test by reference, so the test has to wait for one of
    // them before it goes on. Waiting for either flag ends the wait at once on failure too,
    // instead of running into the time limit.
    client->GetFileNumbers(
        camera, [&](long v, long p, bool) { videos = v, photos = p, done = true; }, [&] { failed = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return done || failed; }));
    EXPECT_TRUE(done);
    EXPECT_EQ(videos, 3);
    // The asynchronous request has to carry the same session key as the synchronous ones.
    EXPECT_EQ(sim->requests().last().sessionCookie(), sim->sessionKey());

    // The asynchronous call takes its address from the camera object passed in. The client itself
    // still points to the working simulator here, yet the call must end in the failure callback.
    auto gone = std::make_shared<NuvolanCamera>();
    gone->ipAddress = QString::fromLatin1(kNobodyAddress);
    done = failed = false;
    client->GetFileNumbers(
        gone, [&](long, long, bool) { done = true; }, [&] { failed = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return done || failed; }, 5000));
    EXPECT_TRUE(failed);

    useNobody();
    // An arbitrary mark: a failed count must leave the caller's variable as it was, so 77 has to
    // survive.
    videos = 77;
    EXPECT_FALSE(client->GetFileNumbers(&videos, nullptr));
    EXPECT_EQ(videos, 77);
}

TEST_F(CommandTest, DeleteSendsEveryUriAndNeedsTheConfirmingAction)
{
    sim->clearFiles();
    sim->addSampleFiles(3, 0);
    // A copy taken before the deletion, because the simulator's own list shrinks while names and
    // addresses of the deleted files are still needed for the checks.
    const QList<SimFile> files = sim->videos();
    QList<QVariantMap> items;
    // The files are picked in reverse, third then first, so the body check shows that the request
    // follows the order of the caller's list and not the camera's.
    for (int i : {2, 0})
        items.append(QVariantMap{{"name", files[i].name}, {"URI", files[i].uri()}});
    EXPECT_TRUE(client->DeleteFiles(items));
    EXPECT_EQ(QString::fromUtf8(sim->requests().last().body),
              QStringLiteral("<RemoteControl><Action>DELETE</Action><File>%1</File><File>%2</File></RemoteControl>")
                  .arg(files[2].uri(), files[0].uri()));
    ASSERT_EQ(sim->videos().size(), 1);
    EXPECT_EQ(sim->videos().first().name, files[1].name);

    // An empty list is not turned away early: a DELETE request without a File element goes out,
    // and the camera's confirmation makes it a success.
    EXPECT_TRUE(client->DeleteFiles({}));
    EXPECT_EQ(sim->requests().last().body, "<RemoteControl><Action>DELETE</Action></RemoteControl>");

    // An error code from the camera makes the deletion fail and reaches the controller as a single
    // alert with that same code.
    sim->failPath(QStringLiteral("/CGI/RemoteControl"), -6, 1);
    EXPECT_FALSE(client->DeleteFile(files[1].uri()));
    EXPECT_EQ(controller->alertCodes(), QList<long>{-6});

    useScript();
    // Error code 0 alone is not enough. The reply lacks the DELETE action that confirms what was
    // done, so the deletion counts as failed.
    server->setDefaultScript(ScriptServer::reply("<RemoteControl><ErrorCode>0</ErrorCode></RemoteControl>"));
    EXPECT_FALSE(client->DeleteFile(QStringLiteral("/x")));
}

TEST_F(CommandTest, SaveWritesOnlyWholeTransfersAndKeepsTheOldFileOtherwise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    sim->clearFiles();
    // The size is 3,145,739 bytes. The odd 11 bytes at the end mean the file does not end on a
    // block boundary, so a lost last partial block would show in the size and in the content.
    sim->addVideo(QStringLiteral("BIG.MP4"), 3 * 1024 * 1024 + 11);
    const QString uri = sim->videos().first().uri();
    const QString target = dir.filePath(KorvexCameraAccess::localFileName(QStringLiteral("BIG.MP4")));

    ASSERT_TRUE(client->SaveContentTo(uri, target));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const std::optional<QByteArray> content = client->GetContentFromPath(uri);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->size(), 3 * 1024 * 1024 + 11);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two values of three megabytes
    // each, as EXPECT_EQ would.
    EXPECT_TRUE(saved.readAll() == *content);
    // Closed before the target is written again below; on Windows an open handle can keep a file
    // from being replaced.
    saved.close();

    // Puts known old content in place. The ASSERT leaves only this lambda and not the test; the
    // check for "OLD" after the transfer then shows the problem. The file is flushed and closed
    // when f goes out of scope.
    auto writeOld = [&] {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("OLD");
    };
    // Gives empty bytes when the file cannot be opened, so a target that was deleted fails the
    // comparison with "OLD" just as a changed one does.
    auto readTarget = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    struct Case {
        const char* name;
        // Two of the faults strike after 100,000 of the 3,145,739 bytes, when part of the content
        // has already arrived; the third sends nothing at all. None of them may touch the old
        // file.
        SimFault fault;
    } cases[] = {
        {"stall after part of the file", SimFault::stall(100000, QStringLiteral("/DCIM/"), 1)},
        {"connection cut short", SimFault::cut(100000, QStringLiteral("/DCIM/"), 1)},
        {"camera silent", SimFault::silent(QStringLiteral("/DCIM/"), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeOld();
        sim->addFault(c.fault);
        // A short limit, because the stalled and the silent transfer end only when the time runs
        // out.
        client->SetTimeOut(0.5);
        EXPECT_FALSE(client->SaveContentTo(uri, target));
        EXPECT_EQ(readTarget(), "OLD");
        // Lists hidden files too, so a partial or temporary file left behind by the broken
        // transfer would be found. Nothing but the old target may remain.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"BIG.MP4"}));
    }
    // A camera error code is not a file.
    sim->clearFaults();
    useScript();
    server->setDefaultScript(ScriptServer::reply("<R><ErrorCode>-5</ErrorCode></R>"));
    EXPECT_FALSE(client->SaveContentTo(QStringLiteral("/DCIM/x"), target));
    EXPECT_EQ(readTarget(), "OLD");
    // Nor is an error page without a code: only a 2xx reply is saved.
    for (const int status : {404, 500, 302}) {
        SCOPED_TRACE(status);
        server->setDefaultScript(ScriptServer::reply("gone", status));
        EXPECT_FALSE(client->SaveContentTo(QStringLiteral("/DCIM/x"), target));
        EXPECT_EQ(readTarget(), "OLD");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"BIG.MP4"}));
    }
    EXPECT_FALSE(client->SaveContentTo(QStringLiteral("/DCIM/x"), dir.filePath(QStringLiteral("no/such/dir/f"))));
}

TEST(LocalFileName, CannotLeaveTheFolder)
{
    // The camera's name is cut down to its last part, with both kinds of slash as separators:
    // "..\\..\\evil.txt" becomes "evil.txt". If that part is empty, is "." or "..", or holds a
    // zero character, the result is a null string, which callers must treat as a refusal and not
    // as a name.
    struct Case {
        QString camera;
        QString local;   // null: refused
    } cases[] = {
        {"VID_0001.MP4", "VID_0001.MP4"},
        {"/DCIM/100MEDIA/VID_0001.MP4", "VID_0001.MP4"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"../../etc/passwd", "passwd"},
        {"..", QString()},
        {"a/..", QString()},
        {".", QString()},
        {"", QString()},
        {"dir/", QString()},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera.toStdString());
        EXPECT_EQ(KorvexCameraAccess::localFileName(c.camera), c.local);
        // Needed besides the comparison above, since Qt treats a null and an empty string as
        // equal. Only isNull() tells a refusal from an empty name.
        EXPECT_EQ(KorvexCameraAccess::localFileName(c.camera).isNull(), c.local.isNull());
    }
}

TEST_F(CommandTest, VideoResolutionsAndChangedFlag)
{
    // The list starts with an old entry to show that a successful call replaces the content rather
    // than adding to it.
    QStringList list{"stale"};
    EXPECT_TRUE(client->GetVideoResolutions(list));
    EXPECT_FALSE(list.isEmpty());
    EXPECT_FALSE(list.contains(QStringLiteral("stale")));
    EXPECT_EQ(sim->requests().last().path, QStringLiteral("/CameraVideoRList"));
    useNobody();
    EXPECT_FALSE(client->GetVideoResolutions(list));
    // A failed call empties the list, unlike a failed file count, which leaves the caller's
    // variable alone. Callers cannot keep their old list by ignoring the result.
    EXPECT_TRUE(list.isEmpty());
}

// ---- settings -------------------------------------------------------------------------

TEST(SettingsDocument, ItemsInOrderWithLocalTime)
{
    // A QVariantMap sorts by key, which would put PHOTO_MODE before Sound and Time. The expected
    // texts use another order: identity, time, sound, video mode, photo mode. The document must
    // set this order itself and not loop over the map.
    QVariantMap s{{"Sound", "ON"},
                  {"VIDEO_MODE", "VIDEO"},
                  {"PHOTO_MODE", "BURST"},
                  {"Time", QDateTime(QDate(2014, 2, 3), QTime(14, 5), Qt::LocalTime)},
                  {"IDPassword", QVariantMap{{"ID", "QLT-New"}, {"Password", "pass1234"}}}};
    const QString tail = QStringLiteral("<Item><Sound>ON</Sound></Item><Item><VIDEO_MODE>VIDEO</VIDEO_MODE></Item>"
                                        "<Item><PHOTO_MODE>BURST</PHOTO_MODE></Item></CameraSetup>");
    // Month, day, hour and minute are padded to two digits, so 2 is written as 02 and 5 as 05. The
    // time is the local one, without seconds.
    const QString time = QStringLiteral("<Item><Time><Year>2014</Year><Month>02</Month><Day>03</Day><Hour>14</Hour>"
                                        "<Minute>05</Minute></Time></Item>");
    const QString id =
        QStringLiteral("<Item><IDPassword><ID>QLT-New</ID><Password>pass1234</Password></IDPassword></Item>");
    // The map holds both the identity and the time in all four cases, so the two flags alone
    // decide whether these items are written.
    struct Case {
        bool saveID, saveTime;
        QString expected;
    } cases[] = {
        {false, false, "<CameraSetup>" + tail},
        {false, true, "<CameraSetup>" + time + tail},
        {true, false, "<CameraSetup>" + id + tail},
        {true, true, "<CameraSetup>" + id + time + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KorvexCameraAccess::settingsDocument(s, c.saveID, c.saveTime), c.expected);
}

TEST_F(CommandTest, SettingsWriteAndReadThroughTheCamera)
{
    // Created before the first call, so that the lines logged while the password is being sent are
    // captured as well.
    LogCapture log;
    const QDateTime when(QDate(2014, 2, 3), QTime(14, 5), Qt::LocalTime);
    QVariantMap s{{"Sound", "OFF"},
                  {"VIDEO_MODE", "ENDLESS_REC"},
                  {"PHOTO_MODE", "BURST"},
                  {"Time", when},
                  {"IDPassword", QVariantMap{{"ID", "QLT-Renamed"}, {"Password", "newpass99"}}}};
    ASSERT_TRUE(client->SetCameraSettings(s, true, true));
    // The call changes the caller's map: the Wi-Fi name and password are taken out once used.
    // Whoever needs them later has to keep a copy or insert them again, as is done further down.
    EXPECT_FALSE(s.contains(QStringLiteral("IDPassword")));
    EXPECT_EQ(sim->ssid(), QStringLiteral("QLT-Renamed"));
    EXPECT_EQ(sim->password(), QStringLiteral("newpass99"));
    EXPECT_EQ(sim->sound(), QStringLiteral("OFF"));
    // The document sends whole minutes and no seconds, and the camera's clock may run on, so up to
    // 60 seconds of difference are accepted.
    EXPECT_LE(qAbs(sim->clock().secsTo(when)), 60);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("newpass99")));

    // For a read, the keys of the map choose what is asked and their values may be empty. The
    // query lists them in the map's sorted order and in capitals, so Sound becomes SOUND.
    QVariantMap read{{"Time", {}}, {"Sound", {}}, {"VIDEO_MODE", {}}, {"PHOTO_MODE", {}}};
    ASSERT_TRUE(client->GetCameraSettings(read));
    EXPECT_EQ(sim->requests().last().query, QStringLiteral("PHOTO_MODE&SOUND&TIME&VIDEO_MODE"));
    EXPECT_EQ(read.value("Sound").toString(), QStringLiteral("OFF"));
    EXPECT_EQ(read.value("VIDEO_MODE").toString(), QStringLiteral("ENDLESS_REC"));
    EXPECT_EQ(read.value("Time").toDateTime().date(), when.date());
    // Only the hour is compared. The minute could already have moved on from 05 if the camera's
    // clock runs.
    EXPECT_EQ(read.value("Time").toDateTime().time().hour(), 14);

    // An empty map is a valid request: with no keys there is no query string at all.
    QVariantMap nothing;
    ASSERT_TRUE(client->GetCameraSettings(nothing));
    EXPECT_FALSE(sim->requests().last().hasQuery);

    ASSERT_TRUE(client->SetCameraDateTime(QDateTime(QDate(2020, 12, 31), QTime(23, 59), Qt::LocalTime)));
    EXPECT_EQ(client->GetCameraDateTime()->date(), QDate(2020, 12, 31));

    // A failed write still removes the Wi-Fi identity from the dictionary.
    useNobody();
    s.insert(QStringLiteral("IDPassword"), QVariantMap{{"ID", "QLT-X"}, {"Password", "xxxxxxxx"}});
    EXPECT_FALSE(client->SetCameraSettings(s, true, false));
    EXPECT_FALSE(s.contains(QStringLiteral("IDPassword")));
}

TEST_F(CommandTest, ClockReadIsBoundedAndABadTimeAsksAgain)
{
    useScript();
    server->setScript(QStringLiteral("/CGI/CameraSetting"), ScriptServer::reply("<R><ErrorCode>-6</ErrorCode></R>"));
    EXPECT_FALSE(client->GetCameraDateTime().has_value());
    // The same error comes back on each try, so the request count shows that the retries stop at
    // the fixed number of attempts instead of going on for as long as the camera fails.
    EXPECT_EQ(server->requestCount(), KorvexCameraAccess::kDateTimeAttempts);
    EXPECT_EQ(server->requests().first().target, "/CGI/CameraSetting?TIME");

    server->clearRequests();
    // The year 20x4 cannot be read although the error code is 0. That leads to one more request,
    // two in total, and then the call still succeeds: the Time key stays in the map with an
    // invalid value, and the other settings are filled in. Callers must test the time for
    // validity.
    server->setScript(QStringLiteral("/CGI/CameraSetting"),
                      ScriptServer::reply("<R><ErrorCode>0</ErrorCode><Year>20x4</Year><Month>02</Month><Day>03</Day>"
                                          "<Hour>14</Hour><Minute>05</Minute><Sound>ON</Sound></R>"));
    QVariantMap s{{"Time", {}}, {"Sound", {}}, {"PHOTO_MODE", "old"}};
    ASSERT_TRUE(client->GetCameraSettings(s));
    EXPECT_EQ(server->requestCount(), 2);
    EXPECT_TRUE(s.contains(QStringLiteral("Time")));
    EXPECT_FALSE(s.value("Time").isValid());
    EXPECT_EQ(s.value("Sound").toString(), QStringLiteral("ON"));
    EXPECT_EQ(s.value("PHOTO_MODE").toString(), QString());   // missing tag: empty text
}

TEST(ClockReading, OneOrTwoDigitFieldsAndNothingElse)
{
    // clang-format off
    struct Case {
        // The fields are kept as text because their form matters. The year needs exactly four
        // digits, the others one or two plain ASCII digits, and the result must be a real date and
        // time. "+2" and " 2" are listed because Qt's number conversion would accept them; 29
        // February passes for 2016 but not for 2014.
        const char* year; const char* month; const char* day; const char* hour; const char* minute;
        const char* expected;   // nullptr: no time
    } cases[] = {
        {"2014", "02", "03", "09", "05", "2014/02/03 09:05"},
        {"2014", "2", "3", "9", "5", "2014/02/03 09:05"},
        {"2014", "12", "3", "19", "5", "2014/12/03 19:05"},
        {"2014", "1", "1", "0", "0", "2014/01/01 00:00"},
        {"2014", "12", "31", "23", "59", "2014/12/31 23:59"},
        {"2016", "2", "29", "12", "30", "2016/02/29 12:30"},
        {"2014", "2", "29", "12", "30", nullptr},   // no such day
        {"2014", "13", "1", "0", "0", nullptr},
        {"2014", "0", "1", "0", "0", nullptr},
        {"2014", "1", "32", "0", "0", nullptr},
        {"2014", "1", "1", "24", "0", nullptr},
        {"2014", "1", "1", "0", "60", nullptr},
        {"2014", "002", "3", "9", "5", nullptr},
        {"14", "2", "3", "9", "5", nullptr},
        {"20x4", "2", "3", "9", "5", nullptr},
        {"2014", "+2", "3", "9", "5", nullptr},
        {"2014", " 2", "3", "9", "5", nullptr},
        {"2014", "2", "3", "9", "", nullptr},
        {"2014", "2", "3", "9", "5a", nullptr},
        {"2014", "2", "3", "9", "\u0665", nullptr},   // a digit, but not one a camera sends
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3 %4:%5").arg(c.year, c.month, c.day, c.hour, c.minute).toStdString());
        const QString reply = QStringLiteral("<CameraSetting><ErrorCode>0</ErrorCode><Year>%1</Year><Month>%2</Month>"
                                             "<Day>%3</Day><Hour>%4</Hour><Minute>%5</Minute></CameraSetting>")
                                  .arg(c.year, c.month, c.day, c.hour, c.minute);
        const auto when = KorvexCameraAccess::readDateTime(reply);
        EXPECT_EQ(when.has_value(), c.expected != nullptr);
        // Both sides are tested because the line above does not stop the test on a mismatch, and
        // reading an empty optional or a null text would be undefined.
        if (when && c.expected) {
            EXPECT_EQ(when->toString(QStringLiteral("yyyy/MM/dd HH:mm")), QLatin1String(c.expected));
            // The reply carries no time zone, so the fields are taken as local time of this
            // machine.
            EXPECT_EQ(when->timeZone(), QTimeZone::systemTimeZone());
        }
    }
    // A missing field is no time either.
    EXPECT_FALSE(KorvexCameraAccess::readDateTime(
        QStringLiteral("<Year>2014</Year><Month>2</Month><Day>3</Day><Hour>9</Hour></CameraSetting>")));
}

TEST_F(CommandTest, ClockWithoutLeadingZerosIsRead)
{
    // Month, day, hour and minute are all below ten, so each of them is sent as a single digit
    // once padding is off. Starting at second 30 leaves half a minute before a running clock would
    // show 09:06.
    sim->setClock(QDateTime(QDate(2014, 2, 3), QTime(9, 5, 30)));
    sim->setUnpaddedClock(true);
    LogCapture log;
    QVariantMap settings{{"Time", {}}, {"Sound", {}}};
    ASSERT_TRUE(client->GetCameraSettings(settings));
    // The logged reply proves that the simulator really sent the short form. Without this check
    // the test could pass on padded fields.
    EXPECT_TRUE(log.contains(QStringLiteral("<Month>2</Month><Day>3</Day><Hour>9</Hour><Minute>5</Minute>")));
    EXPECT_EQ(sim->requestCount(), 1);   // read from the reply, not asked again
    EXPECT_EQ(settings.value("Time").toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
              QStringLiteral("2014/02/03 09:05"));
    EXPECT_EQ(settings.value("Sound").toString(), QStringLiteral("ON"));

    const auto clock = client->GetCameraDateTime();
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->toString(QStringLiteral("yyyy/MM/dd HH:mm")), QStringLiteral("2014/02/03 09:05"));
    // One more request than before: the separate clock read also succeeded on its first try.
    EXPECT_EQ(sim->requestCount(), 2);
}

TEST_F(CommandTest, FormatAndResetNeedTheirConfirmingAction)
{
    EXPECT_TRUE(client->FormatSD());
    EXPECT_EQ(sim->formatCount(), 1);
    EXPECT_TRUE(client->setDefault());
    useScript();
    // Every request now gets a reply confirming DEFAULT with error code 0. Formatting must refuse
    // it, because it confirms another action than the one sent, while the same reply makes the
    // reset succeed.
    server->setDefaultScript(
        ScriptServer::reply("<RemoteControl><Action>DEFAULT</Action><ErrorCode>0</ErrorCode></RemoteControl>"));
    EXPECT_FALSE(client->FormatSD());
    EXPECT_TRUE(client->setDefault());
    EXPECT_EQ(server->requests().first().body, "<RemoteControl><Action>FORMATSD</Action></RemoteControl>");
}

// ---- cloud ------------------------------------------------------------------------------

TEST(CloudScrambler, ExclusiveOrBothWaysWithTheSumHighByteFirst)
{
    // With this mask the text "AZz" becomes the bytes 1B 00 20, and their sum 3B follows as 00 3B.
    // The letter Z equals the mask and turns into a zero byte, so encoded data must be handled by
    // its length and not as a zero-terminated string.
    const quint8 mask = 0x5A;
    const QByteArray encoded = KorvexCameraAccess::xorEncode(QStringLiteral("AZz"), mask);
    QByteArray body;
    for (char c : {'A', 'Z', 'z'})
        body.append(char(c ^ mask));
    // The sum is taken over the encoded bytes, not over the plain text. The quint8 casts keep
    // bytes from 80 hex upwards from being added as negative numbers where char is signed.
    const quint16 sum = quint8(body[0]) + quint8(body[1]) + quint8(body[2]);
    EXPECT_EQ(encoded, body + char(sum >> 8) + char(sum & 0xFF));
    EXPECT_EQ(encoded, SimCloudDocument::scramble("AZz", mask));   // the camera's side agrees

    // Every byte comes back, also those that share bits with the mask.
    QString all;
    // Starts at 1, because a character 0 marks the end of the text when decoding and could not
    // come back.
    for (int c = 1; c < 128; ++c)
        all.append(QChar(c));
    all += QStringLiteral("é€");
    for (quint8 m : {quint8(0x5A), quint8(0xFF), quint8(0x01)}) {
        const QByteArray e = KorvexCameraAccess::xorEncode(all, m);
        // Sizes are counted in UTF-8 bytes, where the two letters added last take two and three.
        // That makes 127 + 5 = 132 bytes of text and 134 with the two bytes of the sum.
        EXPECT_EQ(e.size(), all.toUtf8().size() + 2);
        EXPECT_EQ(KorvexCameraAccess::xorDecode(e, m), all);
    }
    // A long document: the sum wraps at 65536.
    const QString longText(1000, QLatin1Char('~'));
    const QByteArray le = KorvexCameraAccess::xorEncode(longText, mask);
    // Each '~' is 7E hex and becomes 24 hex, or 36. A thousand of them add up to 36,000, which is
    // 8CA0 hex, so byte 1000 must be 8C and byte 1001 must be A0. The short text above left the
    // high byte at zero.
    const quint32 total = 1000u * quint8('~' ^ mask);
    EXPECT_EQ(quint8(le[1000]), (total >> 8) & 0xFF);
    EXPECT_EQ(quint8(le[1001]), total & 0xFF);

    // Empty text gives no bytes at all, not even a sum. In the other direction, input shorter than
    // the two bytes of the sum decodes to empty text.
    EXPECT_TRUE(KorvexCameraAccess::xorEncode(QString(), mask).isEmpty());
    EXPECT_EQ(KorvexCameraAccess::xorDecode(QByteArray("x"), mask), QString());
    // The text ends at the first zero byte.
    QByteArray withZero;
    // The second byte equals the mask and decodes to zero, so the b behind it is dropped. The two
    // zeros at the end take the place of the sum.
    for (char c : {char('a' ^ mask), char(mask), char('b' ^ mask), char(0), char(0)})
        withZero.append(c);
    EXPECT_EQ(KorvexCameraAccess::xorDecode(withZero, mask), QStringLiteral("a"));
}

TEST(CloudDocument, FieldsDefaultsAndAccessPoints)
{
    // Only user names and passwords are given, to show what is filled in for the rest: NEW and
    // STATUS become 0, ACTIVE becomes 1, and other missing texts give empty elements. APList is
    // written with its status even when the map has no such key.
    QVariantMap cloud{{"Ustream", QVariantMap{{"USERNAME", "u"}, {"PASSWORD", "p"}}},
                      {"Youtube", QVariantMap{{"USERNAME", "yu"}, {"PASSWORD", "yp"}}}};
    EXPECT_EQ(
        KorvexCameraAccess::cloudDocument(cloud),
        QStringLiteral("<CloudSetting><Ustream><NEW>0</NEW><EMAIL></EMAIL><STATUS>0</STATUS><USERNAME>u</USERNAME>"
                       "<PASSWORD>p</PASSWORD><ACCESS_TOKEN></ACCESS_TOKEN><MAC_KEY></MAC_KEY><CREATED_AT>"
                       "</CREATED_AT><CHANNEL_ID></CHANNEL_ID><CHANNEL_NAME></CHANNEL_NAME><ACTIVE>1</ACTIVE>"
                       "</Ustream><Youtube><STATUS>0</STATUS><USERNAME>yu</USERNAME><PASSWORD>yp</PASSWORD>"
                       "</Youtube><APList><STATUS>0</STATUS></APList></CloudSetting>"));
    QVariantList aps;
    for (const char* ssid : {"one", "two", "three"})
        aps.append(QVariantMap{{"SSID", ssid}, {"PASSWORD", "pw"}, {"CIPHER", "WPA2"}, {"CloudACTIVE", "1"}});
    cloud.insert(QStringLiteral("APList"), aps);
    const QString doc = KorvexCameraAccess::cloudDocument(cloud);
    EXPECT_TRUE(doc.contains(
        QStringLiteral("<APList><STATUS>0</STATUS><AP><SSID>one</SSID><PASSWORD>pw</PASSWORD><CIPHER>WPA2</CIPHER>"
                       "<CloudACTIVE>1</CloudACTIVE></AP><AP><SSID>two</SSID>")));
    EXPECT_EQ(doc.count(QStringLiteral("<AP>")), 3);
    // The access points keep the order of the list. Sorted by name, "three" would come before
    // "two".
    EXPECT_LT(doc.indexOf(QStringLiteral("two")), doc.indexOf(QStringLiteral("three")));
}

TEST_F(CommandTest, CloudSettingsRoundTripThroughTheCamera)
{
    LogCapture log;
    // Bytes that share bits with the mask ("Z" is the mask itself).
    const QString secret = QStringLiteral("Zz~_secret{}");
    QVariantList aps{QVariantMap{{"SSID", "HomeZ"}, {"PASSWORD", secret}, {"CIPHER", "WPA2"}, {"CloudACTIVE", "1"}},
                     QVariantMap{{"SSID", "Cafe"}, {"PASSWORD", "zzzz9999"}, {"CIPHER", "NONE"}, {"CloudACTIVE", "0"}}};
    QVariantMap cloud{
        {"Ustream", QVariantMap{{"USERNAME", "zorro"}, {"PASSWORD", secret}, {"EMAIL", "z@z.z"}, {"NEW", "1"}}},
        {"Youtube", QVariantMap{{"USERNAME", "yuZ"}, {"PASSWORD", "yt~pass"}}},
        {"APList", aps}};
    // The camera answers an accepted upload without a body.
    EXPECT_TRUE(client->SetCloudSettings(cloud));
    // The simulator holds the document in plain form, so this comparison covers the whole way:
    // building, encoding, sending and decoding on the camera's side.
    EXPECT_EQ(sim->cloudDocument(), KorvexCameraAccess::cloudDocument(cloud).toUtf8());

    // The keys of the inner maps choose the fields to read. NEW was uploaded but is not listed
    // here, so it is absent from the result below. The access point list needs no template: it
    // starts empty and comes back with both entries.
    QVariantMap back{{"Ustream", QVariantMap{{"USERNAME", ""}, {"PASSWORD", ""}, {"EMAIL", ""}}},
                     {"Youtube", QVariantMap{{"USERNAME", ""}, {"PASSWORD", ""}}},
                     {"APList", QVariantList{}}};
    ASSERT_TRUE(client->GetCloudSettings(back));
    EXPECT_EQ(back.value("Ustream").toMap(),
              (QVariantMap{{"USERNAME", "zorro"}, {"PASSWORD", secret}, {"EMAIL", "z@z.z"}}));
    EXPECT_EQ(back.value("Youtube").toMap(), (QVariantMap{{"USERNAME", "yuZ"}, {"PASSWORD", "yt~pass"}}));
    EXPECT_EQ(back.value("APList").toList(), aps);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("zzzz9999"))) << line.toStdString();
    }

    // A reply without "Ustream" leaves the caller's values; a reply body to an upload is failure.
    useScript();
    // Replies to a cloud read are encoded like the uploads, so the script has to encode its text
    // too; plain XML would not decode to a document.
    server->setDefaultScript(ScriptServer::reply(KorvexCameraAccess::xorEncode(
        QStringLiteral("<CloudSetting><Youtube><USERNAME>n</USERNAME></Youtube></CloudSetting>"))));
    QVariantMap keep{{"Ustream", QVariantMap{{"USERNAME", "mine"}}}, {"Youtube", QVariantMap{{"USERNAME", "x"}}}};
    ASSERT_TRUE(client->GetCloudSettings(keep));
    EXPECT_EQ(keep.value("Ustream").toMap().value("USERNAME").toString(), QStringLiteral("mine"));
    EXPECT_EQ(keep.value("Youtube").toMap().value("USERNAME").toString(), QStringLiteral("n"));
    // An access point without a password does not take the next one's.
    server->setDefaultScript(ScriptServer::reply(KorvexCameraAccess::xorEncode(QStringLiteral(
        "<CloudSetting><APList><STATUS>0</STATUS><AP><SSID>a</SSID><CIPHER>NONE</CIPHER><CloudACTIVE>0</CloudACTIVE></"
        "AP>"
        "<AP><SSID>b</SSID><PASSWORD>pb</PASSWORD><CIPHER>WPA2</CIPHER><CloudACTIVE>1</CloudACTIVE></AP></APList>"
        "</CloudSetting>"))));
    QVariantMap list{{"APList", QVariantList{}}};
    ASSERT_TRUE(client->GetCloudSettings(list));
    EXPECT_EQ(list.value("APList").toList(),
              (QVariantList{QVariantMap{{"SSID", "a"}, {"PASSWORD", ""}, {"CIPHER", "NONE"}, {"CloudACTIVE", "0"}},
                            QVariantMap{{"SSID", "b"}, {"PASSWORD", "pb"}, {"CIPHER", "WPA2"}, {"CloudACTIVE", "1"}}}));
    // A body does not make an upload fail by itself: with error code 0 it confirms the upload just
    // as an empty reply does.
    server->setDefaultScript(ScriptServer::reply("<R><ErrorCode>0</ErrorCode></R>"));
    EXPECT_TRUE(client->SetCloudSettings(cloud));   // confirmed
    EXPECT_EQ(server->requests().last().target, "/CGI/CloudmodeSetup");
    EXPECT_EQ(server->requests().last().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(CommandTest, CloudUploadSucceedsWhenConfirmedOrWhenTheWholeRequestWentOutUnanswered)
{
    useScript();
    const QVariantMap cloud{
        {"Ustream", QVariantMap{{"USERNAME", "u"}, {"PASSWORD", "ustreamPw7"}}},
        {"Youtube", QVariantMap{{"USERNAME", "y"}, {"PASSWORD", "ytPass"}}},
        {"APList", QVariantList{QVariantMap{
                       {"SSID", "Home"}, {"PASSWORD", "apPass99"}, {"CIPHER", "WPA2"}, {"CloudACTIVE", "1"}}}}};
    struct Case {
        const char* what;
        ScriptServer::Script script;
        double timeOut;
        bool expected;
        QList<long> alerts;
    };
    // Once the request has gone out whole, only a bad answer makes the upload fail: a body cut off
    // after 3 of 40 bytes, text that is not HTTP, or an error code. An empty reply, a closed
    // connection or silence counts as success. Of the failures, only the error code raises an
    // alert.
    const Case cases[] = {
        {"empty reply with a length", ScriptServer::reply(""), 3.0, true, {}},
        {"header block, then close", {{"HTTP/1.1 200 OK\r\n\r\n", 0, true}}, 3.0, true, {}},
        {"cut reply", {{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n<R>", 0, true}}, 3.0, false, {}},
        {"garbage reply", {{"HELLO\r\n\r\n", 0, true}}, 3.0, false, {}},
        // A camera that applies its cloud settings may drop the connection
        // instead of answering: the request went out whole.
        {"closed without a reply", {{"", 0, true}}, 3.0, true, {}},
        {"no answer in time", {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1500, true}}, 0.3, true, {}},
        {"a body without an error", ScriptServer::reply("<R><ErrorCode>0</ErrorCode></R>"), 3.0, true, {}},
        {"a body with an error code", ScriptServer::reply("<R><ErrorCode>-6</ErrorCode></R>"), 3.0, false, {-6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests and alerts are cleared for each case, since the checks below expect exactly one
        // request and just this case's alerts.
        server->clearRequests();
        controller->clearAlerts();
        server->setScript(QStringLiteral("/CGI/CloudmodeSetup"), c.script);
        client->SetTimeOut(c.timeOut);
        EXPECT_EQ(client->SetCloudSettings(cloud), c.expected);
        EXPECT_EQ(controller->alertCodes(), c.alerts);
        // The bytes on the wire stay as they were.
        ASSERT_EQ(server->requestCount(), 1);
        EXPECT_EQ(server->requests().last().body,
                  KorvexCameraAccess::xorEncode(KorvexCameraAccess::cloudDocument(cloud)));
        EXPECT_EQ(server->requests().last().header("Content-Type"), "application/x-www-form-urlencoded");
    }

    // Nobody listening: the connection is refused.
    useNobody();
    // Unlike the unanswered cases above, nothing was sent here, so the camera cannot have applied
    // the settings and the result is false.
    EXPECT_FALSE(client->SetCloudSettings(cloud));
}

TEST(CloudSave, TheAnswerFollowsWhatWentOutAndWhatCameBack)
{
    using A = KorvexCameraAccess::CloudSaveAnswer;
    using O = HttpAccess::Outcome;
    // Socket errors are widened to qint64 because the same parameter also carries HttpAccess's own
    // codes, such as the one for a truncated reply.
    const qint64 closed = qint64(QAbstractSocket::RemoteHostClosedError);
    const qint64 refused = qint64(QAbstractSocket::ConnectionRefusedError);
    // The written flag decides how a missing answer is read. The same closed connection gives
    // ClosedUnanswered when the request had gone out and NotSent when it had not, and a timeout
    // splits the same way into SilentAfterWrite and NotSent. Once a complete reply is there, its
    // error code decides.
    const struct {
        const char* what;
        bool written;
        O outcome;
        qint64 error;
        bool started;
        bool complete;
        QByteArray body;
        A answer;
    } cases[] = {
        {"confirmed, empty", true, O::Finished, -1, true, true, "", A::Confirmed},
        {"confirmed, code 0", true, O::Finished, -1, true, true, "<R><ErrorCode>0</ErrorCode></R>", A::Confirmed},
        {"error code", true, O::Finished, -1, true, true, "<R><ErrorCode>-6</ErrorCode></R>", A::ErrorCode},
        {"cut short", true, O::Failed, HttpAccess::ErrorTruncated, true, false, "<R>", A::BadReply},
        {"closed unanswered", true, O::Failed, closed, false, false, "", A::ClosedUnanswered},
        {"silent after the request", true, O::TimedOut, -1, false, false, "", A::SilentAfterWrite},
        {"refused", false, O::Failed, refused, false, false, "", A::NotSent},
        {"closed before the request went out", false, O::Failed, closed, false, false, "", A::NotSent},
        {"time ran out before the request went out", false, O::TimedOut, -1, false, false, "", A::NotSent},
    };
    for (const auto& c : cases) {
        // The judgement depends on its arguments alone, so these combinations can be checked
        // without a server, including ones that are hard to time on a real connection.
        const A answer =
            KorvexCameraAccess::judgeCloudSave(c.written, c.outcome, c.error, c.started, c.complete, c.body);
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

TEST_F(CommandTest, SavesLogNoPasswordEvenWhenTheCameraRepeatsIt)
{
    useScript();
    LogCapture log;
    // The reply repeats the password twice, once in its element and once in free text. Hiding the
    // content of password elements would miss the second, so the value itself has to be removed
    // from the log as well.
    server->setScript(QStringLiteral("/CGI/CameraSetup"),
                      ScriptServer::reply("<R><ErrorCode>0</ErrorCode><Echo><CameraSetup><Item><IDPassword><ID>QLT-N"
                                          "</ID><Password>wifiPw123</Password></IDPassword></Item></CameraSetup>"
                                          "</Echo><Note>set wifiPw123</Note></R>"));
    QVariantMap s{{"Sound", "ON"},
                  {"VIDEO_MODE", "VIDEO"},
                  {"PHOTO_MODE", "PHOTO"},
                  {"IDPassword", QVariantMap{{"ID", "QLT-N"}, {"Password", "wifiPw123"}}}};
    ASSERT_TRUE(client->SetCameraSettings(s, true, false));
    // Proves that the reply was logged at all. Otherwise the search for passwords below could pass
    // because the line is missing.
    EXPECT_TRUE(log.contains("SetCameraSettings retstr"));

    // A settings read that carries a password element.
    server->setScript(QStringLiteral("/CGI/CameraSetting"),
                      ScriptServer::reply("<R><ErrorCode>0</ErrorCode><Sound>ON</Sound><Password>readPw456</Password>"
                                          "</R>"));
    // The caller's map holds no password here, so the client cannot know the value beforehand and
    // has to recognise it by its element.
    QVariantMap read{{"Sound", {}}};
    ASSERT_TRUE(client->GetCameraSettings(read));

    server->setScript(QStringLiteral("/CGI/CloudmodeSetup"), ScriptServer::reply(""));
    ASSERT_TRUE(client->SetCloudSettings({{"Ustream", QVariantMap{{"USERNAME", "u"}, {"PASSWORD", "cloudPw789"}}}}));
    // The loop below would pass without checking anything if no line had been captured.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines())
        for (const char* secret : {"wifiPw123", "readPw456", "cloudPw789"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
}
