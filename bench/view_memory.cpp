// Whether the View page holds its memory: the window streams from an
// in-process simulated camera (432x240, 30 fps, AAC 48 kHz, with sound
// through OpenAL) for a while; resident memory is sampled every ten seconds
// and the growth after the first minute is printed. Then the stream is
// stalled and restarted the way a stalled stream is, again and again, and
// the open descriptors and threads before and after are printed.
//
//   view_memory [--minutes N] [--restarts N] [--address 127.0.207.1]
//               [--camsim PATH] [--rtp-port N]
//
// With --camsim the camera runs as a qlt-camsim process of its own, so that
// the figure is the window's alone (the in-process simulator's encoders and
// buffers are not counted); stall restarts are then not made.
//
// Run with QT_QPA_PLATFORM=offscreen (or under Xvfb) and ALSOFT_DRIVERS=null.
// The goal: less than 2 MB of growth after the first minute over 30 minutes;
// descriptors and threads the same after 40 restarts.
#include "AlertPresenter.h"
#include "BenchUtil.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "LiveStream.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "RtspClient.h"
#include "SimCamera.h"
#include "SimStreamServer.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "StallWatch.h"
#include "StreamFigures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
using namespace bench;

// Resident set size in KiB.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields[1].toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

qsizetype entries(const char* folder)
{
    return QDir(QString::fromLatin1(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("minutes"), QStringLiteral("Streaming time."), QStringLiteral("n"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("restarts"), QStringLiteral("Stall restarts afterwards."), QStringLiteral("n"),
                      QStringLiteral("40")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Loopback address of the simulated camera."),
                      QStringLiteral("address"), QStringLiteral("127.0.207.1")});
    parser.addOption({QStringLiteral("camsim"), QStringLiteral("Run the camera as this qlt-camsim process."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("rtp-port"), QStringLiteral("The window's first RTP port."), QStringLiteral("n"),
                      QStringLiteral("31900")});
    parser.process(app);
    const double minutes = parser.value(QStringLiteral("minutes")).toDouble();
    const int restarts = parser.value(QStringLiteral("restarts")).toInt();
    const QString address = parser.value(QStringLiteral("address"));
    if (!address.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "loopback addresses only\n");
        return 2;
    }
    RtspClient::PORT = static_cast<quint16>(parser.value(QStringLiteral("rtp-port")).toUInt());
    const QString ssid = QStringLiteral("QLT-Bench");
    const QString password = QStringLiteral("12345678");

    std::unique_ptr<SimWorld> world;
    SimStreamServer* server = nullptr;
    QProcess camsim;
    if (parser.isSet(QStringLiteral("camsim"))) {
        camsim.setProgram(parser.value(QStringLiteral("camsim")));
        camsim.setArguments({QStringLiteral("--address"), address, QStringLiteral("--ssid"), ssid,
                             QStringLiteral("--password"), password});
        camsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        camsim.start();
        if (!camsim.waitForStarted()) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(camsim.program()));
            return 1;
        }
    } else {
        world = std::make_unique<SimWorld>();
        SimCamera* cam = world->addCamera(ssid, password);
        if (!world->serve(address, cam)) {
            std::fprintf(stderr, "cannot serve %s\n", qPrintable(address));
            return 1;
        }
        server = qobject_cast<SimStreamServer*>(world->streamServer(address));
    }
    ScriptedAlertPresenter alerts;
    SimulatedWiFi wifi;
    KorvexAppDelegate::Dependencies deps;
    deps.wifi = &wifi;
    deps.alerts = &alerts;
    deps.quit = [] {};
    auto c = std::make_unique<KorvexAppDelegate>(deps);
    c->applicationDidFinishLaunching();
    c->window->show();   // every shown picture is also painted
    auto camera = c->videoCamera();
    camera->setIpAddress(address);
    camera->setWifiId(ssid);
    camera->setPassword(password);
    c->m_CamAccess->setWiFiCamURL(QStringLiteral("http://") + address);
    // A camera process of its own needs a moment to listen.
    if (!spinUntil([&] { return c->m_CamAccess->Login(password) == 1; }, 20000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    c->setContentView(c->CameraView);
    c->onFuncSelected(c->BtnViewHD);
    if (!spinUntil([&] { return c->isStreaming && c->BtnCamera->isEnabled(); }, 30000)) {
        std::fprintf(stderr, "no picture\n");
        return 1;
    }
    c->setStreamOverlayShown(true);

    std::printf("View page, %s, 432x240 at 30 fps with sound, overlay shown, %.1f minutes, camera %s\n",
                qPrintable(address), minutes, world ? "in this process" : "in a process of its own");
    std::printf("  %8s %10s\n", "seconds", "RSS KiB");
    QElapsedTimer wall;
    wall.start();
    qint64 atOneMinute = -1;
    qint64 last = residentKiB();
    const qint64 start = last;
    while (wall.elapsed() < qint64(minutes * 60'000)) {
        spinFor(10'000);
        last = residentKiB();
        const double s = wall.elapsed() / 1000.0;
        if (atOneMinute < 0 && s >= 60)
            atOneMinute = last;
        std::printf("  %8.0f %10lld\n", s, static_cast<long long>(last));
        std::fflush(stdout);
    }
    std::printf("  RSS: start %lld KiB, after the first minute %lld KiB, end %lld KiB: %+lld KiB after the first "
                "minute (%.1f KiB a minute)\n",
                static_cast<long long>(start), static_cast<long long>(atOneMinute), static_cast<long long>(last),
                static_cast<long long>(last - atOneMinute),
                atOneMinute < 0 ? 0.0 : double(last - atOneMinute) / std::max(1.0, minutes - 1));

    if (restarts > 0 && server) {
        const qsizetype fds0 = entries("/proc/self/fd");
        const qsizetype threads0 = entries("/proc/self/task");
        const qint64 rss0 = residentKiB();
        server->pauseRtp();
        // The first restart as the stall watch makes it, the rest through the
        // same path without the back-off's waits.
        spinUntil([&] { return c->liveStream->stallWatch().restarts() >= 1; }, 10'000);
        for (int i = 1; i < restarts; ++i) {
            c->liveStream->restart();
            spinFor(250);
        }
        server->resumeRtp();
        spinFor(3000);
        std::printf("%d stall restarts: descriptors %lld -> %lld, threads %lld -> %lld, RSS %lld -> %lld KiB\n",
                    restarts, static_cast<long long>(fds0), static_cast<long long>(entries("/proc/self/fd")),
                    static_cast<long long>(threads0), static_cast<long long>(entries("/proc/self/task")),
                    static_cast<long long>(rss0), static_cast<long long>(residentKiB()));
    }

    c->stopStreaming();
    spinFor(500);
    c->applicationWillTerminate();
    c.reset();
    if (camsim.state() != QProcess::NotRunning) {
        camsim.terminate();
        camsim.waitForFinished(5000);
    }
    return 0;
}
