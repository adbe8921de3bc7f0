// How fast the View page shows the live picture: for each picture, the delay
// from the arrival of its last RTP packet to the picture being on the view,
// the time from PLAY to the first picture over several page visits, the
// longest main-thread step and the main thread's CPU time per second of
// streaming (432x240, 30 fps, with sound), against an in-process simulated
// camera. With --ffplay, ffplay
// then plays the same stream and its CPU time is measured the same way (all
// of its threads: it decodes and converts on several).
//
//   latency_view [--seconds N] [--visits N] [--address 127.0.118.1] [--ffplay]
//
// Run with QT_QPA_PLATFORM=offscreen (or under Xvfb) and ALSOFT_DRIVERS=null.
#include "AlertPresenter.h"
#include "BenchUtil.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "LiveStream.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "RtpPacket.h"
#include "RtspClient.h"
#include "RtspDelegate.h"
#include "SimCamera.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "StallWatch.h"
#include "StreamFigures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <unistd.h>
#include <vector>

namespace {
using namespace bench;

// Between the RTSP client and the controller, and between the stream and
// the view: how long the main thread spent on each packet, and for each
// picture that reaches the view, the delay from the arrival of its last RTP
// packet (as the RTSP client read it) to the picture being on the view. The
// picture is decoded on the stream's decoding thread and comes back to the
// main thread, where the probe sees it handed to the view.
class LatencyProbe final : public RtspDelegate {
public:
    explicit LatencyProbe(KorvexAppDelegate* c) : m_c(c)
    {
        m_shows = c->liveStream->onPicture;
        c->liveStream->onPicture = [this](const QImage& picture) { handedOut(picture); };
    }

    void didReceiveRtp(const RtpPacket& p) override
    {
        const qint64 start = streamClockNs();
        m_c->didReceiveRtp(p);
        steps.push_back((streamClockNs() - start) / 1e6);
    }

    void handedOut(const QImage& picture)
    {
        const qint64 start = streamClockNs();
        const qint64 key = m_c->displayView->image().cacheKey();
        const bool wasStreaming = m_c->isStreaming;
        m_shows(picture);
        const qint64 shown = streamClockNs();
        steps.push_back((shown - start) / 1e6);
        const LiveStream& s = *m_c->liveStream;
        if (!wasStreaming && m_c->isStreaming && m_c->liveStream->client().playSentNs > 0)
            firstPicture.push_back((shown - m_c->liveStream->client().playSentNs) / 1e6);
        if (m_c->displayView->image().cacheKey() == key)
            return;
        ++pictures;
        if (s.pictureDecidedNs() > 0)
            processing.push_back((shown - s.pictureDecidedNs()) / 1e6);
        if (s.pictureLastPacketNs() > 0)
            delay.push_back((shown - s.pictureLastPacketNs()) / 1e6);
    }

    void clear()
    {
        delay.clear();
        processing.clear();
        steps.clear();
        pictures = 0;
    }

    std::vector<double> delay;          // last packet arrived -> shown, ms
    std::vector<double> processing;     // whole picture handed to the decoder -> shown, ms
    std::vector<double> steps;          // every packet's and picture's handling on the main thread, ms
    std::vector<double> firstPicture;   // PLAY sent -> first picture shown, ms
    int pictures = 0;

private:
    KorvexAppDelegate* m_c;
    std::function<void(const QImage&)> m_shows;
};

// What the main thread is woken for: events delivered there, by type.
class EventCount final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (counting && QThread::currentThread() == qApp->thread())
            ++byType[int(e->type())];
        return false;
    }
    void print(double seconds) const
    {
        std::vector<std::pair<int, int>> v(byType.begin(), byType.end());
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second > b.second; });
        std::printf("  main-thread events per second:");
        for (size_t i = 0; i < v.size() && i < 8; ++i)
            std::printf(" %s %.1f", eventName(v[i].first), v[i].second / seconds);
        std::printf("\n");
    }
    static const char* eventName(int t)
    {
        switch (t) {
        case QEvent::MetaCall:
            return "queued-call";
        case QEvent::Timer:
            return "timer";
        case QEvent::SockAct:
            return "socket";
        case QEvent::UpdateRequest:
            return "update-request";
        case QEvent::Paint:
            return "paint";
        case QEvent::UpdateLater:
            return "update-later";
        default:
            break;
        }
        static thread_local char buf[16];
        std::snprintf(buf, sizeof buf, "type-%d", t);
        return buf;
    }
    bool counting = false;
    std::map<int, int> byType;
};

