// The album's and the command line's file operations: paged listing,
// thumbnails beside the gate, and saving files whole or not at all.
#define TM_SIM_ADDRESS "127.0.25.1"
#define TM_SCRIPT_ADDRESS "127.0.25.2"
#define TM_NOBODY_ADDRESS "127.0.25.3"
#include "CommandFixture.h"

#include <CameraFiles.h>
#include <ModalPanel.h>
#include <TestUtil.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

namespace {
// A file that cannot be opened reads the same as an empty one, so comparing with an empty array
// does not prove that a file is missing; the saving tests look at entries() as well.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every entry of a folder, hidden ones and dangling links included.
QStringList entries(const QString& folder)
{
    // QDir treats a broken link as a system entry, so without QDir::System a dangling link would
    // go unnoticed. QDir::Hidden brings in a leftover temporary file whose name starts with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Filler between the start bytes FF D8 and the end bytes FF D9. size must be at least 4: at 2 the
// end marker would overwrite the start marker, and below that the indexes leave the array.
QByteArray jpegLike(qsizetype size)
{
    QByteArray b(size, 'x');
    b[0] = char(0xFF), b[1] = char(0xD8), b[size - 2] = char(0xFF), b[size - 1] = char(0xD9);
    return b;
}

// Raises *flag after ms on this thread's event loop, unless it goes first
// (declare it after the flag).
class RaiseLater {
public:
    // The flag is borrowed and must outlive this object. A negative ms leaves the timer unstarted,
    // so a table can use -1 for "never" and still construct one. The timer fires only while this
    // thread's event loop turns, so the operation under test has to turn it while it waits.
    RaiseLater(std::atomic<bool>* flag, int ms)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [flag] { flag->store(true); });
        if (ms >= 0)
            m_timer.start(ms);
    }

private:
    QTimer m_timer;
};

class CameraFilesTest : public CommandTest {
protected:
    // The free space test swaps the static hook for its own. Putting the real one back here, which
    // happens after a failed assertion too, keeps the replacement from reaching later tests of the
    // same process.
    void TearDown() override
    {
        CameraFiles::freeSpace = s_realFreeSpace;
        CommandTest::TearDown();
    }
    // The camera's bytes of a file, fetched plainly.
    // The camera's own bytes of a file (a command reply is capped at 1 MiB,
    // so not through the client).
    QByteArray cameraBytes(const QString& uri)
    {
        const QByteArray content = sim->contentOf(uri.section(QLatin1Char('/'), -1));
        EXPECT_FALSE(content.isEmpty());
        return content;
    }
    // Takes the start parameter from the query of each request to path. A missing or unreadable
    // one counts as 0, which no expected list contains, since the numbering begins at 1.
    QList<long> listStarts(const QString& path) const
    {
        QList<long> starts;
        for (const SimHttpRequest& rq : sim->requestsTo(path))
            starts.append(QUrlQuery(rq.query).queryItemValue(QStringLiteral("start")).toLong());
        return starts;
    }

    static inline const CameraFiles::FreeSpace s_realFreeSpace = CameraFiles::freeSpace;
};

// pages counts calls of the callback, which can be fewer than the pages asked for: a page that
// adds nothing is requested but not handed over.
struct Collected {
    QList<CameraFileRecord> records;
    int pages = 0;
};
}   // namespace

// ---- listing ----------------------------------------------------------------------------

