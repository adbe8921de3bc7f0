// Per-file overrides: what the list pages say and what a thumbnail serves.
#include "RawHttp.h"
#include "SimImages.h"
#include "SimWorld.h"
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {
const QString kAddr = QStringLiteral("127.0.30.3");

// These tests speak plain HTTP only, so the world is built without its stream side.
SimWorld::Options noStream()
{
    SimWorld::Options o;
    o.withStream = false;
    return o;
}

class SimOverrideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The password given here must match the one used in each login below. The world hands
        // back a plain pointer, which the fixture keeps but does not delete.
        camera = world.addCamera(QStringLiteral("QLT-Odd"), QStringLiteral("oddfiles1"));
        ASSERT_TRUE(world.serve(kAddr, camera));
        // Three videos and one photo, 5000 bytes each. The index checks and the body size check
        // below rest on these numbers.
        camera->addSampleFiles(3, 1, 5000);
    }
    // The Name, URI and Thumbnail of each entry of the first video page.
    QList<QStringList> listedVideos()
    {
        // Logs in afresh on each call, so the helper works without a stored key. The range 1 to 6
        // is wider than the three sample videos, so an extra entry would show up too.
        const QByteArray body =
            RawHttp::get(kAddr, QStringLiteral("/CGI/VideoList?start=1&end=6"), RawHttp::login(kAddr, "oddfiles1"))
                .body;
        QList<QStringList> out;
        for (qsizetype at = body.indexOf("<Video>"); at >= 0; at = body.indexOf("<Video>", at + 1)) {
            // Cutting the entry at its own closing tag keeps a tag missing here from being filled
            // with the next entry's value.
            const QByteArray entry = body.mid(at, body.indexOf("</Video>", at) - at);
            out.append({QString::fromUtf8(RawHttp::tag(entry, "Name")), QString::fromUtf8(RawHttp::tag(entry, "URI")),
                        QString::fromUtf8(RawHttp::tag(entry, "Thumbnail"))});
        }
        return out;
    }

    SimWorld world{noStream()};
    SimCamera* camera = nullptr;
};
}

TEST_F(SimOverrideTest, ListedEntriesChangeAndTheirPathsAreServed)
{
    // A copy taken before the override and the delete, so it still holds the original names and
    // paths to compare with.
    const QList<SimFile> files = camera->videos();
    SimFileOverride odd;
    // Three awkward forms at once: a name with path parts, a full URL naming another host, and a
    // path whose double slash could be read as a host.
    odd.name = QStringLiteral("../up/ODD.MP4");
    odd.uri = QStringLiteral("http://elsewhere.example/DCIM/ODD.MP4");
    odd.thumbnail = QStringLiteral("//h/t.JPG");
    // The first argument picks videos (true) or photos (false), the second is a zero-based index.
    // With three videos 0 to 2 are valid, so 3 is refused, as is -1.
    ASSERT_TRUE(camera->overrideFile(true, 1, odd));
    EXPECT_FALSE(camera->overrideFile(true, 3, odd));
    EXPECT_FALSE(camera->overrideFile(false, -1, odd));

    const QList<QStringList> listed = listedVideos();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0], QStringList({files[0].name, files[0].uri(), files[0].thumbnailUri()}));
    EXPECT_EQ(listed[1], QStringList({*odd.name, *odd.uri, *odd.thumbnail}));
    EXPECT_EQ(listed[2], QStringList({files[2].name, files[2].uri(), files[2].thumbnailUri()}));

    // The listed paths (a full URL by its path) and the file's own both serve it.
    for (const QString& path : {QStringLiteral("/DCIM/ODD.MP4"), files[1].uri()}) {
        const RawReply content = RawHttp::get(kAddr, path);
        EXPECT_EQ(content.status, 200) << path.toStdString();
        EXPECT_EQ(content.body.size(), 5000);
    }
    for (const QString& path : {QStringLiteral("//h/t.JPG"), files[1].thumbnailUri()}) {
        const RawReply thumb = RawHttp::get(kAddr, path);
        EXPECT_EQ(thumb.status, 200) << path.toStdString();
        EXPECT_FALSE(QImage::fromData(thumb.body, "JPG").isNull());
    }

    // A delete naming the listed URI removes the file.
    const QString key = RawHttp::login(kAddr, "oddfiles1");
    RawHttp::post(kAddr, QStringLiteral("/CGI/RemoteControl"),
                  "<RemoteControl><Action>DELETE</Action><File>" + odd.uri->toUtf8() + "</File></RemoteControl>", key);
    // Fatal on failure, because the next line reads index 1. The last file moving from index 2 to
    // 1 shows that the middle one went.
    ASSERT_EQ(camera->videos().size(), 2);
    EXPECT_EQ(camera->videos().at(1).name, files[2].name);
}

