// Runs each fuzz harness on its committed corpus plus a fixed, seeded set of
// mutations (truncations, bit flips, inserted bytes and tokens, cut or
// repeated slices), so that the harnesses guard the parsers in every build.
#include "Log.h"
#include "RtspClient.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

// Declared outside the unnamed namespace so that they link to the harness definitions; inside it
// they would name other functions. Each must accept any bytes, even none, and reports a broken
// rule by throwing std::logic_error. The return value is not used here.
int FuzzCameraReply(const uint8_t* data, size_t size);
int FuzzLoginHeader(const uint8_t* data, size_t size);
int FuzzCloudDocument(const uint8_t* data, size_t size);
int FuzzRtspReply(const uint8_t* data, size_t size);
int FuzzRtpPacket(const uint8_t* data, size_t size);
int FuzzAnnouncement(const uint8_t* data, size_t size);
int FuzzSimRequest(const uint8_t* data, size_t size);
int FuzzHttpReply(const uint8_t* data, size_t size);

namespace {

using Entry = int (*)(const uint8_t*, size_t);

struct Harness {
    const char* name;   // also the corpus folder
    Entry entry;
    int mutations;
};

void PrintTo(const Harness& h, std::ostream* os) { *os << h.name; }

constexpr int kMutations = 3000;

// Pieces that steer mutations towards the parsers' decisions.
// clang-format off
const char* const kTokens[] = {"\r\n\r\n", "\r\n", "<", ">", "</", "<Name>", "</Name>", "<SSID>", "</SSID>",
                               "Content-Length: ", "Transfer-Encoding: chunked", "0\r\n\r\n", "Session: ", "Set-Cookie:", "Cookie: Session=", "?", ":",
                               "-2147483649", "99999999999999999999", "\xff\xfe", "\0"};
// clang-format on

QList<QByteArray> corpus(const char* name)
{
    QList<QByteArray> files;
    const QDir dir(qEnvironmentVariable("TM_SOURCE_DIR") + QStringLiteral("/fuzz/corpus/") + QLatin1String(name));
    // Sorted by name, so a seed keeps its index and gets the same mutations on each run. An
    // unreadable file is skipped, and a missing folder gives an empty list, which the test
    // rejects.
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(file));
        if (f.open(QIODevice::ReadOnly))
            files.append(f.readAll());
    }
    return files;
}

QByteArray mutate(QByteArray input, std::mt19937& rng)
{
    // Both ends are included, so pick(n) has n + 1 outcomes and n must not be negative. That is
    // why the cases that pass size() - 1 first rule out an empty input.
    auto pick = [&rng](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n)(rng); };
    const int steps = 1 + int(pick(3));
    for (int s = 0; s < steps; ++s) {
        switch (pick(5)) {
        case 0:   // truncation
            input.truncate(pick(input.size()));
            break;
        case 1:   // bit flip
            if (!input.isEmpty()) {
                const qsizetype at = pick(input.size() - 1);
                input[at] = char(input.at(at) ^ (1 << pick(7)));
            }
            break;
        case 2:   // inserted random bytes
            for (qsizetype n = 1 + pick(3); n > 0; --n)
                input.insert(pick(input.size()), char(pick(255)));
            break;
        case 3: {   // inserted token
            const char* token = kTokens[pick(std::size(kTokens) - 1)];
            // The last token is a lone NUL, whose qstrlen is 0; taking one byte for it keeps this
            // case from inserting nothing.
            const qsizetype length = *token ? qsizetype(qstrlen(token)) : 1;
            input.insert(pick(input.size()), QByteArray(token, length));
            break;
        }
        case 4:   // slice cut out
            if (!input.isEmpty()) {
                const qsizetype at = pick(input.size() - 1);
                // Cuts at least one byte and never past the end: with 10 bytes and at = 7 it
                // removes 1 to 3 bytes.
                input.remove(at, 1 + pick(input.size() - at - 1));
            }
            break;
        default: {   // slice repeated
            const qsizetype at = pick(input.size());
            const QByteArray slice = input.mid(at, pick(16));
            input.insert(pick(input.size()), slice);
            break;
        }
        }
    }
    return input;
}

