/*
 * Checks the simulated camera's HTTP interface by comparing what a client receives with the state
 * of the camera object. Raw sockets are used where exact bytes or the end of the connection
 * matter, and QNetworkAccessManager where a normal client's view is wanted. Commands such as
 * status, settings and file lists need the session key from a login, and a later login or a logout
 * makes that key useless, so a test logs in first and passes the key along. Many replies carry
 * their result in an ErrorCode element, with 0 for success, apart from the HTTP status.
 */
#include "RawHttp.h"
#include "SimCloudDocument.h"
#include "SimHttpServer.h"
#include "SimWorld.h"
#include "TestUtil.h"
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

namespace {
const QString kAddr = QStringLiteral("127.0.30.1");

SimWorld::Options noStream()
{
    SimWorld::Options o;
    o.withStream = false;
    return o;
}

class SimHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The third argument is the MAC, given here in lower case; Finder reports it in upper
        // case.
        camera = world.addCamera(QStringLiteral("QLT-Beach"), QStringLiteral("beach2014"), QStringLiteral("3a7f0c21"));
        ASSERT_TRUE(world.serve(kAddr, camera));
    }
    // Each call opens a new session and thereby ends the one before, so a test has to go on with
    // the latest key.
    QString login() { return RawHttp::login(kAddr, QStringLiteral("beach2014")); }

    SimWorld world{noStream()};
    SimCamera* camera = nullptr;
};
}

TEST_F(SimHttpTest, FinderReplyIsPositionalMacThenSsid)
{
    const RawReply r = RawHttp::get(kAddr, QStringLiteral("/CGI/Finder"));
    ASSERT_EQ(r.status, 200);
    // 12 bytes stand before the name, so 13 means a name of at least one character and keeps the
    // cuts below inside the body.
    ASSERT_GE(r.body.size(), 13);
    // Fields are found by position: bytes 4 to 11 hold the MAC, and from byte 12 the name runs to
    // the end of the body without a terminator.
    EXPECT_EQ(r.body.mid(4, 8), "3A7F0C21");
    EXPECT_EQ(r.body.mid(12), "QLT-Beach");
    EXPECT_EQ(r.contentLength(), r.body.size());
    EXPECT_TRUE(r.closedByPeer);
}

TEST_F(SimHttpTest, LoginPutsAFreshSessionKeyInTheServerHeader)
{
    const RawReply r = RawHttp::post(kAddr, QStringLiteral("/CGI/CameraLogin?Device=Mobile&Stream=RTP_H264_WQVGA"),
                                     "password=beach2014");
    EXPECT_TRUE(r.body.contains("<Login>Login OK</Login>"));
    EXPECT_EQ(RawHttp::tag(r.body, "CameraID"), "QLT-Beach");
    const QByteArray server = r.header("Server");
    ASSERT_LE(server.size(), 255);
    const qsizetype at = server.indexOf("Set-Cookie:");
    ASSERT_GE(at, 0);
    // Pins the offset that RawHttp::login() relies on: 11 characters for "Set-Cookie:" and 9 for "
    // Session=" put the key at 20.
    EXPECT_EQ(server.mid(at + 11, 9), " Session=");
    const QString key = QString::fromLatin1(server.mid(at + 20));
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(key, camera->sessionKey());

    // A second login replaces the key even though the password is the same.
    const QString second = login();
    EXPECT_NE(second, key);
    // Only the latest key opens commands.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "ErrorCode"), "-2");
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", second).body, "ErrorCode"), "0");
}

// A wrong password gives -1, and a request with no session or an ended one gives -2. A refused
// login must not hand out a cookie either.
TEST_F(SimHttpTest, WrongPasswordAndMissingSessionGiveErrorCodes)
{
    const RawReply bad =
        RawHttp::post(kAddr, QStringLiteral("/CGI/CameraLogin?Device=Mobile&Stream=RTP_H264_WQVGA"), "password=nope");
    EXPECT_EQ(RawHttp::tag(bad.body, "ErrorCode"), "-1");
    EXPECT_FALSE(bad.body.contains("Login OK"));
    EXPECT_FALSE(bad.header("Server").contains("Set-Cookie"));

    // Before any login, even an empty cookie is refused.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/TotalFileNumber", QStringLiteral("")).body, "ErrorCode"), "-2");
    const QString key = login();
    // The camera has an open session at this point, but the request carries no cookie; coming from
    // the same address is not enough.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/TotalFileNumber").body, "ErrorCode"), "-2");
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/TotalFileNumber", key).body, "ErrorCode"), "0");

    // Logout ends the session.
    RawHttp::post(kAddr, "/CGI/RemoteControl", "<RemoteControl><Action>LOGOUT</Action></RemoteControl>", key);
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/TotalFileNumber", key).body, "ErrorCode"), "-2");
}

