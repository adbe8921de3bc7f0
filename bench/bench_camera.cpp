// Camera command transport figures.
//
//   bench_camera                          one command round trip through
//                                         SendCommandRaw beside curl fetching
//                                         the same URL (Google Benchmark)
//   bench_camera --serve-download A MB    a simulated camera at A holding a
//                                         video of MB MiB (runs until killed)
//   bench_camera --save A URI TARGET      SaveContentTo from the camera at A
#include <BasicCameraController.h>
#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SimWorld.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {
const QString kAddress = QStringLiteral("127.0.24.1");

// The simulator and the client side that talks to it, in one process. Members are destroyed in
// reverse order, so the controller goes before the world.
struct Camera {
    Camera()
    {
        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        SimCamera* sim = world->addCamera(QStringLiteral("QLT-Bench"), QStringLiteral("12345678"));
        world->serve(kAddress, sim);
        auto camera = std::make_shared<NuvolanCamera>();
        camera->ipAddress = kAddress;
        controller = std::make_unique<BasicCameraController>(camera);
        controller->install();
    }
    std::unique_ptr<SimWorld> world;
    std::unique_ptr<BasicCameraController> controller;
};

// Built on the first call and shared from then on, so --serve-download and --save, which do not
// call it, start no simulator on kAddress.
Camera& camera()
{
    static Camera c;
    return c;
}

void BM_SendCommandRaw(benchmark::State& state)
{
    // Called for its side effect, ahead of the loop: the first call starts the simulator, which
    // must not land in a timed iteration.
    camera();
    // Handed no address here: the one to reach is set on the camera behind the installed
    // controller, so camera() has to come first.
    KorvexCameraAccess client;
    for (auto _ : state) {
        const long r = client.SendCommandRaw(QStringLiteral("/CGI/Finder"), QStringLiteral(""), QStringLiteral("GET"),
                                             QStringLiteral(""), false);
        if (r != 1)
            state.SkipWithError("command failed");
    }
}
BENCHMARK(BM_SendCommandRaw)->Unit(benchmark::kMicrosecond);

// curl's own time_total for the same request (its start-up is not counted).
void BM_CurlSameUrl(benchmark::State& state)
{
    camera();
    const QString url = QStringLiteral("http://%1/CGI/Finder").arg(kAddress);
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                            QStringLiteral("-w"), QStringLiteral("%{time_total}"), url});
        // False after 5 s, and also when curl could not be started.
        if (!curl.waitForFinished(5000)) {
            state.SkipWithError("curl did not finish");
            break;
        }
        // curl prints seconds and SetIterationTime takes seconds: an output of 0.001250 is
        // reported as 1250 us. UseManualTime below puts this figure in place of the loop's own
        // clock.
        state.SetIterationTime(curl.readAllStandardOutput().toDouble());
    }
}
BENCHMARK(BM_CurlSameUrl)->UseManualTime()->Unit(benchmark::kMicrosecond);

int serveDownload(const QString& address, qint64 mib, QCoreApplication& app)
{
    SimWorld::Options options;
    options.withStream = false;
    SimWorld world(options);
    SimCamera* sim = world.addCamera(QStringLiteral("QLT-Bench"), QStringLiteral("12345678"));
    // Leaves the new video as the sole file, so first() below is sure to be it.
    sim->clearFiles();
    sim->addVideo(QStringLiteral("BENCH.MP4"), mib * 1024 * 1024);
    if (!world.serve(address, sim))
        return 1;
    std::printf("%s\n", qPrintable(sim->videos().first().uri()));
    // exec() does not return until the process is killed, so a script reading through a pipe would
    // otherwise not see the URI.
    std::fflush(stdout);
    return app.exec();
}

// Needs a camera already serving at address, such as a --serve-download process, whose printed URI
// is the one to pass. The time covers the whole SaveContentTo call, and the exit code tells
// success from failure.
int save(const QString& address, const QString& uri, const QString& target)
{
    auto cam = std::make_shared<NuvolanCamera>();
    cam->ipAddress = address;
    BasicCameraController controller(cam);
    controller.install();
    KorvexCameraAccess client;
    QElapsedTimer t;
    t.start();
    const bool ok = client.SaveContentTo(uri, target);
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("SaveContentTo %s %.3f s\n", ok ? "ok" : "FAILED", seconds);
    return ok ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Both modes are looked for before the benchmark library sees the arguments. With too few
    // arguments neither matches and the benchmarks run.
    if (args.size() >= 4 && args.at(1) == QLatin1String("--serve-download"))
        return serveDownload(args.at(2), args.at(3).toLongLong(), app);
    if (args.size() >= 5 && args.at(1) == QLatin1String("--save"))
        return save(args.at(2), args.at(3), args.at(4));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
