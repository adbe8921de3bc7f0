// The recording's times, fed by hand through the live stream: RTP
// timestamps that wrap past 2^32 and a restarted stream whose clocks start
// over must give one file whose times only go forward, read back by ffprobe.
#include "StreamRecorder.h"
#include "LiveStream.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "SimRtp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The static loop is encoded on the first call and then shared by all tests here. A failed encode
// is kept as well, and stream() uses the pointer unchecked, so a test asserts mediaLoop() before
// it asks for packets.
std::shared_ptr<const SimMediaLoop> mediaLoop()
{
    static const auto loop = SimMediaLoop::encode(QStringLiteral("QLT-Rec"));
    return loop;
}

using simrtp::rtpDatagram;

// One stream of the loop's pictures and sound from its first key picture,
// with the given first timestamps, in arrival order (a picture every 1/30 s,
// a sound frame every 1024/48000 s, from arrival startNs on).
std::vector<RtpPacket> stream(double seconds, quint32 videoTs0, quint32 audioTs0, qint64 startNs)
{
    const auto loop = mediaLoop();
    RtpPacketParser parser;
    std::vector<RtpPacket> out;
    int vseq = 0, aseq = 0;
    const int pictures = int(seconds * 30);
    for (int i = 0; i < pictures; ++i) {
        const auto& frame = loop->video[size_t(i) % loop->video.size()];
        for (size_t k = 0; k < frame.payloads.size(); ++k) {
            // All packets of one picture carry the same timestamp, and only the last has the
            // marker bit. The quint32 sum wraps by itself: from 0xFFFFFFFF - 135000, picture 45
            // gets 0xFFFFFFFF and picture 46 gets 2999.
            RtpPacket p = parser.parseRtpPacket(rtpDatagram(96, k + 1 == frame.payloads.size(), quint16(vseq++),
                                                            videoTs0 + quint32(i) * 3000u, frame.payloads[k]));
            // Multiplied before dividing, so the rounding does not add up from picture to picture.
            p.arrivalNs = startNs + qint64(i) * 1'000'000'000 / 30;
            out.push_back(p);
        }
    }
    // Whole sound frames only: 3 s give 140 (140.6 cut), 2 s give 93.
    const int frames = int(seconds * 48000 / 1024);
    for (int a = 0; a < frames; ++a) {
        RtpPacket p = parser.parseRtpPacket(rtpDatagram(97, true, quint16(aseq++), audioTs0 + quint32(a) * 1024u,
                                                        loop->audio[size_t(a) % loop->audio.size()]));
        // The extra nanosecond puts a sound frame behind a picture of the same moment, so each
        // stream begins with its key picture.
        p.arrivalNs = startNs + qint64(a) * 1024 * 1'000'000'000 / 48000 + 1;
        out.push_back(p);
    }
    // The sort has to be stable: the packets of one picture share an arrival time and must stay in
    // sequence order.
    std::stable_sort(out.begin(), out.end(),
                     [](const RtpPacket& x, const RtpPacket& y) { return x.arrivalNs < y.arrivalNs; });
    return out;
}

