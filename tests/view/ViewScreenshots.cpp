// Documentation screenshots of the View page: streaming from the demo's first
// camera, and the same camera in a mode without a live stream.
//   view_screenshots STREAMING.png NOTSUPPORTED.png [address]
// Run it under Xvfb (xvfb-run -a) or with QT_QPA_PLATFORM=offscreen.
#include "AlertPresenter.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "RtspClient.h"
#include "SimCamera.h"
#include "SimDemo.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"

#include <QApplication>
#include <QPushButton>
#include <cstdio>

// Serves a simulated camera from its own process, logs the controller in to it and grabs the
// window after each of two visits to the View page. The camera must be served before the login,
// and the login must succeed before the page is opened. Failures up to the login return at once;
// later ones are carried in ok, so the shutdown call still runs and the exit code reports them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Localization::installLanguage(QStringLiteral("en"));
    const QStringList args = app.arguments();
    // Qt counts the program name as args[0], so two picture paths make a size of 3 and an address
    // makes it 4.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: view_screenshots STREAMING.png NOTSUPPORTED.png [address]\n");
        return 2;
    }
    const QString address = args.size() > 3 ? args[3] : QStringLiteral("127.0.119.1");
    RtspClient::PORT = 31700;

    SimWorld world;
    SimDemo::populate(world);
    SimCamera* cam = world.cameras().first();
    if (!world.serve(address, cam)) {
        std::fprintf(stderr, "cannot serve %s\n", qPrintable(address));
        return 1;
    }
    ScriptedAlertPresenter alerts;
    SimulatedWiFi wifi;
    // The controller gets pointers to wifi and alerts, which are declared before it and so are
    // destroyed after it.
    KorvexAppDelegate::Dependencies deps;
    deps.wifi = &wifi;
    deps.alerts = &alerts;
    deps.quit = [] {};
    KorvexAppDelegate c(deps);
    c.applicationDidFinishLaunching();
    c.window->show();

    auto camera = c.videoCamera();
    camera->setIpAddress(address);
    camera->setWifiId(cam->ssid());
    camera->setPassword(cam->password());
    c.m_CamAccess->setWiFiCamURL(QStringLiteral("http://") + address);
    if (c.m_CamAccess->Login(cam->password()) != 1) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    c.setContentView(c.CameraView);
    c.onFuncSelected(c.BtnViewHD);
    bool ok = testutil::waitUntil([&] { return c.isStreaming && c.BtnCamera->isEnabled(); }, 30000);
    testutil::spin(1500);   // a status poll or two
    // A timeout above leaves ok false, and the short circuit then skips this save, the mode change
    // and the second save.
    ok = ok && c.window->grab().save(args[1]);

    QVariantMap modes{{QStringLiteral("Sound"), cam->sound()},
                      {QStringLiteral("VIDEO_MODE"), QStringLiteral("VIDEO_EFFECTS")},
                      {QStringLiteral("PHOTO_MODE"), cam->photoMode()}};
    ok = ok && c.m_CamAccess->SetCameraSettings(modes, false, false);
    // Going to the album and back makes a new visit to View, which takes up the changed video
    // mode.
    c.onFuncSelected(c.BtnAlbum);
    c.onFuncSelected(c.BtnViewHD);
    testutil::spin(2500);
    ok = ok && c.window->grab().save(args[2]);

    c.applicationWillTerminate();
    std::fprintf(stderr, "screenshots %s\n", ok ? "saved" : "failed");
    return ok ? 0 : 1;
}