// Without a query the reply holds the full status; a query that names a field gets that field and
// leaves the others out.
TEST_F(SimHttpTest, StatusQueryNarrowsTheReply)
{
    camera->setBattery(42);
    const QString key = login();
    const QByteArray full = RawHttp::get(kAddr, "/CGI/CameraStatus", key).body;
    EXPECT_EQ(RawHttp::tag(full, "Battery"), "42");
    EXPECT_EQ(RawHttp::tag(full, "DigitalZoom"), "1.0");
    EXPECT_EQ(RawHttp::tag(full, "DZoomEnable"), "1");

    const QByteArray format = RawHttp::get(kAddr, "/CGI/CameraStatus?FormatStatus", key).body;
    EXPECT_EQ(RawHttp::tag(format, "FormatStatus"), "0");
    // A null result is how tag() reports that the element is not in the reply at all.
    EXPECT_TRUE(RawHttp::tag(format, "DigitalZoom").isNull());
    EXPECT_TRUE(RawHttp::tag(format, "Battery").isNull());
}

// Both ends of a range count and numbering begins at 1, so start=13&end=14 gives two names. An end
// beyond the last file is clipped to it, and a start beyond it gives an empty list that still has
// ErrorCode 0.
TEST_F(SimHttpTest, ListPagesAreInclusiveRangesFromOne)
{
    // 14 files make two pages of six and a last one of two, which gives the cases a partly filled
    // page to ask for.
    camera->addSampleFiles(14, 0, 1000);
    const QString key = login();
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/TotalFileNumber", key).body, "TotalVideo"), "14");

    struct Case {
        const char* query;
        // 0 sets no limit; 5 makes the camera return fewer entries than the range asks for, so
        // that start=1&end=6 ends at VID_0005.MP4.
        int maxEntries;
        QStringList names;
    };
    const QList<Case> cases = {
        {"start=1&end=6",
         0,
         {"VID_0001.MP4", "VID_0002.MP4", "VID_0003.MP4", "VID_0004.MP4", "VID_0005.MP4", "VID_0006.MP4"}},
        {"start=13&end=14", 0, {"VID_0013.MP4", "VID_0014.MP4"}},
        {"start=13&end=18", 0, {"VID_0013.MP4", "VID_0014.MP4"}},
        {"start=15&end=20", 0, {}},
        {"start=1&end=6", 5, {"VID_0001.MP4", "VID_0002.MP4", "VID_0003.MP4", "VID_0004.MP4", "VID_0005.MP4"}},
    };
    for (const Case& c : cases) {
        camera->setMaxListEntries(c.maxEntries);
        const QByteArray body = RawHttp::get(kAddr, QStringLiteral("/CGI/VideoList?") + c.query, key).body;
        EXPECT_EQ(RawHttp::tag(body, "ErrorCode"), "0") << c.query;
        QStringList names;
        qsizetype pos = 0;
        // Entries keep the order the client's reader expects.
        for (qsizetype at; (at = body.indexOf("<Name>", pos)) >= 0; pos = at + 1) {
            // Cuts one entry out, from its <Name> to the next </Time>, so the order checks below
            // cannot pick up a tag of the entry that follows.
            const QByteArray entry = body.mid(at, body.indexOf("</Time>", at) - at);
            EXPECT_LT(entry.indexOf("<Size>"), entry.indexOf("<Resolution>"));
            EXPECT_LT(entry.indexOf("<Resolution>"), entry.indexOf("<Thumbnail>"));
            EXPECT_LT(entry.indexOf("<Thumbnail>"), entry.indexOf("<URI>"));
            names.append(QString::fromUtf8(RawHttp::tag(body.mid(at), "Name")));
        }
        EXPECT_EQ(names, c.names) << c.query << " max " << c.maxEntries;
    }
    // File numbers begin at 1, so a start of 0 is refused and not taken as the first file.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/VideoList?start=0&end=5", key).body, "ErrorCode"), "-6");
}