void printStats(const char* what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-44s median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%zu)\n", what, at(0.5), at(0.95),
                at(0.99), v.back(), v.size());
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Measured streaming time."), QStringLiteral("n"),
                      QStringLiteral("10")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Loopback address of the simulated camera."),
                      QStringLiteral("address"), QStringLiteral("127.0.118.1")});
    parser.addOption({QStringLiteral("visits"), QStringLiteral("Page visits for the first-picture figure."),
                      QStringLiteral("n"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("ffplay"), QStringLiteral("Also measure ffplay on the same stream.")});
    parser.addOption({QStringLiteral("events"),
                      QStringLiteral("Also count the main thread's events by type (costs some of its time).")});
    parser.process(app);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const QString address = parser.value(QStringLiteral("address"));
    if (!address.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "loopback addresses only\n");
        return 2;
    }
    RtspClient::PORT = 31800;

    SimWorld world;
    SimCamera* cam = world.addCamera(QStringLiteral("QLT-Bench"), QStringLiteral("12345678"));
    if (!world.serve(address, cam)) {
        std::fprintf(stderr, "cannot serve %s\n", qPrintable(address));
        return 1;
    }
    ScriptedAlertPresenter alerts;
    SimulatedWiFi wifi;
    KorvexAppDelegate::Dependencies deps;
    deps.wifi = &wifi;
    deps.alerts = &alerts;
    deps.quit = [] {};
    auto c = std::make_unique<KorvexAppDelegate>(deps);
    c->applicationDidFinishLaunching();
    c->window->show();   // so that every shown picture is also painted
    auto camera = c->videoCamera();
    camera->setIpAddress(address);
    camera->setWifiId(cam->ssid());
    camera->setPassword(cam->password());
    c->m_CamAccess->setWiFiCamURL(QStringLiteral("http://") + address);
    if (c->m_CamAccess->Login(cam->password()) != 1) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    c->setContentView(c->CameraView);
    c->onFuncSelected(c->BtnViewHD);
    if (!spinUntil([&] { return c->isStreaming && c->BtnCamera->isEnabled(); }, 30000)) {
        std::fprintf(stderr, "no picture\n");
        return 1;
    }

    LatencyProbe probe(c.get());
    const int visits = parser.value(QStringLiteral("visits")).toInt();
    // Both ways in one run: pictures decided at their marker, then (as a
    // stream without markers) at the next picture's first packet.
    for (const bool atMarker : {true, false}) {
        c->liveStream->assembler().decideAtMarker = atMarker;
        probe.clear();
        probe.firstPicture.clear();
        // First picture: leave the page and come back, each visit a new
        // session (the probe stays in place across visits).
        for (int i = 0; i < visits; ++i) {
            c->onFuncSelected(c->BtnAlbum);
            spinFor(300);
            c->onFuncSelected(c->BtnViewHD);
            c->liveStream->client().delegate = &probe;
            if (!spinUntil([&] { return c->isStreaming; }, 10000)) {
                std::fprintf(stderr, "no picture on visit %d\n", i + 1);
                return 1;
            }
        }
        spinUntil([&] { return c->BtnCamera->isEnabled(); }, 10000);
        c->liveStream->client().delegate = &probe;
        spinFor(1000);   // settle
        probe.clear();
        EventCount events;
        if (parser.isSet(QStringLiteral("events"))) {
            app.installEventFilter(&events);
            events.counting = true;
        }
        const double cpu0 = threadCpuMs();
        const double proc0 = processCpuMs(QCoreApplication::applicationPid());
        QElapsedTimer wall;
        wall.start();
        spinFor(seconds * 1000);
        const double wallS = wall.elapsed() / 1000.0;
        const double cpu = threadCpuMs() - cpu0;
        const double proc = processCpuMs(QCoreApplication::applicationPid()) - proc0;
        c->liveStream->client().delegate = c->liveStream.get();
        events.counting = false;
        app.removeEventFilter(&events);

        std::printf("View page, %s, %.1f s of streaming (432x240, 30 fps, AAC 48 kHz), pictures decided %s\n",
                    qPrintable(address), wallS, atMarker ? "at their marker" : "at the next picture");
        std::printf("  pictures shown: %d (%.1f per second)\n", probe.pictures, probe.pictures / wallS);
        printStats("  last RTP packet arrived -> picture shown", probe.delay);
        printStats("  picture handed to decoding -> shown", probe.processing);
        printStats("  main-thread step per packet or picture", probe.steps);
        printStats("  PLAY sent -> first picture shown", probe.firstPicture);
        std::printf("  main thread CPU: %.1f ms per second (%.1f%% of one core)\n", cpu / wallS, cpu / wallS / 10.0);
        std::printf("  whole process (also the simulated camera): %.1f ms per second\n", proc / wallS);
        if (parser.isSet(QStringLiteral("events")))
            events.print(wallS);
    }
    c->liveStream->assembler().decideAtMarker = true;

    c->stopStreaming();
    spinFor(500);

    if (parser.isSet(QStringLiteral("ffplay"))) {
        QProcess ffplay;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        ffplay.setProcessEnvironment(env);
        ffplay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffplay.setStandardOutputFile(QProcess::nullDevice());
        ffplay.start(QStringLiteral("ffplay"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-fflags"), QStringLiteral("nobuffer"), QStringLiteral("-flags"),
                      QStringLiteral("low_delay"), QStringLiteral("-rtsp_transport"), QStringLiteral("udp"),
                      QStringLiteral("rtsp://%1:554/live").arg(address)});
        if (!ffplay.waitForStarted(5000)) {
            std::printf("ffplay: could not start\n");
        } else {
            spinFor(3000);   // connect and settle
            const double f0 = processCpuMs(ffplay.processId());
            QElapsedTimer fw;
            fw.start();
            spinFor(seconds * 1000);
            const double fcpu = processCpuMs(ffplay.processId()) - f0;
            const double fwS = fw.elapsed() / 1000.0;
            std::printf("ffplay -fflags nobuffer -flags low_delay (SDL dummy drivers), %.1f s\n", fwS);
            if (ffplay.state() == QProcess::Running)
                std::printf("  process CPU: %.1f ms per second (%.1f%% of one core), all threads\n", fcpu / fwS,
                            fcpu / fwS / 10.0);
            else
                std::printf("  ffplay ended early (exit code %d)\n", ffplay.exitCode());
            ffplay.terminate();
            if (!ffplay.waitForFinished(3000))
                ffplay.kill();
            ffplay.waitForFinished(3000);
        }
    }

    c->applicationWillTerminate();
    c.reset();
    return 0;
}
