// What recording the live stream to a file costs: the process's CPU time
// per second of streaming (432x240, 30 pictures/s, AAC 48 kHz, from an
// in-process simulated camera) with and without a recording, in alternating
// rounds of the same run, and the recorder's own worker thread.
//
//   record_cost [--seconds N] [--rounds N] [--address 127.0.213.1] [--mkv]
#include "BenchUtil.h"
#include "SimStreamServer.h"
#include "SimWorld.h"
#include "StreamRecorder.h"
#include "StreamSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("seconds"), QStringLiteral("Seconds per round."), QStringLiteral("n"), QStringLiteral("10")});
    parser.addOption(
        {QStringLiteral("rounds"), QStringLiteral("Rounds of each kind."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Loopback address of the simulated camera."),
                      QStringLiteral("address"), QStringLiteral("127.0.213.1")});
    parser.addOption({QStringLiteral("mkv"), QStringLiteral("Record Matroska instead of MP4.")});
    parser.process(app);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    const QString address = parser.value(QStringLiteral("address"));
    // Checked before anything is served or connected, so the benchmark stays on this machine.
    if (!address.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "loopback addresses only\n");
        return 2;
    }
    RtspClient::PORT = 31900;

    SimWorld world;
    SimCamera* cam = world.addCamera(QStringLiteral("QLT-Rec"), QStringLiteral("12345678"));
    if (!world.serve(address, cam)) {
        std::fprintf(stderr, "cannot serve %s\n", qPrintable(address));
        return 1;
    }
    // The cast gives null if the server is of another type, and the wait below is then skipped.
    auto* server = qobject_cast<SimStreamServer*>(world.streamServer(address));
    QElapsedTimer wait;
    wait.start();
    // Waits at most 30 s for the camera's loop, so that preparing it does not fall into the
    // measured rounds. Running out of time is no error here; the picture count further down
    // decides.
    while (server && !server->isLoopReady() && wait.elapsed() < 30000)
        spinFor(50);

    StreamSession session;
    session.start(address);
    spinFor(3000);   // set up and settled
    // Three seconds at 30 pictures/s would give about 90, so asking for 30 leaves up to two
    // seconds for the set-up.
    if (session.counters().picturesDecoded < 30) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }

    QTemporaryDir dir;
    double plain = 0, recording = 0, worker = 0, plainS = 0, recordingS = 0;
    qint64 bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        // Each round measures without and then with a recording, so a slow drift in the machine's
        // load falls on both sums. Three rounds of 10 s give 30 s of each kind.
        for (const bool record : {false, true}) {
            // New for each pass, so every recording starts from a fresh recorder and has its own
            // file, such as round0.mp4. In the pass without a recording it is never started.
            StreamRecorder recorder;
            if (record) {
                QString error;
                const QString file = dir.filePath(
                    QStringLiteral("round%1.%2")
                        .arg(r)
                        .arg(parser.isSet(QStringLiteral("mkv")) ? QStringLiteral("mkv") : QStringLiteral("mp4")));
                if (!recorder.start(file, false, &error)) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    return 1;
                }
                // Attached only after a successful start, so no unit reaches a recorder that has
                // no file.
                session.stream().addUnitSink(&recorder);
            }
            // The baselines are read after the recorder has started, which keeps the cost of
            // opening the file out of the figures.
            const double cpu0 = selfCpuMs();
            // Read in both passes but used only when recording. Subtracting it leaves out what the
            // worker spent before the measured span.
            const double w0 = threadsUse()["tm-record"].cpuMs;
            QElapsedTimer wall;
            wall.start();
            spinFor(seconds * 1000);
            const double wallS = wall.elapsed() / 1000.0;
            // Read before the recorder is detached and stopped, so finishing the file is not
            // charged to the streaming time.
            const double cpu = selfCpuMs() - cpu0;
            if (record) {
                worker += threadsUse()["tm-record"].cpuMs - w0;
                // The stream holds a pointer to the recorder, so it must be detached before it is
                // stopped and goes out of scope at the end of the pass.
                session.stream().removeUnitSink(&recorder);
                recorder.stop();
                // Read after the stop, so the count includes what is written while the file is
                // being finished.
                bytes += recorder.bytesWritten();
                recording += cpu;
                recordingS += wallS;
            } else {
                plain += cpu;
                plainS += wallS;
            }
        }
    }
    session.stop();

    std::printf("Recording the live stream (432x240, 30 pictures/s, AAC 48 kHz) to %s, %d rounds of %d s each way\n",
                parser.isSet(QStringLiteral("mkv")) ? "Matroska" : "fragmented MP4", rounds, seconds);
    // Dividing by the measured wall time corrects for passes that ran a little long. 1000 ms per
    // second is one full core, so dividing by ten gives percent: 25 ms per second is 2.5%.
    std::printf("  process CPU without recording: %6.1f ms per second (%.2f%% of one core)\n", plain / plainS,
                plain / plainS / 10.0);
    std::printf("  process CPU while recording:   %6.1f ms per second (%.2f%% of one core)\n", recording / recordingS,
                recording / recordingS / 10.0);
    // Subtracts rates and not totals, as the two kinds of pass need not have lasted equally long.
    // The simulated camera runs in this process too, but in both kinds, so its steady cost largely
    // cancels out. Noise larger than the recording's cost can make the result negative.
    std::printf("  difference:                    %6.1f ms per second (%.2f%% of one core)\n",
                recording / recordingS - plain / plainS, (recording / recordingS - plain / plainS) / 10.0);
    // Divided by the recording time alone, since the worker's sum grows only in those passes. This
    // is a part of the process figure while recording, not an addition to it.
    std::printf("  the recorder's worker thread:  %6.1f ms per second (%.2f%% of one core)\n", worker / recordingS,
                worker / recordingS / 10.0);
    std::printf("  written: %.1f kB per second\n", double(bytes) / 1024 / recordingS);
    return 0;
}
