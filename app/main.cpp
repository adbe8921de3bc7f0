// telmaron-sync: the window that remote-controls the cameras.
//
//   --camera-address A   TELMARON_CAMERA_ADDRESS   the camera's address (default 192.168.1.1)
//   --http-port P        TELMARON_HTTP_PORT        the camera's HTTP port (default 80)
//   --rtsp-port P        TELMARON_RTSP_PORT        the camera's RTSP port (default 554)
//   --wifi nm|sim        TELMARON_WIFI             NetworkManager (default) or simulated Wi-Fi
//   --demo               TELMARON_DEMO=1           simulated Wi-Fi and simulated cameras on loopback
//                                                   (127.0.60.1 and ports the system picks, unless given)
//   TELMARON_SCREENSHOT=path[,page[,picture]]       save the window as an image and quit
//                                                   (page: scanning, view, quad, album, setup, setup-ustream,
//                                                   setup-aplist);
//                                                   with view and picture, the live picture is also saved
//                                                   twice, 500 ms apart, as picture-1.png and picture-2.png
//                                                   (a moving picture makes them differ); stderr then
//                                                   tells the window's icon and the texts it shows
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "DesktopIdentity.h"
#include "KorvexAppDelegate.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "PictureView.h"
#include "StreamShare.h"
#include "myFileViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string_view>

#include "DemoWorld.h"
#include "NetworkManagerWiFi.h"
#include "SimDemo.h"
#include "SimulatedWiFi.h"

namespace {
// For checks of an installed copy: where the window's icon and texts came
// from, and each text the window shows (labels and buttons on screen).
void describeWindow(const QWidget& window)
{
    const DesktopIdentity::AppIcon icon = DesktopIdentity::loadIcon();
    QStringList sizes;
    for (const QSize& size : window.windowIcon().availableSizes())
        sizes << QString::number(size.width());
    std::fprintf(stderr, "window icon: %s from %s\n", qPrintable(sizes.join(u',')), qPrintable(icon.source));
    const QString language = Localization::currentLanguage();
    std::fprintf(stderr, "window language: %s from %s\n", qPrintable(language),
                 qPrintable(Localization::tableFile(language)));
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        if (!text.isEmpty())
            std::fprintf(stderr, "window text: %s\n", qPrintable(text.simplified()));
    }
}

QString option(const QCommandLineParser& parser, const char* name, const char* env)
{
    if (parser.isSet(QString::fromLatin1(name)))
        return parser.value(QString::fromLatin1(name));
    return qEnvironmentVariable(env);
}

