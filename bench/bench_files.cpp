// The album's file figures against a simulated camera holding 500 files.
//
//   bench_files                           Google Benchmark, in process:
//                                         the first page and its thumbnails;
//                                         every page and every thumbnail one
//                                         by one; the same thumbnails alone,
//                                         beside one curl fetching those URLs
//                                         in turn
//   bench_files --serve A FILES MIB       a camera at A with FILES videos and
//                                         one more of MIB MiB; prints that
//                                         file's URI (runs until killed)
//   bench_files --save A URI TARGET       CameraFiles::save from the camera at A
#include <BasicCameraController.h>
#include <CameraFiles.h>
#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SimWorld.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {
const QString kAddress = QStringLiteral("127.0.26.1");
const QString kPassword = QStringLiteral("12345678");
constexpr int kFiles = 500;

struct Camera {
    Camera()
    {
        SimWorld::Options options;
        options.withStream = false;
        world = std::make_unique<SimWorld>(options);
        sim = world->addCamera(QStringLiteral("QLT-Bench"), kPassword);
        sim->addSampleFiles(kFiles, 0, 1024 * 1024);
        world->serve(kAddress, sim);
        camera = std::make_shared<NuvolanCamera>();
        camera->ipAddress = kAddress;
        controller = std::make_unique<BasicCameraController>(camera);
        controller->install();
        client = std::make_unique<KorvexCameraAccess>();
        client->Login(kPassword);
    }
    std::unique_ptr<SimWorld> world;
    SimCamera* sim = nullptr;
    std::shared_ptr<NuvolanCamera> camera;
    std::unique_ptr<BasicCameraController> controller;
    std::unique_ptr<KorvexCameraAccess> client;
};

Camera& camera()
{
    static Camera c;
    return c;
}

// Lists pages (the first only, or all) and fetches each page's thumbnails
// one by one, as the album does; false when anything failed.
bool listAndFetch(bool firstPageOnly, int* thumbnails)
{
    bool ok = true;
    *thumbnails = 0;
    CameraFiles::list(*camera().client, true, [&](const QList<CameraFileRecord>& page) {
        for (const CameraFileRecord& r : page) {
            const auto jpeg = CameraFiles::fetchThumbnail(kAddress, r.thumbnail);
            ok = ok && jpeg && CameraFiles::isDataValid(*jpeg);
            ++*thumbnails;
        }
        return !firstPageOnly;
    });
    return ok;
}

void BM_FirstPageAndItsThumbnails(benchmark::State& state)
{
    camera();
    int thumbnails = 0;
    for (auto _ : state) {
        if (!listAndFetch(true, &thumbnails) || thumbnails == 0)
            state.SkipWithError("listing or a thumbnail failed");
    }
    state.counters["thumbnails"] = thumbnails;
}
BENCHMARK(BM_FirstPageAndItsThumbnails)->Unit(benchmark::kMillisecond);

void BM_AllPagesAndEveryThumbnail(benchmark::State& state)
{
    camera();
    int thumbnails = 0;
    for (auto _ : state) {
        if (!listAndFetch(false, &thumbnails) || thumbnails != kFiles)
            state.SkipWithError("listing or a thumbnail failed");
    }
    state.counters["thumbnails"] = thumbnails;
}
BENCHMARK(BM_AllPagesAndEveryThumbnail)->Unit(benchmark::kMillisecond)->Iterations(3);

QStringList thumbnailUrls()
{
    QStringList urls;
    for (const SimFile& f : camera().sim->videos())
        urls.append(KorvexCameraAccess::cameraUrl(kAddress, f.thumbnailUri()).toString());
    return urls;
}

// The 500 thumbnails alone, one after the other.
void BM_EveryThumbnailInTurn(benchmark::State& state)
{
    camera();
    const QStringList urls = thumbnailUrls();
    for (auto _ : state) {
        for (const QString& url : urls) {
            const auto jpeg = CameraFiles::fetchThumbnail(kAddress, QUrl(url).path());
            if (!jpeg || !CameraFiles::isDataValid(*jpeg)) {
                state.SkipWithError("a thumbnail failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_EveryThumbnailInTurn)->Unit(benchmark::kMillisecond)->Iterations(3);

// One curl process fetching the same URLs in turn (each on a fresh
// connection, as the camera closes every one); its start-up is counted.
void BM_CurlEveryThumbnailInTurn(benchmark::State& state)
{
    camera();
    QTemporaryFile config;
    if (!config.open()) {
        state.SkipWithError("no config file");
        return;
    }
    for (const QString& url : thumbnailUrls())
        config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
    config.flush();
    for (auto _ : state) {
        QProcess curl;
        QElapsedTimer t;
        t.start();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("-K"), config.fileName()});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_CurlEveryThumbnailInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int serve(const QString& address, int files, qint64 mib, QApplication& app)
{
    SimWorld::Options options;
    options.withStream = false;
    SimWorld world(options);
    SimCamera* sim = world.addCamera(QStringLiteral("QLT-Bench"), kPassword);
    sim->addSampleFiles(files, 0, 1024 * 1024);
    sim->addVideo(QStringLiteral("BENCH.MP4"), mib * 1024 * 1024);
    if (!world.serve(address, sim))
        return 1;
    std::printf("%s\n", qPrintable(sim->videos().constLast().uri()));
    std::fflush(stdout);
    return app.exec();
}

int save(const QString& address, const QString& uri, const QString& target)
{
    auto cam = std::make_shared<NuvolanCamera>();
    cam->ipAddress = address;
    BasicCameraController controller(cam);
    controller.install();
    QElapsedTimer t;
    t.start();
    const bool ok = CameraFiles::save(uri, target) == CameraFiles::SaveResult::Saved;
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    std::printf("CameraFiles::save %s %.3f s\n", ok ? "ok" : "FAILED", seconds);
    return ok ? 0 : 1;
}
}

// The file-list parser alone on one long reply (the camera's entry form):
// 40,000 and 120,000 entries; time must grow with the entries, not their square.
void BM_ParseFileList(benchmark::State& state)
{
    QString text = QStringLiteral("<VideoList>");
    for (qint64 i = 0; i < state.range(0); ++i)
        text += QStringLiteral("<Name>V%1.MP4</Name><Size>1</Size>").arg(i, 7, 10, QLatin1Char('0'));
    text += QStringLiteral("</VideoList>");
    for (auto _ : state) {
        QStringList names, uris, thumbs, dates, sizes, resolutions;
        KorvexCameraAccess::parseFileList(text, names, uris, thumbs, dates, sizes, resolutions);
        benchmark::DoNotOptimize(names.size());
    }
    state.counters["MB"] = double(text.toUtf8().size()) / 1e6;
}
BENCHMARK(BM_ParseFileList)->Arg(40000)->Arg(120000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Thumbnails are painted with QPainter.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args.at(1) == QLatin1String("--serve"))
        return serve(args.at(2), args.at(3).toInt(), args.at(4).toLongLong(), app);
    if (args.size() >= 5 && args.at(1) == QLatin1String("--save"))
        return save(args.at(2), args.at(3), args.at(4));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