// Fetches the thumbnail without any login, then asks for a file that does not exist, which is
// answered by the HTTP status and not by an ErrorCode.
TEST_F(SimHttpTest, ThumbnailIsARealJpegWithoutSession)
{
    camera->addSampleFiles(0, 1);
    const SimFile photo = camera->photos().constFirst();
    const RawReply r = RawHttp::get(kAddr, photo.thumbnailUri());
    ASSERT_EQ(r.status, 200);
    EXPECT_GE(r.body.size(), 2000);
    // A JPEG begins with FF D8 and ends with FF D9, so the two checks together show that the
    // picture arrived whole.
    EXPECT_TRUE(r.body.startsWith("\xFF\xD8"));
    EXPECT_TRUE(r.body.endsWith("\xFF\xD9"));
    EXPECT_FALSE(QImage::fromData(r.body, "JPG").isNull());
    EXPECT_EQ(RawHttp::get(kAddr, "/DCIM/100MEDIA/NOPE.MP4").status, 404);
}

TEST_F(SimHttpTest, DownloadCarriesContentLengthAndRepeatableBytes)
{
    // The extra 17 bytes keep the size from being a multiple of a round block size, so the short
    // rest at the end has to be sent correctly too.
    camera->addVideo({}, 3 * 1024 * 1024 + 17);
    const QString uri = camera->videos().constFirst().uri();
    QNetworkAccessManager nam;
    auto fetch = [&] {
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://") + kAddr + uri)));
        // EXPECT is used in here because ASSERT needs a function that returns void, and this
        // lambda returns the body.
        EXPECT_TRUE(testutil::waitUntil([&] { return reply->isFinished(); }, 10000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 3 * 1024 * 1024 + 17);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    };
    const QByteArray first = fetch();
    EXPECT_EQ(first.size(), 3 * 1024 * 1024 + 17);
    // Compares two downloads of one file byte for byte, so the content must not depend on the time
    // or on the request.
    EXPECT_EQ(fetch(), first);
}

TEST_F(SimHttpTest, HugeFileIsStreamedNotBuiltInMemory)
{
    constexpr qint64 kGiB = 1024LL * 1024 * 1024;
    camera->addVideo({}, kGiB);
    // The read stops once 2 MiB have arrived, and exchange() then drops its socket while most of
    // the file is still unsent. The test thus sees the full length announced without taking in a
    // gigabyte.
    const RawReply r = RawHttp::exchange(
        kAddr, "GET " + camera->videos().constFirst().uri().toUtf8() + " HTTP/1.1\r\n\r\n", 3000, 2 * 1024 * 1024);
    EXPECT_EQ(r.contentLength(), kGiB);
    // The byte limit counts the head as well, so the body is asked for no more than 1 MiB.
    EXPECT_GE(r.body.size(), 1024 * 1024);
}

// Takes one camera through a recording, the file counters, zooming, a delete and a format. The
// steps build on one another: the video recorded first is the one counted and later deleted.
TEST_F(SimHttpTest, RemoteActionsMoveState)
{
    const QString key = login();
    auto action = [&](const char* name) {
        return RawHttp::post(kAddr, "/CGI/RemoteControl",
                             QByteArray("<RemoteControl><Action>") + name + "</Action></RemoteControl>", key)
            .body;
    };
    EXPECT_EQ(RawHttp::tag(action("VIDEO_START"), "ErrorCode"), "0");
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "Recording"), "1");
    EXPECT_EQ(RawHttp::tag(action("PHOTO"), "ErrorCode"), "-4");   // busy while recording
    EXPECT_EQ(RawHttp::tag(action("VIDEO_STOP"), "ErrorCode"), "0");
    EXPECT_EQ(camera->videos().size(), 1);

    const QByteArray counts = RawHttp::get(kAddr, "/CGI/TotalFileNumber", key).body;
    EXPECT_EQ(RawHttp::tag(counts, "TotalVideo"), "1");
    EXPECT_EQ(RawHttp::tag(counts, "FileChanged"), "1");
    // Reading the counters clears FileChanged: it was 1 in the first reply after the recording and
    // is 0 in the next, while the totals stay.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/TotalFileNumber", key).body, "FileChanged"), "0");

    action("ZOOM_IN");
    action("ZOOM_IN");
    // Two steps lead from 1.0 to 2.0.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus?DigitalZoom", key).body, "DigitalZoom"), "2.0");
    camera->setDZoomEnable(false);
    // -4 means that the camera cannot do the action in its present state, as with PHOTO during a
    // recording; -6 is for an action name it does not know.
    EXPECT_EQ(RawHttp::tag(action("ZOOM_IN"), "ErrorCode"), "-4");
    EXPECT_EQ(RawHttp::tag(action("WARP_DRIVE"), "ErrorCode"), "-6");

    const QString uri = camera->videos().constFirst().uri();
    const QByteArray del =
        RawHttp::post(kAddr, "/CGI/RemoteControl",
                      "<RemoteControl><Action>DELETE</Action><File>" + uri.toUtf8() + "</File></RemoteControl>", key)
            .body;
    // The reply repeats the action in its Action element; contains() leaves room for other text
    // around the name.
    EXPECT_TRUE(RawHttp::tag(del, "Action").contains("DELETE"));
    EXPECT_TRUE(camera->videos().isEmpty());
    EXPECT_TRUE(RawHttp::tag(action("FORMATSD"), "Action").contains("FORMATSD"));
    EXPECT_EQ(camera->formatCount(), 1);
}

