// The stream's figures over the last second, the stalled-stream back-off and
// saving a picture whole or not at all.
#include "PictureFile.h"
#include "StallWatch.h"
#include "StreamFigures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
constexpr qint64 kMs = 1'000'000;
}

TEST(StreamFigures, CountTheLastSecondOnly)
{
    StreamFigures f;
    const qint64 t0 = 50'000 * kMs;
    // An old second: 10 pictures, 100 packets of 1000 bytes.
    for (int i = 0; i < 100; ++i)
        f.packetReceived(t0 + i * 10 * kMs, 1000);
    for (int i = 0; i < 10; ++i)
        f.pictureShown(t0 + i * 100 * kMs, t0 + i * 100 * kMs - 40 * kMs);
    // The next second: 30 pictures with delays 1..30 ms, 60 packets of 500 bytes.
    const qint64 t1 = t0 + 1000 * kMs;
    for (int i = 0; i < 60; ++i)
        f.packetReceived(t1 + i * 16 * kMs, 500);
    for (int i = 0; i < 30; ++i) {
        const qint64 at = t1 + i * 33 * kMs;
        f.pictureShown(at, at - (i + 1) * kMs);
    }
    const StreamFigures::Snapshot s = f.snapshot(t1 + 999 * kMs, 7, 3, 2);
    EXPECT_EQ(s.picturesPerSecond, 30);
    EXPECT_DOUBLE_EQ(s.kbitPerSecond, 60 * 500 * 8 / 1000.0);
    EXPECT_DOUBLE_EQ(s.latencyMedianMs, 15.5);
    EXPECT_EQ(s.packetsLost, 7u);
    EXPECT_EQ(s.picturesDropped, 3u);
    EXPECT_EQ(s.restarts, 2);
    EXPECT_EQ(f.picturesTotal(), 40u);

    // A second later without anything: nothing per second, no delay.
    const StreamFigures::Snapshot quiet = f.snapshot(t1 + 2500 * kMs, 7, 3, 2);
    EXPECT_EQ(quiet.picturesPerSecond, 0);
    EXPECT_EQ(quiet.kbitPerSecond, 0);
    EXPECT_LT(quiet.latencyMedianMs, 0);
}

TEST(StreamFigures, APictureWithoutAnArrivalTimeCountsButHasNoDelay)
{
    StreamFigures f;
    f.pictureShown(5000 * kMs, 0);
    const auto s = f.snapshot(5000 * kMs, 0, 0, 0);
    EXPECT_EQ(s.picturesPerSecond, 1);
    EXPECT_LT(s.latencyMedianMs, 0);
}

TEST(StallWatch, RestartsAfterThreeSecondsThenBacksOff)
{
    StallWatch w;
    w.start(0);
    EXPECT_FALSE(w.restartDue(2999));
    EXPECT_TRUE(w.restartDue(3000));
    EXPECT_FALSE(w.restartDue(3000));   // once per due time
    // Still no picture: 1, 2, 4, then every 10 s after the restart before.
    const std::vector<qint64> waits = {1000, 2000, 4000, 10000, 10000, 10000};
    qint64 at = 3000;
    for (qint64 wait : waits) {
        EXPECT_FALSE(w.restartDue(at + wait - 1)) << "wait " << wait;
        EXPECT_TRUE(w.restartDue(at + wait)) << "wait " << wait;
        at += wait;
    }
    EXPECT_EQ(w.restarts(), 1 + int(waits.size()));

    // A picture ends the back-off: the next restart waits the whole 3 s.
    w.pictureShown(at + 500);
    EXPECT_EQ(w.backoffStep(), 0);
    EXPECT_FALSE(w.restartDue(at + 3499));
    EXPECT_TRUE(w.restartDue(at + 3500));
}

TEST(StallWatch, PicturesKeepItQuietAndANewStreamStartsTheCountAgain)
{
    StallWatch w;
    w.start(0);
    for (qint64 t = 0; t < 20000; t += 33) {
        w.pictureShown(t);
        ASSERT_FALSE(w.restartDue(t + 20));
    }
    ASSERT_TRUE(w.restartDue(30000));
    w.start(30000);   // the user came back to the page
    EXPECT_FALSE(w.restartDue(32999));
    EXPECT_TRUE(w.restartDue(33000));
    EXPECT_EQ(w.restarts(), 2);   // the count is the page's, across streams
}

TEST(PictureFile, DefaultNameFromCameraAndTime)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        QString camera;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("QLT-Beach"), QStringLiteral("QLT-Beach_20260304_050607.png")},
        {QStringLiteral("../../etc/x"), QStringLiteral(".._.._etc_x_20260304_050607.png")},
        {QStringLiteral("a\nb/c\\d"), QStringLiteral("a_b_c_d_20260304_050607.png")},
        {QStringLiteral(""), QStringLiteral("Camera_20260304_050607.png")},
        {QStringLiteral(".."), QStringLiteral("Camera_20260304_050607.png")},
        {QStringLiteral("Kamera Süd"), QStringLiteral("Kamera Süd_20260304_050607.png")},
    };
    for (const Case& c : cases) {
        const QString name = PictureFile::defaultName(c.camera, at);
        EXPECT_EQ(name, c.expected) << c.camera.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
    }
}

TEST(PictureFile, WritesThePictureWholeOrLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(432, 240, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x % 256, y, (x * y) % 256));

    const QString path = dir.filePath(QStringLiteral("p.png"));
    QString error;
    ASSERT_TRUE(PictureFile::writePng(picture, path, &error)) << error.toStdString();
    const QImage back(path);
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888), picture);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("p.png")});

    // A place that cannot take the file (a folder of that name is there;
    // a folder that does not exist): a failure that says why, and nothing
    // of the write is left behind.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("taken.png"))));
    for (const QString& bad : {dir.filePath(QStringLiteral("taken.png")), dir.filePath(QStringLiteral("none/q.png"))}) {
        error.clear();
        EXPECT_FALSE(PictureFile::writePng(picture, bad, &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("p.png")});
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken.png"))).isDir());
    }

    // Nothing to write keeps the file that was there.
    EXPECT_FALSE(PictureFile::writePng(QImage(), path, &error));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB888), picture);
}