TEST_F(SimOverrideTest, ThumbnailBodiesAsOverridden)
{
    using T = SimFileOverride::Thumbnail;
    // A JPEG begins with the bytes FF D8 and ends with FF D9.
    const auto jpegStart = [](const QByteArray& b) { return b.startsWith("\xFF\xD8"); };
    const auto jpegEnd = [](const QByteArray& b) { return b.endsWith("\xFF\xD9"); };
    struct Case {
        const char* name;
        T body;
        std::function<void(const QByteArray&)> check;
    } cases[] = {
        {"short", T::Short,
         [&](const QByteArray& b) {
             // 2000 bytes divides the cases: this picture stays below it yet still decodes, while
             // the other two must reach it.
             EXPECT_LT(b.size(), 2000);
             EXPECT_TRUE(jpegStart(b) && jpegEnd(b));
             EXPECT_FALSE(QImage::fromData(b, "JPG").isNull());
         }},
        {"wrong markers", T::WrongMarkers,
         [&](const QByteArray& b) {
             EXPECT_GE(b.size(), 2000);
             EXPECT_TRUE(jpegStart(b));
             EXPECT_FALSE(jpegEnd(b));
         }},
        {"huge dimensions", T::HugeDimensions,
         [&](const QByteArray& b) {
             EXPECT_GE(b.size(), 2000);
             EXPECT_TRUE(jpegStart(b) && jpegEnd(b));
             QBuffer buffer;
             buffer.setData(b);
             QImageReader reader(&buffer, "JPG");
             // Asks for the size only, without decoding: 60000 x 60000 pixels at 4 bytes each
             // would need about 14.4 GB.
             EXPECT_EQ(reader.size(), QSize(60000, 60000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFileOverride how;
        how.thumbnailBody = c.body;
        // Each pass overrides the same photo, so the new setting has to replace the one before.
        ASSERT_TRUE(camera->overrideFile(false, 0, how));
        const RawReply r = RawHttp::get(kAddr, camera->photos().constFirst().thumbnailUri());
        EXPECT_EQ(r.status, 200);
        // The announced length must follow the substituted body, not the normal picture's.
        EXPECT_EQ(r.contentLength(), r.body.size());
        c.check(r.body);
    }
}

TEST_F(SimOverrideTest, EndlessThumbnailHasNoLengthAndNeverEnds)
{
    SimFileOverride how;
    how.thumbnailBody = SimFileOverride::Thumbnail::Endless;
    ASSERT_TRUE(camera->overrideFile(true, 2, how));
    const SimFile file = camera->videos().at(2);
    // The size of the ordinary picture for this name and seed is the yardstick. If it were 3000,
    // the exchange would be given 7096 as its limit and at least 5048 body bytes would be
    // expected.
    const qint64 normalSize = SimImages::thumbnail(file.name, file.seed).size();
    // Past where the picture would have ended, and still going.
    const RawReply r =
        RawHttp::exchange(kAddr, "GET " + file.thumbnailUri().toUtf8() + " HTTP/1.1\r\n\r\n", 1000, normalSize + 4096);
    EXPECT_EQ(r.status, 200);
    // Null means the header is absent, which an empty value would not show.
    EXPECT_TRUE(r.header("Content-Length").isNull());
    EXPECT_TRUE(r.body.startsWith("\xFF\xD8"));
    EXPECT_GE(r.body.size(), normalSize + 2048);
    // The server must not be the one to hang up, since closing would mark the end of a body
    // without a length.
    EXPECT_FALSE(r.closedByPeer);
    // The other files' thumbnails are as they were.
    const RawReply other = RawHttp::get(kAddr, camera->videos().at(0).thumbnailUri());
    EXPECT_TRUE(other.body.endsWith("\xFF\xD9"));
    EXPECT_EQ(other.contentLength(), other.body.size());
}