// Writes several settings in one document, reads them back by name, offers a document with a bad
// value, renames the camera and resets it. The camera is the same throughout, so the HIGH_SPEED
// mode from the first document is what the refused one must leave in place.
TEST_F(SimHttpTest, SettingsRoundTripAndRejectBadValues)
{
    const QString key = login();
    const QByteArray doc = "<CameraSetup><Item><Time><Year>2014</Year><Month>02</Month><Day>03</Day><Hour>14</Hour>"
                           "<Minute>05</Minute></Time></Item><Item><Sound>OFF</Sound></Item><Item><VIDEO_MODE>"
                           "HIGH_SPEED</VIDEO_MODE></Item><Item><PHOTO_MODE>BURST</PHOTO_MODE></Item></CameraSetup>";
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/CameraSetup", doc, key).body, "ErrorCode"), "0");
    const QByteArray read = RawHttp::get(kAddr, "/CGI/CameraSetting?TIME&SOUND&VIDEO_MODE&PHOTO_MODE", key).body;
    EXPECT_EQ(RawHttp::tag(read, "Sound"), "OFF");
    EXPECT_EQ(RawHttp::tag(read, "VIDEO_MODE"), "HIGH_SPEED");
    EXPECT_EQ(RawHttp::tag(read, "PHOTO_MODE"), "BURST");
    // Joins 2014, 02 and 03, so a month or day without its leading zero would show.
    EXPECT_EQ(RawHttp::tag(read, "Year") + RawHttp::tag(read, "Month") + RawHttp::tag(read, "Day"), "20140203");
    EXPECT_EQ(RawHttp::tag(read, "Hour"), "14");
    // High-speed video has no digital zoom.
    EXPECT_EQ(RawHttp::tag(RawHttp::get(kAddr, "/CGI/CameraStatus", key).body, "DZoomEnable"), "0");
    const QByteArray onlySound = RawHttp::get(kAddr, "/CGI/CameraSetting?SOUND", key).body;
    // A setting that the query does not name is left out of the reply.
    EXPECT_TRUE(RawHttp::tag(onlySound, "VIDEO_MODE").isNull());

    // LOUD is the invalid value. The valid VIDEO_MODE after it would switch the camera to VIDEO if
    // the bad item were skipped and the rest applied.
    const QByteArray bad = "<CameraSetup><Item><Sound>LOUD</Sound></Item><Item><VIDEO_MODE>VIDEO</VIDEO_MODE></Item>"
                           "</CameraSetup>";
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/CameraSetup", bad, key).body, "ErrorCode"), "-6");
    EXPECT_EQ(camera->videoMode(), "HIGH_SPEED");   // nothing of a refused document applies

    const QByteArray id = "<CameraSetup><Item><IDPassword><ID>QLT-Surf</ID><Password>surfsup99</Password>"
                          "</IDPassword></Item></CameraSetup>";
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/CameraSetup", id, key).body, "ErrorCode"), "0");
    EXPECT_EQ(camera->ssid(), "QLT-Surf");
    // The new name shows in Finder at once, and the session key stays good for the reset that
    // follows.
    EXPECT_EQ(RawHttp::get(kAddr, "/CGI/Finder").body.mid(12), "QLT-Surf");

    // Factory reset: the camera ID as name, the MAC-derived password.
    RawHttp::post(kAddr, "/CGI/RemoteControl", "<RemoteControl><Action>DEFAULT</Action></RemoteControl>", key);
    EXPECT_EQ(camera->ssid(), "QLT-Beach");
    EXPECT_EQ(camera->password(), "30750221");
}

