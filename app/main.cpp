// telmaron-sync: the window that remote-controls the cameras.
//
//   --camera-address A   TELMARON_CAMERA_ADDRESS   the camera's address (default 192.168.1.1)
//   --wifi nm|sim        TELMARON_WIFI             NetworkManager (default) or simulated Wi-Fi
//   --demo               TELMARON_DEMO=1           simulated Wi-Fi and simulated cameras on loopback
//   TELMARON_SCREENSHOT=path[,page]                 save the window as an image and quit
//                                                   (page: scanning, view, album, setup, setup-ustream)
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "KorvexAppDelegate.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "NetworkManagerWiFi.h"
#include "SimulatedWiFi.h"
#include "MainThread.h"
#include "SimDemo.h"
#include "SimWorld.h"

namespace {
QString option(const QCommandLineParser& parser, const char* name, const char* env)
{
    if (parser.isSet(QString::fromLatin1(name)))
        return parser.value(QString::fromLatin1(name));
    return qEnvironmentVariable(env);
}

// Saves the window with the given page open (documentation screenshots).
// In the demo, the first camera network is joined first (main answers its
// password prompt), so the pages show a camera.
void scheduleScreenshot(KorvexAppDelegate& app, const QString& request, bool demo)
{
    const QString path = request.section(u',', 0, 0);
    const QString page = request.section(u',', 1, 1);
    auto grab = [&app, path](int delayMs) {
        QTimer::singleShot(delayMs, &app, [&app, path] {
            const bool ok = app.window->grab().save(path);
            std::fprintf(stderr, "screenshot %s: %s\n", qPrintable(path), ok ? "saved" : "failed");
            app.window->setShouldClose({});
            app.terminateApplication();
        });
    };
    auto openPage = [&app, page, grab] {
        QPushButton* b = page == QLatin1String("view")    ? app.BtnViewHD
                         : page == QLatin1String("album") ? app.BtnAlbum
                                                          : app.BtnSettings;
        app.setContentView(app.CameraView);
        app.onFuncSelected(b);
        if (page == QLatin1String("setup-ustream")) {
            const int y = app.SCUStreamNewUser->mapTo(app.SettingsContent, QPoint(0, 0)).y();
            app.SettingsArea->verticalScrollBar()->setValue(y - 260);
        }
        grab(page == QLatin1String("view") ? 7000 : 2500);   // the live view settles after 3.5 s
    };
    const bool onCameraScreen = page == QLatin1String("view") || page == QLatin1String("album") ||
                                page.startsWith(QLatin1String("setup"));
    QTimer::singleShot(1500, &app, [&app, demo, onCameraScreen, openPage, grab] {
        if (!onCameraScreen) {
            grab(700);
            return;
        }
        if (demo) {
            for (const DemoNetwork& n : SimDemo::networks()) {
                if (!n.isCamera)
                    continue;
                app.onWiFiSelected(n.ssid);
                auto* poll = new QTimer(&app);
                auto waited = std::make_shared<int>(0);
                QObject::connect(poll, &QTimer::timeout, &app, [&app, poll, waited, openPage] {
                    if (app.contentView() == app.CameraView || ++*waited > 150) {
                        poll->stop();
                        openPage();
                    }
                });
                poll->start(200);
                return;
            }
        }
        openPage();
    });
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TELMARON sync."));
    QApplication::setApplicationVersion(QStringLiteral(TM_APP_VERSION));
    // The system's language choice decides the texts.
    Localization::install(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Remote control for QLT Wi-Fi cameras"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("camera-address"), QStringLiteral("The camera's address."), QStringLiteral("address")});
    parser.addOption({QStringLiteral("cloud-mask"), QStringLiteral("Key of the cloud settings document."), QStringLiteral("mask")});
    parser.addOption({QStringLiteral("wifi"), QStringLiteral("Wi-Fi backend: nm or sim."), QStringLiteral("backend")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Simulated Wi-Fi and cameras on loopback.")});
    parser.process(app);

    QString error;
    if (!CameraConfig::apply(app.arguments().mid(1), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const bool demo = parser.isSet(QStringLiteral("demo")) || qEnvironmentVariableIntValue("TELMARON_DEMO") != 0;
    QString wifiKind = option(parser, "wifi", "TELMARON_WIFI");
    if (wifiKind.isEmpty())
        wifiKind = demo ? QStringLiteral("sim") : QStringLiteral("nm");
    if (wifiKind != QLatin1String("nm") && wifiKind != QLatin1String("sim")) {
        std::fprintf(stderr, "--wifi takes nm or sim\n");
        return 2;
    }

    KorvexAppDelegate::Dependencies deps;
    // The demo's cameras live in this process; the one whose network is
    // joined answers at the camera address, which stays on loopback.
    std::unique_ptr<SimWorld> demoWorld;
    ScriptedAlertPresenter screenshotAlerts;
    if (demo) {
        if (!parser.isSet(QStringLiteral("camera-address")) && qEnvironmentVariable("TELMARON_CAMERA_ADDRESS").isEmpty())
            CameraConfig::setDefaultAddress(QStringLiteral("127.0.60.1"));
        demoWorld = std::make_unique<SimWorld>();
        SimDemo::populate(*demoWorld);
        // An unattended screenshot run answers every alert, a password
        // prompt (its message is the network's name) with that password.
        if (!qEnvironmentVariableIsEmpty("TELMARON_SCREENSHOT")) {
            screenshotAlerts.setHandler([](const AlertRequest& alert) {
                for (const DemoNetwork& n : SimDemo::networks()) {
                    if (n.ssid == alert.message)
                        return AlertResponse{0, n.password, {}, 0};
                }
                return AlertResponse{};
            });
            deps.alerts = &screenshotAlerts;
        }
    }
    std::unique_ptr<WiFiInterface> wifi;
    if (wifiKind == QLatin1String("sim")) {
        auto sim = std::make_unique<SimulatedWiFi>();
        for (const DemoNetwork& n : SimDemo::networks())
            sim->addNetwork({n.ssid, n.rssi, n.wpa2, n.password});
        if (demoWorld)
            sim->setJoinedHook([world = demoWorld.get()](const QString& ssid) {
                MainThread::postAndWait([world, ssid] {
                    if (SimCamera* camera = world->cameraBySsid(ssid))
                        world->attach(CameraConfig::defaultAddress(), camera);
                });
            });
        wifi = std::move(sim);
    } else {
        wifi = std::make_unique<NetworkManagerWiFi>();
    }
    deps.wifi = wifi.get();

    KorvexAppDelegate controller(std::move(deps));
    controller.applicationDidFinishLaunching();
    const QString shot = qEnvironmentVariable("TELMARON_SCREENSHOT");
    if (!shot.isEmpty())
        scheduleScreenshot(controller, shot, demo);
    const int status = app.exec();
    controller.applicationWillTerminate();
    return status;
}