// Blocks until the program ends, for at most 60 s. Standard output is the result; standard error
// is handed out only if err is given.
QString run(const QString& program, const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Run once for each container. The recorder is started and attached before the first packet, so
// every picture fed in must be found in the file.
TEST(StreamRecorder, WrappingTimestampsAndARestartGiveOneFileWhoseTimesGoForward)
{
    ASSERT_TRUE(mediaLoop()) << "no encoder";
    for (const char* name : {"wrap.mp4", "wrap.mkv"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        LiveStream live;
        StreamRecorder recorder;
        QString error;
        ASSERT_TRUE(recorder.start(path, false, &error)) << error.toStdString();
        live.addUnitSink(&recorder);
        // 3 s whose clocks wrap in the middle, then a restart with clocks
        // far from the first ones, 2 s more.
        live.beginStream();
        // Both clocks wrap about halfway: the video after picture 45 (1.5 s), the sound after
        // frame 70 (1.49 s).
        for (const RtpPacket& p : stream(3, 0xFFFFFFFFu - 45 * 3000, 0xFFFFFFFFu - 70 * 1024, 1'000'000'000))
            live.didReceiveRtp(p);
        live.beginStream();
        // The first stream's arrivals end near 4 s and these begin at 5 s. The pause must not
        // count: 3 s and 2 s give 5000 ms, not 6000.
        for (const RtpPacket& p : stream(2, 123456, 7777, 5'000'000'000))
            live.didReceiveRtp(p);
        // The source stops and the sink is detached first, so no unit can reach the recorder while
        // it finishes the file.
        live.stop();
        live.removeUnitSink(&recorder);
        ASSERT_TRUE(recorder.stop(&error)) << error.toStdString();
        EXPECT_NEAR(recorder.durationMs(), 5000, 100);

        const QJsonObject format =
            QJsonDocument::fromJson(run(QStringLiteral("ffprobe"),
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                         QStringLiteral("-of"), QStringLiteral("json"), path})
                                        .toUtf8())
                .object()
                .value(QLatin1String("format"))
                .toObject();
        EXPECT_EQ(format.value(QLatin1String("nb_streams")).toInt(), 2);
        EXPECT_NEAR(format.value(QLatin1String("duration")).toString().toDouble(), 5.0, 0.2);
        const QString count =
            run(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        // 3 s and 2 s at 30 pictures each second: 90 + 60, with none lost at the wrap or the
        // restart.
        EXPECT_EQ(count.trimmed().toInt(), 150);
        QString err;
        // Decodes the whole file and throws the result away. With "-v error" a sound file prints
        // nothing, so any text is a failure.
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")},
            &err);
        EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    }
}

TEST(StreamRecorder, NothingRecordedLeavesNoFileAndAnExistingNameIsNotTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.mp4"));
    {
        StreamRecorder recorder;
        QString error;
        // The refused second start must not harm the running recording: stop() still succeeds, and
        // with no unit received it leaves no file.
        ASSERT_TRUE(recorder.start(path, false, &error));
        EXPECT_FALSE(recorder.start(path, false, &error)) << "a second start while one runs";
        EXPECT_TRUE(recorder.stop(&error));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // A stale NAME.part (another run's) is never written over.
    QFile stale(StreamRecorder::partPath(path));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("other");
    stale.close();
    StreamRecorder recorder;
    QString error;
    // Here path itself is free and only its .part is taken. The start fails even with the second
    // argument true, and the error names the .part file.
    EXPECT_FALSE(recorder.start(path, true, &error));
    EXPECT_TRUE(error.contains(StreamRecorder::partPath(path))) << error.toStdString();
    ASSERT_TRUE(stale.open(QIODevice::ReadOnly));
    EXPECT_EQ(stale.readAll(), QByteArray("other"));
}

TEST(StreamRecorder, ADiskThatCannotKeepUpEndsTheRecordingInsteadOfGrowingTheQueue)
{
    ASSERT_TRUE(mediaLoop()) << "no encoder";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow.mkv"));
    StreamRecorder recorder;
    std::atomic<int> failures{0};
    // The counter is atomic so that the callback may come from a thread other than the test's.
    recorder.onFailed = [&](const QString&) { ++failures; };
    QString error;
    ASSERT_TRUE(recorder.start(path, false, &error)) << error.toStdString();
    recorder.injectWriteDelay(300);
    // A key picture, then more than the queue may hold at once.
    const auto loop = mediaLoop();
    // No LiveStream here: the test calls the sink's methods itself, in the order a stream would.
    recorder.streamStarted();
    VideoUnit unit;
    // Cuts the loop before its first non-key slice (start code, then 0x41), which leaves the
    // opening key picture. The length 5 is needed because the pattern begins with zero bytes.
    unit.annexB = loop->annexB.left(loop->annexB.indexOf(QByteArray("\x00\x00\x00\x01\x41", 5), 4));
    unit.key = true;
    unit.arrivalNs = 1;
    recorder.videoUnit(unit);
    unit.key = false;
    unit.annexB = QByteArray(64 * 1024, '\x01');
    // Twice the queue's limit in 64 KiB units, handed over without a pause, so the delayed writer
    // cannot drain them in time.
    for (int i = 1; i <= 2 * StreamRecorder::kQueueLimitBytes / unit.annexB.size(); ++i) {
        unit.rtpTime = quint32(i * 3000);
        recorder.videoUnit(unit);
    }
    // The recording must end by itself, without stop(); the limit of 20 s only keeps a failing
    // test from hanging.
    QElapsedTimer wait;
    wait.start();
    while (recorder.isRecording() && wait.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_FALSE(recorder.isRecording());
    // Many units follow the one that overflows the queue, yet the failure is reported once.
    EXPECT_EQ(failures.load(), 1);
    EXPECT_TRUE(recorder.failure().contains(path)) << recorder.failure().toStdString();
    EXPECT_TRUE(recorder.failure().contains(QLatin1String("does not keep up"))) << recorder.failure().toStdString();
    // After a failure stop() returns false, and the .part file is gone too.
    EXPECT_FALSE(recorder.stop());
    EXPECT_FALSE(QFileInfo::exists(StreamRecorder::partPath(path)));
}

}
