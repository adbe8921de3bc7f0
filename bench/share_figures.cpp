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
#include "LiveStream.h"
#include "RtspClient.h"
#include "SimStreamServer.h"
#include "StreamRecorder.h"
#include "StreamShare.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Waits in a real event loop: a polling loop would itself burn the CPU
// being measured.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        spinFor(20);
    return pred();
}

double selfCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

double processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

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
    double cpuWithout = 0, cpuWith = 0, ffmpegCpu = 0;
    quint64 picturesWithout = 0, picturesWith = 0;
    for (int round = 0; round < rounds; ++round) {
        // Without: the camera's stream received and decoded (as the window
        // has it), no one served.
        double cpu0 = selfCpuMs();
        quint64 p0 = pictures();
        spinFor(seconds * 1000);
        cpuWithout += selfCpuMs() - cpu0;
        picturesWithout += pictures() - p0;

        // With: the share serving one ffmpeg player.
        QString error;
        if (!share.start(shareAddress, 8554, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        live.addUnitSink(&share);
        StreamRecorder recorder;
        if (record) {
            if (!recorder.start(dir.filePath(QStringLiteral("round%1.mp4").arg(round)), false, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            live.addUnitSink(&recorder);
        }
        QProcess player;
        player.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-rtsp_transport", parser.value("transport"),
                                                "-i", share.url(), "-f", "null", "-"});
        if (!spinUntil([&] { return !share.departureDelaysNs().empty(); }, 15000)) {
            std::fprintf(stderr, "the player did not start reading: %s\n", player.readAllStandardError().constData());
            return 1;
        }
        const double player0 = processCpuMs(player.processId());
        cpu0 = selfCpuMs();
        p0 = pictures();
        spinFor(seconds * 1000);
        cpuWith += selfCpuMs() - cpu0;
        picturesWith += pictures() - p0;
        ffmpegCpu += processCpuMs(player.processId()) - player0;
        live.removeUnitSink(&share);
        live.removeUnitSink(&recorder);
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
    live.stop();
    camera.stop();
    return 0;
}
