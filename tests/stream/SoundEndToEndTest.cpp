#include "SimStreamServer.h"
#include "StreamSession.h"
#include "TestUtil.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

// The simulator's tone, received, decoded and played through OpenAL Soft's
// wave driver into STREAM_WAV. This binary owns 127.0.44.x and ports from 21900.
namespace {
// Channel 0 of a WAV file (PCM 16-bit or float 32, plain or extensible).
std::vector<double> readChannel0(const QString& path, int* rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray w = f.readAll();
    int channels = 0, bits = 0;
    bool isFloat = false;
    std::vector<double> out;
    for (qsizetype at = 12; at + 8 <= w.size();) {
        const QByteArray id = w.mid(at, 4);
        qsizetype len = qFromLittleEndian<quint32>(w.constData() + at + 4);
        const char* body = w.constData() + at + 8;
        if (id == "fmt ") {
            const int tag = qFromLittleEndian<quint16>(body);
            channels = qFromLittleEndian<quint16>(body + 2);
            *rate = static_cast<int>(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
            isFloat = tag == 3 || (tag == 0xFFFE && len >= 26 && qFromLittleEndian<quint16>(body + 24) == 3);
        } else if (id == "data") {
            // The driver may not have patched the size if it stopped early.
            if (len == 0 || at + 8 + len > w.size())
                len = w.size() - at - 8;
            const int step = channels * bits / 8;
            for (qsizetype i = 0; step > 0 && i + step <= len; i += step) {
                if (isFloat && bits == 32)
                    out.push_back(qFromLittleEndian<float>(body + i));
                else if (bits == 16)
                    out.push_back(qFromLittleEndian<qint16>(body + i) / 32768.0);
            }
            break;
        }
        at += 8 + len + (len & 1);
    }
    return out;
}
}

TEST(SoundEndToEndTest, SimulatorToneComesOutAsOneKilohertz)
{
    const QString wav = qEnvironmentVariable("STREAM_WAV");
    ASSERT_FALSE(wav.isEmpty());
    QFile::remove(wav);
    RtspClient::PORT = 21900;
    SimStreamServer server(QHostAddress(QStringLiteral("127.0.44.1")));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(testutil::waitUntil([&] { return server.isLoopReady(); }, 20000));
    {
        StreamSession session;
        session.setPlayAudio(true);
        session.start(QStringLiteral("127.0.44.1"));
        ASSERT_TRUE(testutil::waitUntil([&] { return session.counters().audioFramesDecoded >= 90; }, 15000));
        session.stop();   // closes the device: the driver finishes the file
    }
    int rate = 0;
    const std::vector<double> s = readChannel0(wav, &rate);
    ASSERT_GT(rate, 0);
    ASSERT_GT(s.size(), static_cast<size_t>(rate / 2));

    // Sound plays as it arrives, so short gaps may cut it into stretches:
    // count zero crossings inside stretches of at least 10 ms.
    const size_t minStretch = static_cast<size_t>(rate / 100);
    double seconds = 0;
    int crossings = 0;
    size_t begin = 0, quiet = 0;
    auto closeStretch = [&](size_t end) {
        if (end - begin < minStretch)
            return;
        for (size_t i = begin + 1; i < end; ++i)
            if ((s[i - 1] < 0) != (s[i] < 0))
                ++crossings;
        seconds += double(end - begin) / rate;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > 0.01) {
            quiet = 0;
        } else if (++quiet == 24) {   // half a period of silence ends a stretch
            closeStretch(i - 23);
            begin = i + 1;
        } else if (quiet > 24) {
            begin = i + 1;
        }
    }
    closeStretch(s.size());
    ASSERT_GT(seconds, 0.5) << "too little sound";
    const double hz = crossings / 2.0 / seconds;
    EXPECT_NEAR(hz, 1000.0, 30.0);
}
