// The built telmaron-sync --demo as a user without privileges: the demo's
// cameras must serve on ports such a user may open, and a port it may not
// open must be told in an alert. As root the app runs as nobody (what CI
// checks); as anyone else it runs as that user. Loopback 127.0.200.x.
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {
const QString kAddress = QStringLiteral("127.0.200.1");

QString appPath() { return qEnvironmentVariable("TM_BINARY_DIR") + QStringLiteral("/app/telmaron-sync"); }

// How the app is started: through setpriv as nobody when this test is root.
struct Launch {
    QString program;
    QStringList arguments;
    QString who;
};

// As nobody it runs a copy of the app in its home: the checkout may lie in a
// folder that nobody may not enter (the app carries its images; where it
// cannot read the build tree's translation tables it shows the keys, and
// nothing here reads a translated text).
Launch unprivileged(const QStringList& appArguments, const QString& home)
{
    if (::geteuid() != 0)
        return {appPath(), appArguments,
                QStringLiteral("the current user (uid %1; not root, so it cannot switch)").arg(::geteuid())};
    const QString copy = home + QStringLiteral("/telmaron-sync");
    if (!QFile::exists(copy) && !QFile::copy(appPath(), copy))
        return {};
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    return {setpriv,
            QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                        QStringLiteral("--clear-groups"), copy} +
                appArguments,
            QStringLiteral("nobody")};
}

// A home for the app that the unprivileged user may write.
class DemoRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                           QFileDevice::WriteOther | QFileDevice::ExeOther));
        ASSERT_TRUE(QFileInfo(appPath()).isExecutable()) << appPath().toStdString();
    }

    // Runs the app until it quits (or until stopWhen holds for its standard
    // error); returns its standard error.
    QString run(const QStringList& appArguments, const QString& screenshot,
                const std::function<bool(const QString&)>& stopWhen = {})
    {
        const Launch launch = unprivileged(appArguments, home.path());
        std::fprintf(stderr, "running telmaron-sync as %s\n", qPrintable(launch.who));
        if (launch.program.isEmpty()) {
            ADD_FAILURE() << "setpriv is not installed, or the app could not be copied";
            return {};
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ALSOFT_DRIVERS"), QStringLiteral("null"));
        env.insert(QStringLiteral("TELMARON_SCREENSHOT"), screenshot);
        for (const char* name : {"TELMARON_HTTP_PORT", "TELMARON_RTSP_PORT", "TELMARON_CAMERA_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(home.path());
        app.start(launch.program, launch.arguments);
        EXPECT_TRUE(app.waitForStarted()) << app.errorString().toStdString();
        QString err;
        bool stopped = false;
        while (app.state() != QProcess::NotRunning && !stopped) {
            app.waitForReadyRead(200);
            err += QString::fromLocal8Bit(app.readAllStandardError());
            app.readAllStandardOutput();
            if (stopWhen && stopWhen(err)) {
                app.kill();
                stopped = true;
            }
        }
        app.waitForFinished(10000);
        err += QString::fromLocal8Bit(app.readAllStandardError());
        if (!stopped) {
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.exitCode(), 0) << err.toStdString();
        }
        return err;
    }

    QTemporaryDir home;
};

// Share of pixels that differ between two pictures of the same size.
double differingShare(const QImage& a, const QImage& b)
{
    qint64 differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return double(differ) / double(qint64(a.width()) * a.height());
}

double meanBrightness(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (double(image.width()) * image.height());
}
}

TEST_F(DemoRunTest, JoinedDemoCameraShowsAMovingPicture)
{
    const QString window = home.filePath(QStringLiteral("window.png"));
    const QString picture = home.filePath(QStringLiteral("picture"));
    const QString err = run({QStringLiteral("--demo"), QStringLiteral("--camera-address"), kAddress},
                            window + QStringLiteral(",view,") + picture);
    EXPECT_FALSE(err.contains(QLatin1String("alert:"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("cannot listen on %1").arg(kAddress))) << err.toStdString();

    const QImage first(picture + QStringLiteral("-1.png"));
    const QImage second(picture + QStringLiteral("-2.png"));
    ASSERT_FALSE(first.isNull()) << err.toStdString();
    ASSERT_FALSE(second.isNull());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(QFile::exists(window));
    // A live picture: bright, and moving between the grabs (a still or
    // black picture, or the placeholder pattern, is neither).
    EXPECT_GT(meanBrightness(first), 40.0);
    EXPECT_GT(meanBrightness(second), 40.0);
    EXPECT_GT(differingShare(first, second), 0.05);
}

TEST_F(DemoRunTest, PrivilegedPortIsToldInAnAlert)
{
    QFile start(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (start.open(QIODevice::ReadOnly) && start.readAll().trimmed().toInt() <= 80)
        GTEST_SKIP() << "this system lets every user open port 80";
    const QString err = run({QStringLiteral("--demo"), QStringLiteral("--camera-address"), kAddress,
                             QStringLiteral("--http-port"), QStringLiteral("80")},
                            home.filePath(QStringLiteral("window.png")) + QStringLiteral(",view"),
                            [](const QString& e) { return e.contains(QLatin1String("alert:")); });
    const QString why = QStringLiteral("cannot listen on %1:80: The address is protected").arg(kAddress);
    EXPECT_TRUE(err.contains(QStringLiteral("alert: The demo camera QLT-Beach cannot start. ") + why))
        << err.toStdString();
}

TEST(DemoAddress, TheDemoRefusesAnAddressOtherThanLoopback)
{
    for (const char* address : {"0.0.0.0"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ALSOFT_DRIVERS"), QStringLiteral("null"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(appPath(),
                  {QStringLiteral("--demo"), QStringLiteral("--camera-address"), QString::fromLatin1(address)});
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished();
            ADD_FAILURE() << "the demo served on " << address;
            continue;
        }
        EXPECT_EQ(app.exitCode(), 2) << address;
        EXPECT_TRUE(app.readAllStandardError().contains("loopback")) << address;
    }
}