// Reads one clock in both forms. 3 February, 09:05 differs in four fields, while 23 November,
// 19:45 has two digits in each of them and must look the same in either form.
TEST_F(SimHttpTest, ClockFieldsLoseTheirLeadingZerosWhenAsked)
{
    const QString key = login();
    camera->setClock(QDateTime(QDate(2014, 2, 3), QTime(9, 5, 30)));
    auto clock = [&] {
        const QByteArray read = RawHttp::get(kAddr, "/CGI/CameraSetting?TIME", key).body;
        return RawHttp::tag(read, "Year") + '/' + RawHttp::tag(read, "Month") + '/' + RawHttp::tag(read, "Day") + ' ' +
               RawHttp::tag(read, "Hour") + ':' + RawHttp::tag(read, "Minute");
    };
    EXPECT_EQ(clock(), "2014/02/03 09:05");
    camera->setUnpaddedClock(true);
    EXPECT_EQ(clock(), "2014/2/3 9:5");
    camera->setClock(QDateTime(QDate(2014, 11, 23), QTime(19, 45, 30)));
    EXPECT_EQ(clock(), "2014/11/23 19:45");
}

TEST_F(SimHttpTest, ASetClockStartsItsSecondsAtZeroAndAnOffsetRunsOn)
{
    const QString key = login();
    camera->setClockOffsetMs(-41000);
    // An offset of -41000 puts the camera 41 seconds behind, so msecsTo() from its clock to the
    // present gives about 41000. The 200 ms allow for the time between the two readings.
    EXPECT_LT(std::llabs(camera->clock().msecsTo(QDateTime::currentDateTime()) - 41000), 200);
    // An hour ahead, so the hour read back has to come from the setting and not from a clock that
    // simply ran on.
    const QDateTime minute = QDateTime::currentDateTime().addSecs(3600);
    const QByteArray body = "<CameraSetup><Item><Time><Year>" + minute.toString("yyyy").toUtf8() + "</Year><Month>" +
                            minute.toString("MM").toUtf8() + "</Month><Day>" + minute.toString("dd").toUtf8() +
                            "</Day><Hour>" + minute.toString("HH").toUtf8() + "</Hour><Minute>" +
                            minute.toString("mm").toUtf8() + "</Minute></Time></Item></CameraSetup>";
    ASSERT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/CameraSetup", body, key).body, "ErrorCode"), "0");
    // hh:mm:00 at the moment the setting arrived, to the millisecond.
    const QTime now = camera->clock().time();
    EXPECT_EQ(now.hour(), minute.time().hour());
    EXPECT_EQ(now.minute(), minute.time().minute());
    // The setting carries no seconds, so the whole time since the minute is the delay of the
    // exchange: 0 seconds and 150 ms give 150, within the limit.
    EXPECT_LT(now.second() * 1000 + now.msec(), 200);

    // A faulty clock keeps its seconds through a setting.
    camera->setClockOffsetMs(20500);
    camera->setClockKeepsSeconds(true);
    // The position within the minute in milliseconds, to be compared with the position after the
    // setting.
    const int before = camera->clock().time().msecsSinceStartOfDay() % 60000;
    ASSERT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/CameraSetup", body, key).body, "ErrorCode"), "0");
    const QTime after = camera->clock().time();
    // Adding 60000 before the remainder handles a minute that turned over in between: 59900 before
    // and 100 after give (100 - 59900 + 60000) % 60000 = 200 and not a negative number.
    EXPECT_LT((after.msecsSinceStartOfDay() % 60000 - before + 60000) % 60000, 500);
    EXPECT_EQ(after.hour(), minute.time().hour());
}

