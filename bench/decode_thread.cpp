// Where to decode a picture that is complete at its marker: on the main
// thread (as the View page does) or on a thread of the stream's own, at
// 432x240 and 1920x1080. For each, pictures arrive at 30 fps; printed: the
// delay from hand-over to the picture being on the main thread, and the
// main thread's longest step (the goal: under 16 ms, one refresh).
//
//   decode_thread [--seconds N]
#include "BenchUtil.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "StallWatch.h"
#include "StreamFigures.h"
#include "VideoDecoder.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
using namespace bench;

// Builds a datagram with the fixed 12-byte RTP header: 0x80 is version 2 with no padding,
// extension or contributing sources, and the last four bytes (the source identifier) stay zero.
// The marker is the top bit of the second byte, above payload type 96, so a marked packet has 0xE0
// there and the others 0x60.
QByteArray rtpDatagram(bool marker, quint16 seq, quint32 ts, const QByteArray& payload)
{
    QByteArray d(12, '\0');
    d[0] = char(0x80);
    d[1] = char((marker ? 0x80 : 0) | 96);
    qToBigEndian<quint16>(seq, d.data() + 2);
    qToBigEndian<quint32>(ts, d.data() + 4);
    return d + payload;
}

// The loop's pictures as the assembler hands them on (Annex-B access units).
std::vector<QByteArray> accessUnits(const SimMediaLoop& loop)
{
    RtpPacketParser parser;
    std::vector<QByteArray> out;
    // Runs on across pictures, so the parser sees one unbroken sequence; as a 16-bit value it
    // wraps from 65535 to 0.
    quint16 seq = 0;
    for (size_t i = 0; i < loop.video.size(); ++i) {
        QByteArray au;
        const auto& f = loop.video[i];
        // Only a picture's last payload carries the marker. All of its packets share one
        // timestamp, 3000 ticks of the 90 kHz clock per picture at 30 fps, so picture 2 has 6000.
        for (size_t k = 0; k < f.payloads.size(); ++k)
            au +=
                parser.parseRtpPacket(rtpDatagram(k + 1 == f.payloads.size(), seq++, quint32(i * 3000), f.payloads[k]))
                    .payload;
        out.push_back(au);
    }
    return out;
}

// Takes the samples by value, so sorting them leaves the caller's vector in order of arrival. With
// no samples it prints zeros.
void stats(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Picks an existing sample without interpolating: of 150 sorted values the median is index 75
    // and p99 index 148. The clamp keeps a quantile of 1 inside the vector.
    auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("    %-38s median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, at(0.5), at(0.99),
                v.empty() ? 0.0 : v.back());
}

// Being a QObject gives the decoder a thread affinity: after moveToThread, calls invoked on the
// worker are queued to that thread, and its decoder is used only there.
class Worker final : public QObject {
public:
    VideoDecoder decoder{0, 0, 1, 1};
};

// Needs at least one unit, because the index of the next picture is taken modulo their number. The
// decoder is new for each run, so no decoding state carries over from the run before.
void run(const QString& label, const std::vector<QByteArray>& units, int seconds, bool ownThread)
{
    const int total = seconds * 30;
    std::vector<double> delay, steps;
    QImage shown;
    QThread thread;
    Worker worker;
    VideoDecoder mainDecoder(0, 0, 1, 1);
    if (ownThread) {
        worker.moveToThread(&thread);
        thread.start();
    }
    QObject receiver;
    int sent = 0;
    QElapsedTimer wall;
    wall.start();
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(33);
    // Runs on the main thread at each tick, in both modes. It captures the locals by reference,
    // which holds because the timer is stopped before this function returns.
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (sent >= total)
            return;
        const QByteArray au = units[size_t(sent) % units.size()];
        ++sent;
        // Taken before any decoding or posting, so the delay includes the time a picture waits in
        // the worker's queue.
        const qint64 handed = streamClockNs();
        if (!ownThread) {
            mainDecoder.decodeFrame(au);
            shown = mainDecoder.isFrameReady() ? mainDecoder.getDecodedFrame(0) : QImage();
            const qint64 done = streamClockNs();
            // Decoding here blocks the event loop, so the delay and the main thread's step are the
            // same span.
            delay.push_back((done - handed) / 1e6);
            steps.push_back((done - handed) / 1e6);
            return;
        }
        // Queued, as the worker lives on another thread. The unit and its time are copied because
        // the call runs after this slot has returned.
        QMetaObject::invokeMethod(&worker, [&, au, handed] {
            worker.decoder.decodeFrame(au);
            const QImage img = worker.decoder.isFrameReady() ? worker.decoder.getDecodedFrame(0) : QImage();
            // Goes back to the main thread, where the receiver lives. The results are therefore
            // touched by that thread alone and need no lock.
            QMetaObject::invokeMethod(&receiver, [&, img, handed] {
                const qint64 t = streamClockNs();
                shown = img;
                delay.push_back((streamClockNs() - handed) / 1e6);
                steps.push_back((streamClockNs() - t) / 1e6);
            });
        });
        // The posting is a main-thread step of its own, so this mode records two steps per
        // picture: this one and the one that takes the picture over.
        steps.push_back((streamClockNs() - handed) / 1e6);
    });
    pace.start();
    // Sending the last picture is not enough: some may still be on their way back from the worker.
    // The time limit, 15 s for a 5 s run, ends the wait if any never return.
    while (sent < total || int(delay.size()) < total) {
        spinFor(50);
        if (wall.elapsed() > (seconds + 10) * 1000)
            break;
    }
    pace.stop();
    if (ownThread) {
        // The thread has to be finished before the worker and the thread object are destroyed at
        // the end of the function.
        thread.quit();
        thread.wait();
    }
    std::printf("  %s, %s: %zu pictures (%dx%d)\n", qPrintable(label), ownThread ? "stream thread" : "main thread",
                delay.size(), shown.width(), shown.height());
    stats("hand-over -> picture on main thread", delay);
    stats("main thread step", steps);
}

}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);   // fonts for the simulator's picture
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Pictures per run, in seconds at 30 fps."),
                      QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const struct {
        int w, h;
    } sizes[] = {{432, 240}, {1920, 1080}};
    for (const auto& s : sizes) {
        const auto loop = SimMediaLoop::encode(QStringLiteral("QLT-Bench"), 1400, s.w, s.h, 60);
        if (!loop) {
            std::fprintf(stderr, "no encoder\n");
            return 1;
        }
        const auto units = accessUnits(*loop);
        const QString label = QStringLiteral("%1x%2").arg(s.w).arg(s.h);
        // Both modes get the same units, so their figures differ by where the decoding happens and
        // not by the pictures.
        run(label, units, seconds, false);
        run(label, units, seconds, true);
    }
    return 0;
}