// Saves the window with the given page open (documentation screenshots).
// In the demo, the first camera network is joined first, answering its
// password prompt with the password the prompt shows, so the pages show a
// camera.
void scheduleScreenshot(KorvexAppDelegate& app, const QString& request, bool demo)
{
    const QString path = request.section(u',', 0, 0);
    const QString page = request.section(u',', 1, 1);
    const QString picture = request.section(u',', 2, 2);
    auto save = [](const QPixmap& pixmap, const QString& file) {
        const bool ok = pixmap.save(file);
        std::fprintf(stderr, "screenshot %s: %s\n", qPrintable(file), ok ? "saved" : "failed");
    };
    auto grab = [&app, path, picture, save](int delayMs) {
        QTimer::singleShot(delayMs, &app, [&app, path, picture, save] {
            auto finish = [&app, path, save] {
                save(app.window->grab(), path);
                describeWindow(*app.window);
                app.window->setShouldClose({});
                app.terminateApplication();
            };
            if (picture.isEmpty() || !app.displayView) {
                finish();
                return;
            }
            save(app.displayView->grab(), picture + QStringLiteral("-1.png"));
            QTimer::singleShot(500, &app, [&app, picture, save, finish] {
                save(app.displayView->grab(), picture + QStringLiteral("-2.png"));
                finish();
            });
        });
    };
    auto openPage = [&app, page, grab] {
        QPushButton* b = page == QLatin1String("view") || page == QLatin1String("quad") ? app.BtnViewHD
                         : page == QLatin1String("album")                               ? app.BtnAlbum
                                                                                        : app.BtnSettings;
        app.setContentView(app.CameraView);
        app.onFuncSelected(b);
        if (page == QLatin1String("setup-ustream")) {
            const int y = app.SCUStreamNewUser->mapTo(app.SettingsContent, QPoint(0, 0)).y();
            app.SettingsArea->verticalScrollBar()->setValue(y - 260);
        }
        if (page == QLatin1String("setup-aplist"))
            app.onBtnCloudAPSetClick(app.SCloudAPBtn);
        if (page == QLatin1String("quad")) {
            // The three other demo cameras are enrolled (alerts answered
            // with the passwords their prompts show); the picture is taken
            // once every tile has shown a preview.
            QTimer::singleShot(1500, &app, [&app, grab] {
                app.onQuardView(app.BtnQuardView);
                auto* poll = new QTimer(&app);
                auto waited = std::make_shared<int>(0);
                QObject::connect(poll, &QTimer::timeout, &app, [&app, poll, waited, grab] {
                    bool ready = app.bFourScreenView;
                    for (qint64 fresh : app.quadFreshAt)
                        ready = ready && fresh != 0;
                    if (ready || ++*waited > 240) {
                        poll->stop();
                        grab(1200);
                    }
                });
                poll->start(250);
            });
            return;
        }
        if (page == QLatin1String("album")) {
            // The thumbnails are in by then; show a selection of two.
            QTimer::singleShot(2000, &app, [&app] {
                QListView* grid = app.m_ThumbViewer->collectionView();
                for (int row : {0, 2})
                    grid->selectionModel()->select(grid->model()->index(row, 0), QItemSelectionModel::Select);
            });
        }
        grab(page == QLatin1String("view") ? 7000 : 2500);   // the live view settles after 3.5 s
    };
    const bool onCameraScreen = page == QLatin1String("view") || page == QLatin1String("quad") ||
                                page == QLatin1String("album") || page.startsWith(QLatin1String("setup"));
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
                    // The View page opens first after the login and holds the
                    // tabs until its picture runs: switch pages only then.
                    const bool settled =
                        app.contentView() == app.CameraView && app.BtnSettings->isEnabled() && app.isStreaming;
                    if (settled || ++*waited > 150) {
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

// --help and --version only print: they need no window system, and without a
// display (a console, ssh) asking for one would end the app before it prints.
bool onlyPrints(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}
}

int main(int argc, char** argv)
{
    if (onlyPrints(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TELMARON sync."));
    QApplication::setApplicationVersion(QStringLiteral(TM_APP_VERSION));
    // The system's language choice decides the texts.
    Localization::install(app);
    // The desktop entry's id (Wayland app id) and the installed icon on every window.
    DesktopIdentity::apply(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Remote control for QLT Wi-Fi cameras"));
    parser.addHelpOption();
    // As Qt's own version option, with the terms on a second line.
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Displays version information."));
    parser.addOption(versionOption);
    parser.addOption(
        {QStringLiteral("camera-address"), QStringLiteral("The camera's address."), QStringLiteral("address")});
    parser.addOption(
        {QStringLiteral("cloud-mask"), QStringLiteral("Key of the cloud settings document."), QStringLiteral("mask")});
    parser.addOption({QStringLiteral("http-port"),
                      QStringLiteral("The camera's HTTP port (default 80; env TELMARON_HTTP_PORT)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("rtsp-port"),
                      QStringLiteral("The camera's RTSP port (default 554; env TELMARON_RTSP_PORT)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("share-rtsp"),
                      QStringLiteral("Where \"Share stream\" serves the live stream: [ADDR:]PORT (default "
                                     "127.0.0.1:8554, this computer only; env TELMARON_SHARE_RTSP)."),
                      QStringLiteral("[addr:]port")});
    parser.addOption({QStringLiteral("wifi"), QStringLiteral("Wi-Fi backend: nm or sim."), QStringLiteral("backend")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Simulated Wi-Fi and cameras on loopback.")});
    parser.process(app);
    if (parser.isSet(versionOption)) {
        std::fputs(qPrintable(QStringLiteral("%1 %2\n%3\n")
                                  .arg(QApplication::applicationName(), QApplication::applicationVersion(),
                                       QStringLiteral(TM_LICENSE_LINE))),
                   stdout);
        return 0;
    }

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
    if (const QString share = option(parser, "share-rtsp", "TELMARON_SHARE_RTSP"); !share.isEmpty()) {
        if (!StreamShare::parseListenAddress(share, &deps.shareAddress, &deps.sharePort, &error)) {
            std::fprintf(stderr, "--share-rtsp: %s\n", qPrintable(error));
            return 2;
        }
    }
    // The demo's cameras live in this process; the one whose network is
    // joined answers at the camera address, which stays on loopback, on
    // ports the system picks unless the user named them.
    std::unique_ptr<DemoWorld> demoWorld;
    ScriptedAlertPresenter screenshotAlerts;
    if (demo) {
        auto given = [&parser](const char* name, const char* env) {
            return parser.isSet(QString::fromLatin1(name)) || !qEnvironmentVariableIsEmpty(env);
        };
        if (!given("camera-address", "TELMARON_CAMERA_ADDRESS"))
            CameraConfig::setDefaultAddress(QStringLiteral("127.0.60.1"));
        // The simulated cameras answer any login and serve their files: they
        // are for this computer alone, like qlt-camsim's.
        if (!QHostAddress(CameraConfig::defaultAddress()).isLoopback()) {
            std::fprintf(stderr, "--demo serves its cameras on loopback addresses only, not on %s\n",
                         qPrintable(CameraConfig::defaultAddress()));
            return 2;
        }
        demoWorld = std::make_unique<DemoWorld>(
            CameraConfig::defaultAddress(), given("http-port", "TELMARON_HTTP_PORT") ? CameraConfig::httpPort() : 0,
            given("rtsp-port", "TELMARON_RTSP_PORT") ? CameraConfig::rtspPort() : 0);
        if (!demoWorld->error().isEmpty())
            std::fprintf(stderr, "demo: %s\n", qPrintable(demoWorld->error()));
        deps.passwordHint = &DemoWorld::passwordHint;
        // An unattended screenshot run answers every alert: a password
        // prompt with the password its placeholder shows; others are told
        // on stderr.
        if (!qEnvironmentVariableIsEmpty("TELMARON_SCREENSHOT")) {
            screenshotAlerts.setHandler([](const AlertRequest& alert) {
                if (alert.accessory != AlertRequest::Accessory::SecureField)
                    std::fprintf(stderr, "alert: %s %s\n", qPrintable(alert.message), qPrintable(alert.informative));
                return AlertResponse{0, alert.accessoryPlaceholder, {}, 0};
            });
            deps.alerts = &screenshotAlerts;
        }
    }
    std::unique_ptr<WiFiInterface> wifi;
    if (wifiKind == QLatin1String("nm"))
        wifi = std::make_unique<NetworkManagerWiFi>();
    else if (!demoWorld)
        wifi = std::make_unique<SimulatedWiFi>();
    deps.wifi = wifi ? wifi.get() : &demoWorld->wifi();

    KorvexAppDelegate controller(std::move(deps));
    if (demoWorld)
        demoWorld->setAlertPresenter(&controller.alertPresenter());
    controller.applicationDidFinishLaunching();
    const QString shot = qEnvironmentVariable("TELMARON_SCREENSHOT");
    if (!shot.isEmpty())
        scheduleScreenshot(controller, shot, demo);
    const int status = app.exec();
    controller.applicationWillTerminate();
    return status;
}
