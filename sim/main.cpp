/*
 * Command-line program that turns options into a running world of simulated cameras. Ports are
 * settled first because the world copies its options when made. Cameras are then created, either
 * by the demo or one per address, and configured before they are served, so the first reply
 * already shows the settings. Bad option values end the program with 2 and a failure to serve with
 * 1. Otherwise it runs its event loop while the cameras answer on the world's thread.
 */
#include "CameraConfig.h"
#include "SimDemo.h"
#include "SimWorld.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cmath>
#include <cstdio>

// qlt-camsim: simulated cameras on loopback addresses until killed.
int main(int argc, char** argv)
{
    // Pictures are painted with QPainter: a GUI application without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is built, so the variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qlt-camsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Wi-Fi cameras on loopback addresses."));
    parser.addHelpOption();
    // An option with a value name, here "ip", takes a value; one without is a switch read with
    // isSet().
    QCommandLineOption address(QStringLiteral("address"),
                               QStringLiteral("Serve a camera at this loopback address (repeatable)."),
                               QStringLiteral("ip"));
    QCommandLineOption ssid(QStringLiteral("ssid"), QStringLiteral("Camera name (repeatable, in address order)."),
                            QStringLiteral("name"));
    QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Camera password (repeatable)."),
                                QStringLiteral("text"));
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("The demo world; its first camera answers at the first --address "
                                           "(default 127.0.10.1), the others wait for a hand-over."));
    // The last argument is the default as text, so value() can be converted without asking
    // isSet(). Battery has no default and is therefore applied only when given.
    QCommandLineOption videos(QStringLiteral("videos"), QStringLiteral("Sample videos per camera."),
                              QStringLiteral("n"), QStringLiteral("5"));
    QCommandLineOption photos(QStringLiteral("photos"), QStringLiteral("Sample photos per camera."),
                              QStringLiteral("n"), QStringLiteral("8"));
    QCommandLineOption videoSize(QStringLiteral("video-size"), QStringLiteral("Bytes per sample video."),
                                 QStringLiteral("bytes"), QStringLiteral("2097152"));
    QCommandLineOption battery(QStringLiteral("battery"), QStringLiteral("Battery level."), QStringLiteral("percent"));
    QCommandLineOption lowBattery(QStringLiteral("low-battery"), QStringLiteral("Answer every command with -7."));
    QCommandLineOption unpaddedClock(QStringLiteral("unpadded-clock"),
                                     QStringLiteral("Send the clock's month, day, hour and minute without leading "
                                                    "zeros (2014/2/3 9:5)."));
    QCommandLineOption announce(
        QStringLiteral("announce"),
        QStringLiteral("Send announcement datagrams to this address:port (e.g. 127.0.0.1:43110)."),
        QStringLiteral("target"));
    QCommandLineOption noStream(QStringLiteral("no-stream"), QStringLiteral("No RTSP server."));
    QCommandLineOption httpPort(QStringLiteral("http-port"),
                                QStringLiteral("HTTP port of every camera (default 80; env TELMARON_HTTP_PORT)."),
                                QStringLiteral("port"));
    QCommandLineOption rtspPort(QStringLiteral("rtsp-port"),
                                QStringLiteral("RTSP port of every camera (default 554; env TELMARON_RTSP_PORT)."),
                                QStringLiteral("port"));
    QCommandLineOption cloudMask(QStringLiteral("cloud-mask"),
                                 QStringLiteral("One-byte key of the cloud settings document (e.g. 0x5a)."),
                                 QStringLiteral("mask"));
    QCommandLineOption oddThumbnails(QStringLiteral("odd-thumbnails"),
                                     QStringLiteral("The first four videos' thumbnails are short, have wrong "
                                                    "markers, announce 60000x60000 and never end."));
    QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    QCommandLineOption clockOffset(QStringLiteral("clock-offset"),
                                   QStringLiteral("Seconds the camera's clock is ahead of the computer's (negative: "
                                                  "behind; repeatable, in address order)."),
                                   QStringLiteral("seconds"));
    parser.addOptions({address, ssid, password, demo, videos, photos, videoSize, battery, lowBattery, unpaddedClock,
                       announce, noStream, httpPort, rtspPort, cloudMask, oddThumbnails, quiet, clockOffset});
    // Prints the help or an error for an unknown option and ends the program itself, so the code
    // below sees only known options.
    parser.process(app);

    SimWorld::Options options;
    // The same settings as the app's and the CLI's, so that one environment
    // serves all three.
    const struct {
        // Each row joins an option, its environment variable and the field to fill, so both ports
        // share the checks below.
        const QCommandLineOption& option;
        const char* env;
        quint16* port;
    } ports[] = {{httpPort, "TELMARON_HTTP_PORT", &options.httpPort},
                 {rtspPort, "TELMARON_RTSP_PORT", &options.rtspPort}};
    for (const auto& p : ports) {
        // The command line wins over the environment. With --http-port 8080 the variable is not
        // read at all, and given also decides which name the error message shows.
        const bool given = parser.isSet(p.option);
        const QString text = given ? parser.value(p.option) : qEnvironmentVariable(p.env);
        // Neither source set: the field keeps its default, 80 or 554.
        if (text.isEmpty())
            continue;
        if (!CameraConfig::parsePort(text, p.port)) {
            std::fprintf(stderr, "qlt-camsim: %s takes a port number from 1 to 65535, not \"%s\"\n",
                         given ? qPrintable(QStringLiteral("--") + p.option.names().constFirst()) : p.env,
                         qPrintable(text));
            return 2;
        }
    }
    options.withStream = !parser.isSet(noStream);
    // Declared after app, so it is destroyed first and its servers go while the application object
    // still exists.
    SimWorld world(options);
    world.setVerbose(!parser.isSet(quiet));

    QStringList addresses = parser.values(address);
    for (const QString& a : addresses) {
        // Only the prefix is tested. Text such as "127.x" passes here and is turned down later by
        // serve(), with exit code 1.
        if (!a.startsWith(QLatin1String("127."))) {
            std::fprintf(stderr, "qlt-camsim: %s is not a loopback address\n", qPrintable(a));
            return 2;
        }
    }
    QList<SimCamera*> served;
    if (parser.isSet(demo)) {
        SimDemo::populate(world);
        if (addresses.isEmpty())
            addresses.append(QStringLiteral("127.0.10.1"));
        // Only the first demo camera is served, so further addresses stay unused. The name,
        // password and sample options are not read in this branch.
        served.append(world.cameras().constFirst());
    } else {
        if (addresses.isEmpty())
            addresses.append(QStringLiteral("127.0.10.1"));
        const QStringList names = parser.values(ssid);
        const QStringList passwords = parser.values(password);
        for (int i = 0; i < addresses.size(); ++i) {
            // Names and passwords pair with addresses by position, and missing ones get defaults:
            // two addresses with one --ssid name the second camera QLT-SIM2.
            const QString name = names.value(i, QStringLiteral("QLT-SIM%1").arg(i + 1));
            SimCamera* camera = world.addCamera(name, passwords.value(i, QStringLiteral("12345678")));
            camera->addSampleFiles(parser.value(videos).toInt(), parser.value(photos).toInt(),
                                   parser.value(videoSize).toLongLong());
            if (parser.isSet(oddThumbnails)) {
                using T = SimFileOverride::Thumbnail;
                // The index follows the order of the list below, so video 0 gets the short
                // thumbnail and video 3 the endless one.
                int index = 0;
                for (const T body : {T::Short, T::WrongMarkers, T::HugeDimensions, T::Endless}) {
                    SimFileOverride how;
                    how.thumbnailBody = body;
                    camera->overrideFile(true, index++, how);
                }
            }
            served.append(camera);
        }
    }
    if (parser.isSet(cloudMask)) {
        bool ok = false;
        // Base 0 reads the prefix: 0x5a gives 90, and a leading zero means octal, so 010 gives 8.
        const uint mask = parser.value(cloudMask).toUInt(&ok, 0);
        // Checked before the cast to 8 bits, which would turn 256 into 0.
        if (!ok || mask > 255) {
            std::fprintf(stderr, "qlt-camsim: --cloud-mask takes 0..255\n");
            return 2;
        }
        for (SimCamera* camera : world.cameras())
            camera->setCloudMask(static_cast<quint8>(mask));
    }
    // Every camera of the world, so that the demo's cameras behind a
    // hand-over send their clock alike.
    for (SimCamera* camera : world.cameras())
        camera->setUnpaddedClock(parser.isSet(unpaddedClock));
    const QStringList offsets = parser.values(clockOffset);
    // Offsets pair with served cameras by position; surplus ones are ignored, so with the demo
    // only the first counts.
    for (int i = 0; i < offsets.size() && i < served.size(); ++i) {
        bool ok = false;
        const double seconds = offsets[i].toDouble(&ok);
        // The limit is 400 days, or 34560000 seconds, either way.
        if (!ok || std::abs(seconds) > 400.0 * 86400) {
            std::fprintf(stderr, "qlt-camsim: --clock-offset takes seconds, not \"%s\"\n", qPrintable(offsets[i]));
            return 2;
        }
        // Fractions are kept to the millisecond: -2.25 becomes -2250.
        served[i]->setClockOffsetMs(static_cast<qint64>(std::llround(seconds * 1000)));
    }
    for (int i = 0; i < served.size() && i < addresses.size(); ++i) {
        SimCamera* camera = served[i];
        if (parser.isSet(battery))
            camera->setBattery(parser.value(battery).toInt());
        camera->setLowBattery(parser.isSet(lowBattery));
        // A failure at a later address ends the whole program, and the addresses already started
        // go down with the world.
        if (!world.serve(addresses[i], camera)) {
            std::fprintf(stderr, "qlt-camsim: %s\n", qPrintable(world.lastError()));
            return 1;
        }
        std::fprintf(stderr, "qlt-camsim: %s at %s (MAC %s)\n", qPrintable(camera->ssid()), qPrintable(addresses[i]),
                     qPrintable(camera->mac()));
        if (parser.isSet(announce)) {
            const QString target = parser.value(announce);
            const QString host = target.section(QLatin1Char(':'), 0, 0);
            const quint16 port = static_cast<quint16>(target.section(QLatin1Char(':'), 1).toUInt());
            if (!host.startsWith(QLatin1String("127."))) {
                std::fprintf(stderr, "qlt-camsim: announcements go to loopback addresses only\n");
                return 2;
            }
            // Must follow serve(), since announcing needs an address that is already served.
            world.startAnnouncing(addresses[i], QHostAddress(host), port ? port : 43110);
        }
    }
    // Keeps main, and with it the world, alive; the servers do not depend on this loop.
    return app.exec();
}