TEST_F(CameraFilesTest, ListPagesByItsOwnCountWhateverTheSharedCountSays)
{
    // starts holds the expected start parameters. With 14 files and 6 a page the pages bring 6, 6
    // and 2 files, so the requests start at 1, 7 and 13, and nothing is asked after file 14. A
    // perPage of 0 sets no limit, so one request brings all three videos.
    struct Case {
        const char* name;
        bool videos;
        int files;
        int perPage;
        QList<long> starts;
    } cases[] = {
        {"14 videos, 6 a page", true, 14, 6, {1, 7, 13}},
        {"14 videos, 5 a page", true, 14, 5, {1, 6, 11}},
        {"14 photos, 6 a page", false, 14, 6, {1, 7, 13}},
        {"3 videos, whole page", true, 3, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->clearFiles();
        // One file of the other kind: listing it between pages sets the
        // client's shared count to 1.
        sim->addSampleFiles(c.videos ? c.files : 1, c.videos ? 1 : c.files);
        sim->setMaxListEntries(c.perPage);
        sim->clearRequests();
        // The shared count is wrong from the outset: a listing that relied on it would end after
        // the first page, with 6 of the 14 files.
        client->setTotalCount(1);
        Collected got;
        // The callback runs between two page requests and returns true to go on. The listing of
        // the other kind that it makes goes to the other path, so listStarts(path) does not see
        // it, and its results are dropped.
        const CameraFileListing out = CameraFiles::list(*client, c.videos, [&](const QList<CameraFileRecord>& page) {
            got.records += page;
            ++got.pages;
            QStringList n, u, t, d, s, r;
            c.videos ? client->GetPhotoList(n, u, t, d, s, r, 1) : client->GetVideoList(n, u, t, d, s, r, 1);
            return true;
        });
        const QString path = c.videos ? QStringLiteral("/CGI/VideoList") : QStringLiteral("/CGI/PhotoList");
        EXPECT_EQ(listStarts(path), c.starts);
        EXPECT_TRUE(out.any);
        EXPECT_TRUE(out.counted);
        EXPECT_FALSE(out.stopped);
        EXPECT_EQ(out.count, c.files);
        EXPECT_EQ(out.pages, c.starts.size());
        EXPECT_EQ(got.pages, c.starts.size());
        const QList<SimFile> files = c.videos ? sim->videos() : sim->photos();
        ASSERT_EQ(got.records.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            EXPECT_EQ(got.records[i].name, files[i].name);
            EXPECT_EQ(got.records[i].uri, files[i].uri());
            EXPECT_EQ(got.records[i].thumbnail, files[i].thumbnailUri());
            EXPECT_EQ(got.records[i].resolution, files[i].resolution);
        }
    }
}

TEST_F(CameraFilesTest, ListOfAnEmptyCameraOrAFailedCountAsksNoPage)
{
    // counted tells a camera that really has no videos from one whose count could not be read.
    // Both faults are set for a single request, which the one count request uses up, so none is
    // left over for the next case.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool counted;
    } cases[] = {
        {"no files", [] {}, true},
        {"the count refused", [this] { sim->failPath(QStringLiteral("/CGI/TotalFileNumber"), -6, 1); }, false},
        {"the count without a body", [this] { sim->addFault(SimFault::noBody(QStringLiteral("/CGI/Total"), 1)); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->clearFiles();
        // Four photos and no video: the listing of videos must go by the video count, which is 0,
        // and not by whether the camera holds files at all.
        sim->addSampleFiles(0, 4);
        c.setUp();
        sim->clearRequests();
        int calls = 0;
        const CameraFileListing out = CameraFiles::list(*client, true, [&](const QList<CameraFileRecord>&) {
            ++calls;
            return true;
        });
        EXPECT_FALSE(out.any);
        EXPECT_EQ(out.counted, c.counted);
        EXPECT_EQ(out.pages, 0);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(sim->requestCount(QStringLiteral("/CGI/TotalFileNumber")), 1);
        EXPECT_EQ(sim->requestCount(QStringLiteral("/CGI/VideoList")), 0);
    }
}

TEST_F(CameraFilesTest, ListEndsAtAPageThatAddsNothing)
{
    // An empty page: the listing ends there.
    sim->clearFiles();
    sim->addSampleFiles(14, 0);
    // Only the first page request gets the empty reply. Should the listing go on, the next request
    // would succeed, and both calls and the request count would show it.
    sim->addFault(SimFault::noBody(QStringLiteral("/CGI/VideoList"), 1));
    sim->clearRequests();
    int calls = 0;
    CameraFileListing out = CameraFiles::list(*client, true, [&](const QList<CameraFileRecord>&) {
        ++calls;
        return true;
    });
    EXPECT_TRUE(out.any);
    EXPECT_EQ(out.pages, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sim->requestCount(QStringLiteral("/CGI/VideoList")), 1);

    // A camera that counts a million files but answers every page with the
    // same two: the second page adds nothing.
    useScript();
    server->setScript(QStringLiteral("/CGI/TotalFileNumber"),
                      ScriptServer::reply("<R><ErrorCode>0</ErrorCode><TotalVideo>1000000</TotalVideo></R>"));
    server->setScript(QStringLiteral("/CGI/VideoList"),
                      ScriptServer::reply("<VideoList><ErrorCode>0</ErrorCode><Video><Name>A.MP4</Name><URI>/a</URI>"
                                          "</Video><Video><Name>B.MP4</Name><URI>/b</URI></Video></VideoList>"));
    Collected got;
    out = CameraFiles::list(*client, true, [&](const QList<CameraFileRecord>& page) {
        got.records += page;
        return ++got.pages < 5;   // a bound for this test, should the listing not end
    });
    // The first page delivers A and B. The second brings the same two again, adds no record and
    // ends the listing before the callback is called, which makes two pages but one call.
    EXPECT_EQ(got.pages, 1);
    EXPECT_EQ(got.records.size(), 2);
    EXPECT_EQ(out.pages, 2);
    EXPECT_EQ(out.count, 1000000);
    EXPECT_FALSE(out.stopped);

    // onPage says stop: no further page.
    server->clearRequests();
    out = CameraFiles::list(*client, true, [](const QList<CameraFileRecord>&) { return false; });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.pages, 1);
    EXPECT_EQ(server->requestCount(), 2);   // one count, one page
}

// ---- thumbnails -------------------------------------------------------------------------

TEST_F(CameraFilesTest, ThumbnailStaysOnTheCamerasHostWithoutGateOrCookie)
{
    // With a session at hand, the missing Cookie header further down shows that the thumbnail
    // fetch leaves it out, not that there was none to send.
    ASSERT_TRUE(camera->endpoint().session.has_value());
    ASSERT_FALSE(camera->endpoint().session->isEmpty());
    const QByteArray picture = jpegLike(2500);
    server->setDefaultScript(ScriptServer::reply(picture));
    const QString address = QString::fromLatin1(kScriptAddress);
    struct Case {
        QString path;
        QByteArray target;   // as the camera's host receives it
    } cases[] = {
        {"/DCIM/THUMB/A.JPG", "/DCIM/THUMB/A.JPG"},
        {"DCIM/THUMB/A.JPG", "/DCIM/THUMB/A.JPG"},
        {"@h/x", "/@h/x"},
        {"//h/x", "//h/x"},
        {"http://h/x", "/x"},
        {"http://user@h:8080/x?s=1", "/x?s=1"},
        {"https://h/x", "/x"},
        {"/x?y=1", "/x?y=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server->clearRequests();
        const auto got = CameraFiles::fetchThumbnail(address, c.path);
        ASSERT_EQ(server->requestCount(), 1);
        const ScriptServer::Request rq = server->requests().constFirst();
        EXPECT_EQ(rq.method, "GET");
        EXPECT_EQ(rq.target, c.target);
        EXPECT_EQ(rq.header("Host"), address.toLatin1());
        EXPECT_FALSE(rq.hasHeader("Cookie"));
        EXPECT_EQ(got, std::optional<QByteArray>(picture));
    }
    // No address, no request.
    server->clearRequests();
    // The URL names the right host, yet the host is not taken from it: an empty address is enough
    // to end the fetch.
    EXPECT_FALSE(CameraFiles::fetchThumbnail(QString(), QStringLiteral("http://") + address + "/x"));
    EXPECT_EQ(server->requestCount(), 0);
}

TEST_F(CameraFilesTest, ThumbnailIsNoneUnlessASmallWhole2xxReplyCame)
{
    // A status line without the empty line that closes the headers. Adding "\r\n" gives a reply
    // with no Content-Length, whose body HTTP ends at the close of the connection.
    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    // The limit itself is accepted and one byte more is not, with a length header or without. "cut
    // short" announces 5000 bytes and sends 100, so the loss can be seen; "until the close"
    // announces nothing, and its 3000 bytes count as whole.
    struct Case {
        const char* name;
        ScriptServer::Script script;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"404 with a page", ScriptServer::reply(jpegLike(2500), 404), std::nullopt},
        {"500", ScriptServer::reply("oops", 500), std::nullopt},
        {"302", ScriptServer::reply(jpegLike(2500), 302, "Location: /y\r\n"), std::nullopt},
        {"exactly the limit", ScriptServer::reply(jpegLike(CameraFiles::kThumbnailMaxBytes)),
         jpegLike(CameraFiles::kThumbnailMaxBytes)},
        {"one byte over the limit", ScriptServer::reply(jpegLike(CameraFiles::kThumbnailMaxBytes + 1)), std::nullopt},
        {"over the limit without a length",
         {ScriptServer::Step{head + "\r\n" + jpegLike(CameraFiles::kThumbnailMaxBytes + 1), 0, true}},
         std::nullopt},
        {"cut short",
         {ScriptServer::Step{head + "Content-Length: 5000\r\n\r\n" + jpegLike(100), 0, true}},
         std::nullopt},
        {"until the close", {ScriptServer::Step{head + "\r\n" + jpegLike(3000), 0, true}}, jpegLike(3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setDefaultScript(c.script);
        EXPECT_EQ(CameraFiles::fetchThumbnail(QString::fromLatin1(kScriptAddress), QStringLiteral("/t.JPG")),
                  c.expected);
    }
}

TEST_F(CameraFilesTest, ThumbnailEndsAtItsTimeOutEvenWhileBytesTrickle)
{
    sim->clearFiles();
    sim->addSampleFiles(1, 0);
    SimFileOverride endless;
    endless.thumbnailBody = SimFileOverride::Thumbnail::Endless;
    ASSERT_TRUE(sim->overrideFile(true, 0, endless));
    // A bound of this test's own, should the fetch not end by itself.
    std::atomic<bool> safety{false};
    // The constant is in seconds, the timer in milliseconds. The flag would rise 6 s after the
    // time out, later than the 3 s of slack checked below, so it cannot hide a fetch that runs on.
    const RaiseLater safetyLater(&safety, int(CameraFiles::kThumbnailTimeOut * 1000) + 6000);
    QElapsedTimer t;
    t.start();
    const auto got = CameraFiles::fetchThumbnail(QString::fromLatin1(kSimAddress),
                                                 sim->videos().constFirst().thumbnailUri(), &safety);
    EXPECT_FALSE(got.has_value());
    EXPECT_FALSE(safety.load());
    EXPECT_LT(t.elapsed(), qint64(CameraFiles::kThumbnailTimeOut * 1000) + 3000);
}

TEST_F(CameraFilesTest, ThumbnailCancelEndsItWhileTheCameraIsSilent)
{
    sim->clearFiles();
    sim->addSampleFiles(1, 0);
    sim->addFault(SimFault::silent(QStringLiteral("/DCIM/THUMB/")));
    std::atomic<bool> cancel{false};
    // A silent camera sends nothing that could wake the fetch, so the fetch has to notice the flag
    // during the wait itself.
    const RaiseLater cancelLater(&cancel, 150);
    QElapsedTimer t;
    t.start();
    const auto got = CameraFiles::fetchThumbnail(QString::fromLatin1(kSimAddress),
                                                 sim->videos().constFirst().thumbnailUri(), &cancel);
    EXPECT_FALSE(got.has_value());
    EXPECT_TRUE(cancel.load());
    EXPECT_LT(t.elapsed(), 1000);

    // Raised before the fetch: nothing is asked.
    sim->clearRequests();
    // cancel is still true from above, as the fetch does not lower it.
    EXPECT_FALSE(CameraFiles::fetchThumbnail(QString::fromLatin1(kSimAddress),
                                             sim->videos().constFirst().thumbnailUri(), &cancel));
    EXPECT_EQ(sim->requestCount(), 0);
}

TEST(CameraFilesData, ValidIsAtLeast2000BytesFromStartToEndMarker)
{
    auto with = [](qsizetype size, int b0, int b1, int e0, int e1) {
        QByteArray b(size, '\x11');
        if (size >= 2) {
            b[0] = char(b0), b[1] = char(b1);
            b[size - 2] = char(e0), b[size - 1] = char(e1);
        }
        return b;
    };
    // The first two lines fix the lower bound: 2000 bytes are accepted, 1999 are not. The lines
    // about markers keep the size at 2000, so a refusal comes from the marker bytes, while
    // "markers only" has the right markers but just 4 bytes.
    struct Case {
        const char* name;
        QByteArray data;
        bool valid;
    } cases[] = {
        {"2000 bytes", with(2000, 0xFF, 0xD8, 0xFF, 0xD9), true},
        {"1999 bytes", with(1999, 0xFF, 0xD8, 0xFF, 0xD9), false},
        {"large", with(500000, 0xFF, 0xD8, 0xFF, 0xD9), true},
        {"no start marker", with(2000, 0x00, 0xD8, 0xFF, 0xD9), false},
        {"second start byte", with(2000, 0xFF, 0xD9, 0xFF, 0xD9), false},
        {"no end marker", with(2000, 0xFF, 0xD8, 0xFF, 0x00), false},
        {"first end byte", with(2000, 0xFF, 0xD8, 0x00, 0xD9), false},
        {"end marker first", with(2000, 0xFF, 0xD9, 0xFF, 0xD8), false},
        {"empty", QByteArray(), false},
        {"markers only", QByteArray("\xFF\xD8\xFF\xD9", 4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraFiles::isDataValid(c.data), c.valid) << c.name;
}

// ---- saving -----------------------------------------------------------------------------

TEST_F(CameraFilesTest, SaveWritesTheCamerasBytesWithProgressBehindAModalWindow)
{
    QTemporaryDir dir;
    sim->clearFiles();
    // 3 MiB plus 11 bytes, 3145739 in all: the end is not a round block, so a writer that dropped
    // a partial block would fall short.
    const qint64 size = 3 * 1024 * 1024 + 11;
    sim->addVideo(QStringLiteral("BIG.MP4"), size);
    const QString uri = sim->videos().constFirst().uri();
    const QString target = dir.filePath(QStringLiteral("BIG.MP4"));
    writeFile(target, "OLD");

    // The progress window, as the transfer sees it.
    struct Panel final : ModalPanel {
        // Changed by save() through the two overrides; the progress callback reads it to see
        // whether the window is up during the transfer.
        bool shown = false;
        void showModal() override { shown = true; }
        void hideModal() override { shown = false; }
        bool isShown() const override { return shown; }
    } window;
    QList<QPair<qint64, qint64>> calls;
    bool modalWhileWaiting = true;
    const auto result = CameraFiles::save(
        uri, target,
        [&](qint64 received, qint64 total) {
            calls.append({received, total});
            modalWhileWaiting = modalWhileWaiting && window.isShown();
        },
        nullptr, &window);
    EXPECT_EQ(result, CameraFiles::SaveResult::Saved);
    EXPECT_EQ(QCryptographicHash::hash(readFile(target), QCryptographicHash::Sha256),
              QCryptographicHash::hash(cameraBytes(uri), QCryptographicHash::Sha256));
    EXPECT_EQ(QFileInfo(target).size(), size);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("BIG.MP4")});

    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.constLast(), qMakePair(size, size));
    // Starts at 1 because each call is compared with the one before. The received bytes may repeat
    // but not fall, and from the second call on the total has to be the full size.
    for (qsizetype i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
        EXPECT_EQ(calls[i].second, size);
    }
    EXPECT_TRUE(modalWhileWaiting);
    EXPECT_FALSE(window.isShown());
    // The current camera's session goes along, as with its commands.
    EXPECT_EQ(sim->requestsTo(uri).constLast().sessionCookie(), sim->sessionKey());
}

TEST_F(CameraFilesTest, SaveFailuresWriteNothingAndKeepTheOldFile)
{
    QTemporaryDir dir;
    sim->clearFiles();
    sim->addVideo(QStringLiteral("A.MP4"), 2 * 1024 * 1024);
    const QString uri = sim->videos().constFirst().uri();
    const QString target = dir.filePath(QStringLiteral("A.MP4"));
    using R = CameraFiles::SaveResult;
    // In "a length other than the listed size" the reply is whole at 2097152 bytes, but the list
    // said 2097153. In "no length, the connection ends early" nothing in the reply shows the loss;
    // only the listed 2097152 against the 500000 received does.
    struct Case {
        const char* name;
        QString uri;
        std::optional<SimFault> fault;
        int cancelAfterMs;         // -1: never (from a timer)
        qint64 cancelAfterBytes;   // -1: never (from the progress callback)
        R result;
        qint64 listedSize = -1;             // what the list said, if anything
        std::optional<QByteArray> served;   // served instead of the file
    } cases[] = {
        {"cut short", uri, SimFault::cut(100000, QStringLiteral("/DCIM/"), 1), -1, -1, R::Failed, -1, std::nullopt},
        {"not on the camera (404)", QStringLiteral("/DCIM/100MEDIA/NOPE.MP4"), std::nullopt, -1, -1, R::Failed, -1,
         std::nullopt},
        {"stalled, then cancelled", uri, SimFault::stall(100000, QStringLiteral("/DCIM/"), 1), 300, -1, R::Cancelled,
         -1, std::nullopt},
        {"cancelled mid-file", uri, SimFault::trickle(4096, 20, QStringLiteral("/DCIM/"), 1), -1, 64 * 1024,
         R::Cancelled, -1, std::nullopt},
        {"the camera's error document with 200", uri, std::nullopt, -1, -1, R::Failed, -1,
         QByteArray("<File><ErrorCode>-10</ErrorCode></File>")},
        {"a length other than the listed size", uri, std::nullopt, -1, -1, R::Failed, 2 * 1024 * 1024 + 1,
         std::nullopt},
        {"no length, the connection ends early", uri, SimFault::unframed(500000, QStringLiteral("/DCIM/"), 1), -1, -1,
         R::Failed, 2 * 1024 * 1024, std::nullopt},
    };
    for (const Case& c : cases) {
        // An old file has to survive unchanged, and where there was none, none may appear.
        for (const bool old : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (old ? ", old file" : ", no file"));
            QFile::remove(target);
            if (old)
                writeFile(target, "OLD");
            if (c.fault)
                sim->addFault(*c.fault);
            SimFileOverride served;
            // Without a value except for the error document. Setting the override anew in each
            // pass brings the file's own bytes back after that case.
            served.content = c.served;
            ASSERT_TRUE(sim->overrideFile(true, 0, served));
            std::atomic<bool> cancel{false};
            const RaiseLater cancelLater(&cancel, c.cancelAfterMs);
            QElapsedTimer sinceCancel;
            QString error;
            const R result = CameraFiles::save(
                c.uri, target,
                [&](qint64 received, qint64) {
                    // exchange() returns the previous value, so the clock starts at the first
                    // report past the bound and later reports do not restart it. The trickle sends
                    // 4096 bytes every 20 ms, so 64 KiB is reached after 16 portions, about a
                    // third of a second.
                    if (c.cancelAfterBytes >= 0 && received >= c.cancelAfterBytes && !cancel.exchange(true))
                        sinceCancel.start();
                },
                &cancel, nullptr, &error, c.listedSize);
            EXPECT_EQ(result, c.result);
            EXPECT_FALSE(error.isEmpty());
            if (c.served) {
                EXPECT_TRUE(error.contains(QStringLiteral("error -10"))) << error.toStdString();
            }
            EXPECT_EQ(readFile(target), old ? QByteArray("OLD") : QByteArray());
            // Tells a missing file from an empty one, which readFile() cannot, and catches
            // leftovers.
            EXPECT_EQ(entries(dir.path()), old ? QStringList{QStringLiteral("A.MP4")} : QStringList());
            if (c.cancelAfterBytes >= 0) {
                // The whole file would trickle for about ten seconds.
                EXPECT_LT(sinceCancel.elapsed(), 5000);
            }
            sim->clearFaults();
        }
    }
}

TEST_F(CameraFilesTest, SaveWithoutAnySizeIsPlacedButNotCalledConfirmed)
{
    QTemporaryDir dir;
    sim->clearFiles();
    sim->addVideo(QStringLiteral("U.MP4"), 70000);
    const QString uri = sim->videos().constFirst().uri();
    const QString target = dir.filePath(QStringLiteral("U.MP4"));
    // Neither a listed size nor a Content-Length: only the close ends it.
    sim->addFault(SimFault::unframed(70000, QStringLiteral("/DCIM/"), 1));
    QString error;
    // The close may be the end of the file or a lost connection. The file is kept, but the result
    // and the error text say that its size is open.
    EXPECT_EQ(CameraFiles::save(uri, target, {}, nullptr, nullptr, &error), CameraFiles::SaveResult::SavedUnconfirmed);
    EXPECT_EQ(error, QStringLiteral("size not confirmed by the camera"));
    EXPECT_EQ(readFile(target), cameraBytes(uri));
    // With its size listed, the same reply is whole and confirmed.
    sim->addFault(SimFault::unframed(70000, QStringLiteral("/DCIM/"), 1));
    // The listed 70000 equals what arrived before the close, which is enough to confirm the file.
    // This save also replaces the one placed above.
    EXPECT_EQ(CameraFiles::save(uri, target, {}, nullptr, nullptr, nullptr, 70000), CameraFiles::SaveResult::Saved);
}

TEST_F(CameraFilesTest, SaveReplacesALinkAtTheTargetAndNeverWritesThroughIt)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    sim->clearFiles();
    sim->addVideo(QStringLiteral("L.MP4"), 300 * 1024 + 5);
    const QString uri = sim->videos().constFirst().uri();
    const QByteArray content = cameraBytes(uri);
    const QString target = dir.filePath(QStringLiteral("L.MP4"));
    const QString outsideFile = outside.filePath(QStringLiteral("precious"));
    const QString dangling = outside.filePath(QStringLiteral("not-there"));

    const std::function<bool()> writers[] = {
        [&] { return CameraFiles::save(uri, target) == CameraFiles::SaveResult::Saved; },
        [&] { return client->SaveContentTo(uri, target); },
    };
    const char* writerNames[] = {"CameraFiles::save", "SaveContentTo"};
    for (int w = 0; w < 2; ++w) {
        for (const QString& linkTo : {outsideFile, dangling}) {
            SCOPED_TRACE(std::string(writerNames[w]) + (linkTo == dangling ? ", dangling link" : ", link to a file"));
            QFile::remove(target);
            writeFile(outsideFile, "PRECIOUS");
            ASSERT_TRUE(QFile::link(linkTo, target));
            if (linkTo == dangling) {
                // exists() follows links, so this makes sure that nothing is at the far end before
                // the save.
                ASSERT_FALSE(QFileInfo::exists(dangling));
            }
            EXPECT_TRUE(writers[w]());
            // isSymLink() asks about the entry itself and not its destination: the link must have
            // given way to a plain file.
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            EXPECT_EQ(readFile(target), content);
            EXPECT_EQ(readFile(outsideFile), QByteArray("PRECIOUS"));
            EXPECT_FALSE(QFileInfo::exists(dangling));
            EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("L.MP4")});
            // A temporary file must not turn up beside the link's destination either.
            EXPECT_EQ(entries(outside.path()), QStringList{QStringLiteral("precious")});
        }
    }
}

