// How fast the Album page fills with 500 files, and how long the main thread
// is ever busy at a stretch meanwhile: time to the first page of thumbnails on
// the grid, time to all of them, and the longest gap between the ticks of a
// 1 ms timer on the main thread (a step that blocks the window). With --curl,
// curl then fetches the same 500 thumbnail URLs one after another in one
// process, for comparison with the whole listing.
//
//   album_view [--files 500] [--address 127.0.131.1] [--curl]
//
// Run with QT_QPA_PLATFORM=offscreen (or under Xvfb).
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "SimCamera.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "myFileViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("files"), QStringLiteral("Videos on the camera."), QStringLiteral("n"), QStringLiteral("500")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Loopback address of the camera."),
                      QStringLiteral("address"), QStringLiteral("127.0.131.1")});
    parser.addOption({QStringLiteral("curl"), QStringLiteral("Also fetch the thumbnails with curl.")});
    parser.process(app);
    const int files = parser.value(QStringLiteral("files")).toInt();
    const QString address = parser.value(QStringLiteral("address"));

    SimWorld world{SimWorld::Options{0, 0, false}};
    SimCamera* cam = world.addCamera(QStringLiteral("QLT-Bench"), QStringLiteral("12345678"));
    cam->addSampleFiles(files, 0, 4096);
    if (!world.serve(address, cam)) {
        std::fprintf(stderr, "%s\n", qPrintable(world.lastError()));
        return 1;
    }
    CameraConfig::setDefaultAddress(address);
    CameraConfig::setHttpPort(world.httpPort());

    SimulatedWiFi wifi;
    ScriptedAlertPresenter alerts;
    KorvexAppDelegate::Dependencies deps;
    deps.wifi = &wifi;
    deps.alerts = &alerts;
    deps.quit = [] {};
    KorvexAppDelegate c(std::move(deps));
    c.applicationDidFinishLaunching();
    c.videoCamera()->setIpAddress(address);
    if (c.m_CamAccess->Login(QStringLiteral("12345678")) != 1) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    c.setContentView(c.CameraView);

    // The main thread's longest stretch without turning its event loop.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = qMax(longestGapMs, sinceTick.elapsed());
        sinceTick.restart();
    });

    QElapsedTimer t;
    qint64 firstPageMs = -1;
    qint64 allMs = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qsizetype shown = c.m_ThumbViewer->images().size();
        if (firstPageMs < 0 && shown > 0)
            firstPageMs = t.elapsed();
        if (shown == files && !c.m_GetVideoList) {
            allMs = t.elapsed();
            QCoreApplication::exit(0);
        }
        if (t.elapsed() > 600000)
            QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, [&] {
        t.start();
        sinceTick.start();
        tick.start(1);
        watch.start(2);
        c.onFuncSelected(c.BtnAlbum);
    });
    const int rc = app.exec();
    tick.stop();
    std::printf("album_view: %d files, first page on the grid %lld ms, all %lld ms, longest main-thread step %lld ms\n",
                files, firstPageMs, allMs, longestGapMs);

    if (parser.isSet(QStringLiteral("curl"))) {
        QTemporaryFile config;
        if (!config.open())
            return 1;
        for (const SimFile& f : cam->videos()) {
            const QUrl url = KorvexCameraAccess::cameraUrl(address, f.thumbnailUri());
            config.write(QStringLiteral("url = \"%1\"\noutput = \"/dev/null\"\n").arg(url.toString()).toUtf8());
        }
        config.flush();
        QProcess curl;
        QElapsedTimer ct;
        ct.start();
        // The simulator answers on this thread: keep its loop turning.
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
        while (curl.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("curl: %d thumbnails one after another %lld ms\n", files, ct.elapsed());
    }
    c.applicationWillTerminate();
    return rc;
}