class FuzzReplay : public testing::TestWithParam<Harness> {
protected:
    // Keeps what is logged about thousands of broken inputs out of the test output; later suites
    // get the log back.
    static void SetUpTestSuite() { Log::setStderrEnabled(false); }
    static void TearDownTestSuite() { Log::setStderrEnabled(true); }
};

TEST_P(FuzzReplay, CorpusAndMutationsKeepEveryRule)
{
    const Harness h = GetParam();
    const QList<QByteArray> seeds = corpus(h.name);
    // Must stop here: with no seeds, i % seeds.size() below would divide by zero.
    ASSERT_FALSE(seeds.isEmpty()) << "no corpus for " << h.name;

    std::vector<QByteArray> inputs{QByteArray()};
    for (const QByteArray& seed : seeds)
        inputs.push_back(seed);
    // qHash without a seed argument uses 0 and not the per-process seed, so the inputs repeat from
    // run to run, while the name gives each harness its own sequence.
    std::mt19937 rng(0x7E1A0u + uint32_t(qHash(QByteArray(h.name))));
    // Seeds take turns, and each mutation starts from the unchanged seed: with 5 seeds, i = 7
    // mutates seed 2.
    for (int i = 0; i < h.mutations; ++i)
        inputs.push_back(mutate(seeds.at(i % seeds.size()), rng));

    int broken = 0;
    for (const QByteArray& input : inputs) {
        // A copy of exactly the input's size lets a sanitizer see any over-read.
        const std::vector<uint8_t> bytes(input.begin(), input.end());
        try {
            h.entry(bytes.data(), bytes.size());
        } catch (const std::logic_error& e) {
            // Every such failure is counted, but only the first five are printed, with at most 400
            // hex digits, that is 200 bytes. An exception of another kind is not caught here and
            // ends the test at once.
            if (++broken <= 5)
                ADD_FAILURE() << h.name << ": " << e.what() << " for input " << input.toHex().left(400).constData();
        }
    }
    EXPECT_EQ(broken, 0) << h.name << ": " << inputs.size() << " inputs";
}

// The name serves as corpus folder, random seed and test name, so it must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzReplay,
                         testing::Values(Harness{"fuzz_camera_reply", FuzzCameraReply, kMutations},
                                         Harness{"fuzz_login_header", FuzzLoginHeader, kMutations},
                                         Harness{"fuzz_cloud_document", FuzzCloudDocument, kMutations},
                                         Harness{"fuzz_rtsp_reply", FuzzRtspReply, kMutations},
                                         Harness{"fuzz_rtp_packet", FuzzRtpPacket, kMutations},
                                         Harness{"fuzz_announcement", FuzzAnnouncement, kMutations},
                                         Harness{"fuzz_sim_request", FuzzSimRequest, kMutations},
                                         Harness{"fuzz_http_reply", FuzzHttpReply, kMutations}),
                         [](const testing::TestParamInfo<Harness>& info) { return std::string(info.param.name); });

}   // namespace

// Faults the fuzzers found, pinned down by their smallest forms.

TEST(FuzzFindings, SessionIdentifierKeepsNoLineBreakOfTheReply)
{
    // An RTSP client sends the identifier back in its own headers, where a CR or LF would start a
    // new line. The identifier runs on past the line end, so the next header joins it without the
    // break: 4A3F, CR LF, CSeq: 3 gives 4A3FCSeq: 3.
    const struct {
        const char* reply;
        const char* id;
    } cases[] = {
        {"RTSP/1.0 200 OK\r\nSession: 4A3F\r\n\r\n", "4A3F"},
        {"RTSP/1.0 200 OK\r\nSession: 4A3F\r\nCSeq: 3\r\n\r\n", "4A3FCSeq: 3"},
        // A pair inside a pair leaves a CR LF behind once the inner one goes.
        {"RTSP/1.0 200 OK\r\nSession: 4A\r\r\n\nX-Evil: 1\r\n\r\n", "4AX-Evil: 1"},
        {"RTSP/1.0 200 OK\r\nSession: 4A\nX-Evil: 1\r\n\r\n", "4AX-Evil: 1"},
        {"RTSP/1.0 200 OK\r\nSession: 4A\rX\r\n\r\n", "4AX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtspClient::sessionIdFrom(QByteArray(c.reply)), QString::fromLatin1(c.id)) << c.reply;
}
