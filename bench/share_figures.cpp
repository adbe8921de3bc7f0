// What sharing the live stream as RTSP costs, with ffmpeg as the player that
// reads it (over TCP, decoding to nothing), against an in-process simulated
// camera (432x240, 30 pictures/s, AAC sound):
//  - the delay from a picture's last packet arriving from the camera to that
//    picture's last RTP packet reaching the server's network sinks (the UDP
//    sender and the TCP players' queue), per picture: median, p99, max;
//  - this process's CPU time (getrusage: user + system, every thread) per
//    second of streaming (the live stream decoding as the window has it)
//    without the share and with it (--record: and a recording to a file), in
//    alternating rounds of one run, and the difference in percent of one
//    core; ffmpeg's own CPU time beside it.
//
//   share_figures [--seconds N] [--rounds N] [--transport tcp|udp] [--record] [--address 127.0.49.1]
#include "BenchUtil.h"
#include "LiveStream.h"
#include "RtspClient.h"
#include "SimStreamServer.h"
#include "StreamRecorder.h"
#include "StreamShare.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
using namespace bench;

void addDiff(std::map<QByteArray, ThreadUse>& sum, const std::map<QByteArray, ThreadUse>& before,
             const std::map<QByteArray, ThreadUse>& after)
{
    for (const auto& [name, use] : after) {
        const auto it = before.find(name);
        sum[name].cpuMs += use.cpuMs - (it == before.end() ? 0.0 : it->second.cpuMs);
        sum[name].switches += use.switches - (it == before.end() ? 0.0 : it->second.switches);
    }
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Passes the units on and adds up the CPU time the calls take on the thread
// that reads the camera (the part of a sink's cost that the process-wide
// figure mixes with the live stream's own, which varies more than it).
class TimedSink final : public StreamUnitSink {
public:
    explicit TimedSink(StreamUnitSink* inner) : m_inner(inner) {}
    void streamStarted() override
    {
        timed([&] { m_inner->streamStarted(); });
    }
    void videoUnit(const VideoUnit& unit) override
    {
        timed([&] { m_inner->videoUnit(unit); });
    }
    void audioUnit(const AudioUnit& unit) override
    {
        timed([&] { m_inner->audioUnit(unit); });
    }
    void streamEnded() override
    {
        timed([&] { m_inner->streamEnded(); });
    }
    double cpuMs() const { return double(m_ns.load()) / 1e6; }

private:
    template <typename F> void timed(F&& f)
    {
        const qint64 t0 = threadCpuNs();
        f();
        m_ns += threadCpuNs() - t0;
    }
    StreamUnitSink* m_inner;
    std::atomic<qint64> m_ns{0};
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"seconds", "Seconds per round.", "N", "10"});
    parser.addOption({"rounds", "Rounds with and without the share.", "N", "3"});
    parser.addOption({"record", "Record to a file beside the share (with the share's rounds)."});
    parser.addOption({"transport", "How ffmpeg reads: tcp or udp.", "tcp|udp", "tcp"});
    parser.addOption({"address", "Loopback address of the simulated camera.", "ADDR", "127.0.49.1"});
    parser.process(app);
    const int seconds = parser.value("seconds").toInt();
    const int rounds = parser.value("rounds").toInt();
    const QString camAddress = parser.value("address");
    const QString shareAddress = camAddress.section('.', 0, 2) + QStringLiteral(".2");

    SimStreamServer camera{QHostAddress(camAddress)};
    if (!camera.start() || !spinUntil([&] { return camera.isLoopReady(); }, 30000)) {
        std::fprintf(stderr, "camera: %s\n", qPrintable(camera.errorString()));
        return 1;
    }
    RtspClient::PORT = 22300;
    LiveStream live;
    live.start(camAddress, 554);
    auto pictures = [&] { return live.counters().picturesDecoded; };
    if (!spinUntil([&] { return pictures() >= 30; }, 10000)) {
        std::fprintf(stderr, "no pictures from the simulated camera\n");
        return 1;
    }
    const bool record = parser.isSet("record");
    QTemporaryDir dir;

    StreamShare share;
    share.setMeasureDepartures(true);
    double sinkCallsMs = 0;
    double cpuWithout = 0, cpuWith = 0, ffmpegCpu = 0;
    std::map<QByteArray, ThreadUse> threadsWithout, threadsWith;
    quint64 picturesWithout = 0, picturesWith = 0;
    for (int round = 0; round < rounds; ++round) {
        // Without: the camera's stream received and decoded (as the window
        // has it), no one served.
        double cpu0 = selfCpuMs();
        auto threads0 = threadsUse();
        quint64 p0 = pictures();
        spinFor(seconds * 1000);
        cpuWithout += selfCpuMs() - cpu0;
        addDiff(threadsWithout, threads0, threadsUse());
        picturesWithout += pictures() - p0;

        // With: the share serving one ffmpeg player.
        QString error;
        if (!share.start(shareAddress, 8554, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        TimedSink timedShare(&share);
        live.addUnitSink(&timedShare);
        StreamRecorder recorder;
        TimedSink timedRecorder(&recorder);
        if (record) {
            if (!recorder.start(dir.filePath(QStringLiteral("round%1.mp4").arg(round)), false, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            live.addUnitSink(&timedRecorder);
        }
        QProcess player;
        player.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-rtsp_transport", parser.value("transport"),
                                                "-i", share.url(), "-f", "null", "-"});
        // Measured from a second after the player's first picture on: its
        // start (the server setting up its pipeline) is not the steady cost.
        const size_t departed = share.departureDelaysNs().size();
        if (!spinUntil([&] { return share.departureDelaysNs().size() >= departed + 30; }, 15000)) {
            std::fprintf(stderr, "the player did not start reading: %s\n", player.readAllStandardError().constData());
            return 1;
        }
        const double player0 = processCpuMs(player.processId());
        const double calls0 = timedShare.cpuMs() + timedRecorder.cpuMs();
        cpu0 = selfCpuMs();
        threads0 = threadsUse();
        p0 = pictures();
        spinFor(seconds * 1000);
        cpuWith += selfCpuMs() - cpu0;
        addDiff(threadsWith, threads0, threadsUse());
        sinkCallsMs += timedShare.cpuMs() + timedRecorder.cpuMs() - calls0;
        picturesWith += pictures() - p0;
        ffmpegCpu += processCpuMs(player.processId()) - player0;
        live.removeUnitSink(&timedShare);
        live.removeUnitSink(&timedRecorder);
        recorder.stop();
        player.kill();
        player.waitForFinished(5000);
        share.stop();
    }

    std::vector<double> delaysMs;
    for (qint64 ns : share.departureDelaysNs())
        delaysMs.push_back(double(ns) / 1e6);
    const double total = double(rounds) * seconds * 1000.0;
    std::printf("share_figures: %d rounds of %d s each way, 432x240 at 30 pictures/s with AAC sound, ffmpeg "
                "reading over %s\n",
                rounds, seconds, qPrintable(parser.value("transport")));
    std::printf("pictures received: %llu without the share, %llu with it\n", (unsigned long long)picturesWithout,
                (unsigned long long)picturesWith);
    std::printf("last packet in -> last packet at the server's sinks (%zu pictures): median %.3f ms, p99 %.3f ms, "
                "max %.3f ms\n",
                delaysMs.size(), percentile(delaysMs, 0.5), percentile(delaysMs, 0.99), percentile(delaysMs, 1.0));
    std::printf("this process, CPU per second of streaming: %.2f %% without, %.2f %% with the share%s: "
                "it costs %.2f %% of one core\n",
                100.0 * cpuWithout / total, 100.0 * cpuWith / total, record ? " and a recording" : "",
                100.0 * (cpuWith - cpuWithout) / total);
    std::printf("ffmpeg reading the share (its own process): %.2f %% of one core\n", 100.0 * ffmpegCpu / total);
    std::printf("by thread: %% of one core and context switches per second, without -> with the share:\n");
    std::map<QByteArray, ThreadUse> names = threadsWithout;
    names.insert(threadsWith.begin(), threadsWith.end());
    double ownThreadsMs = 0;
    for (const auto& [name, unused] : names) {
        const ThreadUse& without = threadsWithout[name];
        const ThreadUse& with = threadsWith[name];
        if (name != "main")
            ownThreadsMs += with.cpuMs - without.cpuMs;
        if (without.cpuMs == 0 && with.cpuMs == 0 && without.switches == 0 && with.switches == 0)
            continue;
        std::printf("  %-16s %6.2f %% -> %6.2f %%   %7.1f/s -> %7.1f/s\n", name.constData(),
                    100.0 * without.cpuMs / total, 100.0 * with.cpuMs / total, 1000.0 * without.switches / total,
                    1000.0 * with.switches / total);
    }
    // Less noisy than the process-wide difference: what the sinks' calls
    // take on the camera's thread, plus the threads that run only for them
    // (the server's, the pipeline's, the recorder's).
    std::printf("attributed: %.2f %% of one core (%.2f %% in the sink calls on the camera's thread, %.2f %% on "
                "their own threads)\n",
                100.0 * (sinkCallsMs + ownThreadsMs) / total, 100.0 * sinkCallsMs / total,
                100.0 * ownThreadsMs / total);
    live.stop();
    camera.stop();
    return 0;
}
