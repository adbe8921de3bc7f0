// The WAV writer: the header always matches what the file holds, the first
// failure is kept, and sound past the format's size limit is refused.
#include <WavFileWriter.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
struct Header {
    quint32 riff = 0;
    quint32 data = 0;
    quint16 channels = 0;
    quint32 rate = 0;
};

// Reads the 44-byte header's little-endian fields and hands the file's size out through size. A
// shorter file gives all zeros. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
Header readHeader(const QString& path, qint64* size)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    *size = f.size();
    const QByteArray h = f.read(44);
    EXPECT_EQ(h.size(), 44);
    if (h.size() < 44)
        return {};
    // In the order of Header's members, not of the file: the data size at offset 40 comes second.
    return {qFromLittleEndian<quint32>(h.constData() + 4), qFromLittleEndian<quint32>(h.constData() + 40),
            qFromLittleEndian<quint16>(h.constData() + 22), qFromLittleEndian<quint32>(h.constData() + 24)};
}
}

TEST(WavFileWriter, SoundPastTheLimitIsRefusedAndTheFileEndsWholeThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    WavFileWriter wav(250);   // the limit in small: 62 stereo frames
    ASSERT_TRUE(wav.open(path, 44100, 2));
    EXPECT_TRUE(wav.write(QByteArray(100, 'a')));
    EXPECT_TRUE(wav.write(QByteArray(100, 'b')));
    // Returns false although a part is kept: 250 bytes hold 62 frames of 4 bytes, 248 in all, so
    // 48 follow the first 200.
    EXPECT_FALSE(wav.write(QByteArray(100, 'c')));   // 48 of these fit, in whole frames
    EXPECT_TRUE(wav.failed());
    EXPECT_TRUE(wav.error().contains(QLatin1String("at most 250 bytes"))) << wav.error().toStdString();
    EXPECT_FALSE(wav.write(QByteArray(4, 'd')));   // nothing more after the first failure
    // Still false because of the earlier failure, but the header must match the 248 bytes kept.
    EXPECT_FALSE(wav.close());
    qint64 size = 0;
    const Header h = readHeader(path, &size);
    EXPECT_EQ(size, 44 + 248);
    EXPECT_EQ(h.data, 248u);
    EXPECT_EQ(h.riff, quint32(size - 8));
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.rate, 44100u);
}

TEST(WavFileWriter, TheFormatsLimitKeepsTheRiffSizeInside32Bits)
{
    // The RIFF size counts the data and 36 header bytes (44 - 8). One more stereo frame of 4 bytes
    // would no longer fit in 32 bits.
    EXPECT_LE(WavFileWriter::kMaxDataBytes + 36, 0xFFFFFFFFull);
    EXPECT_GT(WavFileWriter::kMaxDataBytes + 36 + 4, 0xFFFFFFFFull);
    EXPECT_EQ(WavFileWriter::kMaxDataBytes % 4, 0u);
}

TEST(WavFileWriter, PathsThatTakeNoFileFailAtOpenWithTheReason)
{
    QTemporaryDir dir;
    // A missing folder, a folder itself, and a device that opens but refuses every write, so
    // open() must notice a failed write too.
    for (const QString& path :
         {dir.filePath(QStringLiteral("missing/a.wav")), dir.path(), QStringLiteral("/dev/full")}) {
        WavFileWriter wav;
        EXPECT_FALSE(wav.open(path)) << path.toStdString();
        EXPECT_FALSE(wav.error().isEmpty()) << path.toStdString();
        EXPECT_FALSE(wav.isOpen());
    }
}

TEST(WavFileWriter, FormatSetBeforeTheFirstSoundGoesIntoTheHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.wav"));
    WavFileWriter wav;
    ASSERT_TRUE(wav.open(path));
    // The format comes after open(), so the header has to end up with these values and not with
    // the ones open() began with.
    wav.setFormat(16000, 1);
    EXPECT_TRUE(wav.write(QByteArray(320, 'x')));
    EXPECT_TRUE(wav.close());
    qint64 size = 0;
    const Header h = readHeader(path, &size);
    EXPECT_EQ(size, 44 + 320);
    EXPECT_EQ(h.data, 320u);
    EXPECT_EQ(h.rate, 16000u);
    EXPECT_EQ(h.channels, 1);
}
