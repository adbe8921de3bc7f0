/*
 * Times two stages of receiving video, with no network involved. Both benchmarks start from a loop
 * that is encoded once per size, kept, and cut in memory into RTP datagrams. The first sends these
 * through the parser into the assembler, renumbering each pass so that the repeats follow on. The
 * second joins parsed payloads into access units before timing starts, then times a fresh decoder
 * turning them into images. It also writes the byte stream to a file in the working directory.
 */
#include "PictureAssembler.h"
#include "RtpPacketParser.h"
#include "SimMediaLoop.h"
#include "VideoDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

// Receive-side throughput: RTP parsing with picture assembly, and H.264
// decoding with RGB conversion, on the simulator's stream.
namespace {
std::shared_ptr<const SimMediaLoop> loopFor(int w, int h)
{
    static std::map<std::pair<int, int>, std::shared_ptr<const SimMediaLoop>> cache;
    // A new key inserts a null pointer; l refers to the map's own slot, so the assignment below
    // fills the cache.
    auto& l = cache[{w, h}];
    if (!l)
        l = SimMediaLoop::encode(QStringLiteral("BENCH"), 1400, w, h, 90);
    return l;
}

std::vector<QByteArray> datagrams(const SimMediaLoop& loop)
{
    std::vector<QByteArray> out;
    quint16 seq = 0;
    quint32 ts = 0;
    for (const auto& f : loop.video) {
        for (size_t i = 0; i < f.payloads.size(); ++i) {
            QByteArray h(12, '\0');
            h[0] = char(0x80);
            // Marker bit on a picture's last packet, payload type 96 in the low seven bits: 0xE0
            // for the last, 0x60 for the others.
            h[1] = char((i + 1 == f.payloads.size() ? 0x80 : 0) | 96);
            h[2] = char(seq >> 8);
            h[3] = char(seq & 0xFF);
            h[4] = char(ts >> 24);
            h[5] = char(ts >> 16);
            h[6] = char(ts >> 8);
            h[7] = char(ts);
            ++seq;
            out.push_back(h + f.payloads[i]);
        }
        // 3000 ticks are 1/30 s on the 90 kHz clock usual for RTP video; all packets of one
        // picture share a timestamp.
        ts += 3000;
    }
    return out;
}

void BM_ParseAndAssemble(benchmark::State& state)
{
    const auto loop = loopFor(432, 240);
    const auto dgrams = datagrams(*loop);
    RtpPacketParser parser;
    PictureAssembler assembler;
    QByteArray au;
    int seqBase = 0;
    for (auto _ : state) {
        for (const QByteArray& d : dgrams) {
            RtpPacket p = parser.parseRtpPacket(d);
            // With 1000 datagrams, the second pass starts at 1000 and the 67th at 66000 % 65536 =
            // 464. Without the shift, each pass would jump back to 0.
            p.seqNumber = (p.seqNumber + seqBase) % 65536;
            p.timeStamp += static_cast<quint32>(seqBase) * 1000;
            benchmark::DoNotOptimize(assembler.addPacket(p, &au));
        }
        seqBase += static_cast<int>(dgrams.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dgrams.size()));
    state.SetLabel("packets");
}
BENCHMARK(BM_ParseAndAssemble);

void BM_DecodeToRgb(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto loop = loopFor(w, h);
    // The loop's byte stream, one access unit per picture.
    std::vector<QByteArray> aus;
    {
        RtpPacketParser parser;
        const auto dgrams = datagrams(*loop);
        QByteArray cur;
        for (const QByteArray& d : dgrams) {
            const RtpPacket p = parser.parseRtpPacket(d);
            cur += p.payload;
            if (p.end) {
                aus.push_back(cur);
                cur.clear();
            }
        }
    }
    const QString file = QStringLiteral("bench_stream_%1x%2.264").arg(w).arg(h);
    QFile out(file);
    // Ten passes of the loop (each starts on a key picture) for the reference tool.
    if (out.open(QIODevice::WriteOnly))
        for (int i = 0; i < 10; ++i)
            out.write(loop->annexB);
    int64_t pictures = 0;
    for (auto _ : state) {
        // New for each pass, so no reference pictures carry over; building it is part of the
        // measured time.
        VideoDecoder decoder(0, 0, 1, 1);
        for (const QByteArray& au : aus) {
            decoder.decodeFrame(au);
            const QImage img = decoder.getDecodedFrame(0);
            // Counts images that came out, so an access unit yielding none does not raise the
            // reported rate.
            if (!img.isNull())
                ++pictures;
            benchmark::DoNotOptimize(img.constBits());
        }
    }
    state.SetItemsProcessed(pictures);
    state.SetLabel("pictures");
}
BENCHMARK(BM_DecodeToRgb)->Args({432, 240})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