TEST_F(CameraFilesTest, SaveRefusesAReplyLargerThanTheFreeSpace)
{
    QTemporaryDir dir;
    sim->clearFiles();
    const qint64 size = 1024 * 1024;
    sim->addVideo(QStringLiteral("S.MP4"), size);
    const QString uri = sim->videos().constFirst().uri();
    const QString target = dir.filePath(QStringLiteral("S.MP4"));
    // The replacement hook captures nothing, so what it shares with the test must be static. Being
    // static, asked outlives one run of the test and is cleared first.
    static QStringList asked;
    static qint64 free;
    asked.clear();
    CameraFiles::freeSpace = [](const QString& folder) {
        asked.append(folder);
        return free;
    };

    // One byte too little is refused; exactly the size, tried further down, is enough.
    free = size - 1;
    writeFile(target, "OLD");
    EXPECT_EQ(CameraFiles::save(uri, target), CameraFiles::SaveResult::NoSpace);
    EXPECT_EQ(readFile(target), QByteArray("OLD"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("S.MP4")});
    ASSERT_FALSE(asked.isEmpty());
    // The folder asked about is the target's own. Both sides go through canonicalPath() because
    // the temporary folder may itself be reached through a link.
    EXPECT_EQ(QDir(asked.constLast()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_FALSE(client->SaveContentTo(uri, target));
    EXPECT_EQ(readFile(target), QByteArray("OLD"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("S.MP4")});

    free = size;
    EXPECT_EQ(CameraFiles::save(uri, target), CameraFiles::SaveResult::Saved);
    EXPECT_EQ(QFileInfo(target).size(), size);
}