// Reads the default document, checks the scrambled form on a two-letter example, uploads a new
// document and then a damaged one.
TEST_F(SimHttpTest, CloudDocumentTravelsScrambledBothWays)
{
    const QString key = login();
    const RawReply read = RawHttp::get(kAddr, "/CGI/CloudmodeInfo", key);
    const QByteArray plain = SimCloudDocument::defaultDocument();
    // The two additional bytes are the checksum at the end.
    ASSERT_EQ(read.body.size(), plain.size() + 2);
    bool sumOk = false;
    EXPECT_EQ(SimCloudDocument::unscramble(read.body, SimCloudDocument::kDefaultMask, &sumOk), plain);
    EXPECT_TRUE(sumOk);
    // Byte-exact form: XOR with the mask, then the sum high byte first.
    const QByteArray ab = SimCloudDocument::scramble("AB", 0x5A);
    // 0x41 ^ 0x5A is 0x1B and 0x42 ^ 0x5A is 0x18. The sum is taken over the masked bytes, 0x1B +
    // 0x18 = 0x33, and is written as 00 33. The explicit length 4 keeps the zero byte, at which a
    // plain C string would end.
    EXPECT_EQ(ab, QByteArray("\x1B\x18\x00\x33", 4));

    const QByteArray doc = "<CloudSetting><Ustream><NEW>1</NEW><USERNAME>me</USERNAME></Ustream><APList><STATUS>0"
                           "</STATUS><AP><SSID>Home</SSID></AP></APList></CloudSetting>";
    const RawReply written = RawHttp::post(kAddr, "/CGI/CloudmodeSetup", SimCloudDocument::scramble(doc), key);
    EXPECT_EQ(written.status, 200);
    EXPECT_EQ(written.contentLength(), 0);   // accepted uploads have no reply body
    EXPECT_TRUE(written.body.isEmpty());
    EXPECT_EQ(camera->cloudDocument(), doc);

    QByteArray damaged = SimCloudDocument::scramble("<CloudSetting></CloudSetting>");
    // Flips the lowest bit of the last byte, which belongs to the checksum; the text itself is
    // intact, so the refusal rests on the sum alone.
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 1);
    EXPECT_EQ(RawHttp::tag(RawHttp::post(kAddr, "/CGI/CloudmodeSetup", damaged, key).body, "ErrorCode"), "-6");
    // A refused upload leaves the document stored before it in place.
    EXPECT_EQ(camera->cloudDocument(), doc);
}

TEST_F(SimHttpTest, PreviewIsAJpegThatChanges)
{
    const RawReply a = RawHttp::get(kAddr, "/mjpeg/amba.jpg");
    const RawReply b = RawHttp::get(kAddr, "/mjpeg/amba.jpg");
    const QImage image = QImage::fromData(a.body, "JPG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(432, 240));
    // Two requests in a row must differ in their bytes, so the preview cannot be one constant
    // picture.
    EXPECT_NE(a.body, b.body);
}

TEST_F(SimHttpTest, RequestLogKeepsWhatWasSent)
{
    const QString key = login();
    // The login is logged too; clearing after it leaves just the two requests below.
    camera->clearRequests();
    RawHttp::post(kAddr, "/CGI/RemoteControl", "<RemoteControl><Action>PHOTO</Action></RemoteControl>", key);
    RawHttp::get(kAddr, "/CGI/VideoList?start=1&end=6", key);
    const QList<SimHttpRequest> log = camera->requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/CGI/RemoteControl");
    EXPECT_EQ(log[0].body, "<RemoteControl><Action>PHOTO</Action></RemoteControl>");
    EXPECT_EQ(log[0].sessionCookie(), key);
    // Asked for in lower case although post() sends "Content-Type", so the lookup must ignore
    // case.
    EXPECT_EQ(log[0].header("content-type"), "application/x-www-form-urlencoded");
    // Path and query are stored apart, which lets requestCount() match the path whatever range was
    // asked for.
    EXPECT_EQ(log[1].query, "start=1&end=6");
    EXPECT_EQ(log[1].localAddress, kAddr);
    EXPECT_EQ(camera->requestCount("/CGI/VideoList"), 1);
}

TEST_F(SimHttpTest, MalformedRequestsGetHttpErrors)
{
    struct Case {
        QByteArray request;
        int status;
    };
    // 400 answers a broken request line, header or length, 413 a body that is too large and 431 a
    // header that is too long. The 413 case sends no body, so the announced length alone has to
    // trigger it.
    const QList<Case> cases = {
        {"NONSENSE\r\n\r\n", 400},
        {"GET noslash HTTP/1.1\r\n\r\n", 400},
        {"GET /CGI/Finder HTTP/1.1\r\nNoColonHere\r\n\r\n", 400},
        {"POST /CGI/RemoteControl HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
        {"POST /CGI/RemoteControl HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 413},
        {"GET /CGI/Finder HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
        {"GET /elsewhere HTTP/1.1\r\n\r\n", 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawHttp::exchange(kAddr, c.request).status, c.status) << c.request.left(60).constData();
    // The server still answers afterwards.
    EXPECT_EQ(RawHttp::get(kAddr, "/CGI/Finder").status, 200);
}

// Sends a request in stages: the head, a wait for the interim reply, then the body in two parts.
TEST_F(SimHttpTest, BodyIsReadAcrossPiecesAndAfterContinue)
{
    const QString key = login();
    QTcpSocket s;
    s.connectToHost(QHostAddress(kAddr), 80);
    ASSERT_TRUE(s.waitForConnected(2000));
    const QByteArray body = "<RemoteControl><Action>PHOTO</Action></RemoteControl>";
    // With Expect: 100-continue the client holds the body back until the server answers, so the
    // server has to reply as soon as the head is complete.
    s.write("POST /CGI/RemoteControl HTTP/1.1\r\nExpect: 100-continue\r\nCookie: Session=" + key.toUtf8() +
            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(s.waitForReadyRead(2000));
    EXPECT_EQ(s.readAll(), "HTTP/1.1 100 Continue\r\n\r\n");
    // The server first sees 10 bytes of the body and has to wait for the full Content-Length
    // before it acts.
    s.write(body.left(10));
    // Pushes the first part out before the pause; otherwise both parts could leave together.
    s.flush();
    testutil::spin(50);
    s.write(body.mid(10));
    QByteArray raw;
    while (s.waitForReadyRead(2000))
        raw += s.readAll();
    EXPECT_EQ(RawHttp::tag(raw, "ErrorCode"), "0");
    // One photo shows that the command ran once, not once for each piece.
    EXPECT_EQ(camera->photos().size(), 1);
}

TEST_F(SimHttpTest, EveryConnectionIsFreedOnceItsReplyIsOut)
{
    // As the window's status poll asks: a fresh connection a request, the
    // client closing after the reply; and raw clients that close early.
    const QString key = login();
    QNetworkAccessManager nam;
    for (int i = 0; i < 40; ++i) {
        QNetworkRequest rq(QUrl(QStringLiteral("http://%1/CGI/CameraStatus").arg(kAddr)));
        rq.setRawHeader("Cookie", "Session=" + key.toUtf8());
        QNetworkReply* reply = nam.get(rq);
        ASSERT_TRUE(testutil::waitUntil([&] { return reply->isFinished(); }));
        reply->deleteLater();
        // With a limit of 1 exchange() returns after the first chunk and drops its socket, without
        // waiting for the server to close.
        RawHttp::exchange(kAddr, "GET /CGI/Finder HTTP/1.1\r\nHost: x\r\n\r\n", 3000, 1);
    }
    // A connection may be released a little after its reply has arrived, so the count is awaited
    // for up to 5 seconds and not read just once.
    EXPECT_TRUE(testutil::waitUntil([] { return SimHttpServer::liveConnections() == 0; }, 5000))
        << SimHttpServer::liveConnections() << " connections still held";
}

TEST_F(SimHttpTest, RequestLogKeepsOnlyTheNewestEntries)
{
    // A camera serving a window for hours must not grow with its log.
    for (qsizetype i = 0; i < SimCamera::kMaxLoggedRequests + 10; ++i) {
        SimHttpRequest rq;
        rq.method = "GET";
        rq.path = QStringLiteral("/CGI/Probe%1").arg(i);
        // takeFault() records the request it is given, so calling it directly fills the log
        // without any network traffic.
        camera->takeFault(rq);
    }
    const QList<SimHttpRequest> log = camera->requests();
    ASSERT_EQ(log.size(), SimCamera::kMaxLoggedRequests);
    // Ten requests above the limit push out Probe0 to Probe9, which leaves Probe10 as the oldest
    // and the limit plus 9 as the newest.
    EXPECT_EQ(log.constFirst().path, QStringLiteral("/CGI/Probe10"));
    EXPECT_EQ(log.constLast().path, QStringLiteral("/CGI/Probe%1").arg(SimCamera::kMaxLoggedRequests + 9));
}
