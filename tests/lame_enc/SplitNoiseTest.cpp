// Noise-like sources keep a CBR encoder's bit reservoir wherever it happened
// to be for minutes, so a piece's encoder, primed on its own, can still hold
// far more reservoir at its cut than the stream before it leaves. Every thread
// count must still give a whole, valid MP3 of the source's exact length.
#include "Mp3Frames.h"
#include "SplitHarness.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zota::test;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif
#else
constexpr bool UnderThreadSanitizer = false;
#endif

enum class Source { SoxPink, Pink, White, Square };

int16_t Clip(double v)
{
    return int16_t(std::clamp(std::lrint(v * 32767.0), -32768L, 32767L));
}

// True when the program found on PATH ran to a zero exit status.
// posix_spawn, not QProcess: Qt starts its child with a vfork-like clone,
// which GCC 12's ThreadSanitizer takes for a fork; the child's after-fork
// bookkeeping then lands on this thread's own state (the memory is shared),
// and from then on ThreadSanitizer no longer sees this thread take a lock or
// wait, so every later hand-off between it and the encoder's workers looks
// like a race. glibc's posix_spawn clones without passing through it.
bool RunToEnd(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The noise the fault was found with: sox's repeatable pink noise, the same
// in both channels, at the level sox gives it.
Pcm SoxPink(const QTemporaryDir& dir, int seconds)
{
    Pcm pcm;
    const std::string path = dir.filePath("pink.raw").toStdString();
    if (!RunToEnd({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer",
                   "-t", "raw", path, "synth", std::to_string(seconds), "pinknoise"}))
        return pcm;
    const std::string bytes = FileContents(path);
    pcm.samples.resize(bytes.size() / 2);
    std::memcpy(pcm.samples.data(), bytes.data(), pcm.samples.size() * 2);
    return pcm;
}

// Full-scale noise, as `sox synth pinknoise` makes it, or a loud square wave
// whose harmonics fill the spectrum; deterministic.
Pcm Generate(Source source, double seconds)
{
    Pcm pcm;
    const auto frames = int64_t(seconds * pcm.rate);
    pcm.samples.resize(size_t(frames * pcm.channels));
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    // Paul Kellet's filter: pink within 0.05 dB above 9 Hz.
    double b[1][7] = {};
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < pcm.channels; ++c) {
            double v = 0;
            if (source == Source::White) {
                v = 0.27 * white(random);
            } else if (source == Source::Pink) {
                // The same noise in both channels, as sox makes it.
                if (c > 0) {
                    pcm.samples[size_t(i * pcm.channels + c)] = pcm.samples[size_t(i * pcm.channels)];
                    continue;
                }
                double* s = b[0];
                const double w = white(random);
                s[0] = 0.99886 * s[0] + w * 0.0555179;
                s[1] = 0.99332 * s[1] + w * 0.0750759;
                s[2] = 0.96900 * s[2] + w * 0.1538520;
                s[3] = 0.86650 * s[3] + w * 0.3104856;
                s[4] = 0.55000 * s[4] + w * 0.5329522;
                s[5] = -0.7616 * s[5] - w * 0.0168980;
                v = (s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362) * 0.09;
                s[6] = w * 0.115926;
            } else {
                const double period = c == 0 ? 44100.0 / 997 : 44100.0 / 1511;
                v = std::fmod(double(i), period) < period / 2 ? 0.95 : -0.95;
            }
            pcm.samples[size_t(i * pcm.channels + c)] = Clip(v);
        }
    }
    return pcm;
}

struct NoiseCase {
    const char* name;
    Source source;
    bool vbr;
    std::vector<unsigned> threads;
};

std::vector<NoiseCase> Cases()
{
    if (UnderThreadSanitizer)
        return {{"sox_pink_cbr", Source::SoxPink, false, {8, 64}}};
    const std::vector<unsigned> all{1, 2, 3, 8, 10, 16, 32, 64};
    return {
        {"sox_pink_cbr", Source::SoxPink, false, all},
        {"pink_cbr", Source::Pink, false, all},
        {"white_cbr", Source::White, false, all},
        {"square_cbr", Source::Square, false, all},
        {"sox_pink_vbr", Source::SoxPink, true, {1, 3, 10, 64}},
    };
}

class SplitNoise : public testing::TestWithParam<NoiseCase> {};

// Each thread count gives a complete MP3 that decodes without an error to the
// source's length, frame for frame as many as one stream's, its joins no worse
// than the rest of it; and the same plan of pieces gives the same bytes.
TEST_P(SplitNoise, EveryThreadCountGivesTheWholeSourceGapless)
{
    const NoiseCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Pcm pcm = c.source == Source::SoxPink ? SoxPink(dir, 60) : Generate(c.source, 60);
    ASSERT_EQ(pcm.Frames(), 60 * 44100);
    const BE_LHV1 config = Settings(44100, BE_MP3_MODE_JSTEREO, c.vbr ? 32 : 128, c.vbr, 2);
    const std::string single = dir.filePath("single.mp3").toStdString();
    ASSERT_TRUE(EncodeSingle(config, pcm, single));
    const Mp3Scan one = ScanMp3(single);
    ASSERT_TRUE(one.ok && one.hasTag);

    std::map<std::vector<uint64_t>, std::string> byPlan;
    for (const unsigned threads : c.threads) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << threads << " threads");
        const std::string path = dir.filePath(QString("split%1.mp3").arg(threads)).toStdString();
        const SplitRun run = EncodeSplitFile(config, pcm, path, threads, 2, 200);
        if (threads == 1) {
            EXPECT_EQ(run.result.outcome, split::SplitOutcome::NotSplit);
            continue;
        }
        ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete);
        ASSERT_TRUE(run.written);
        ASSERT_GE(run.pieces.size(), 2u);

        const Mp3Scan scan = ScanMp3(path);
        ASSERT_TRUE(scan.ok);
        EXPECT_EQ(scan.frames, one.frames);
        ASSERT_TRUE(scan.tagBytes);
        EXPECT_EQ(int64_t(*scan.tagBytes), scan.audioBytes);

        std::vector<int64_t> joins;
        for (const int64_t frame : run.result.joins)
            joins.push_back(frame * run.result.frameSamples - 1105);
        const Fidelity f = Compare(pcm, single, path, joins);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.splitFrames, pcm.Frames());
        std::printf("%-10s %2u threads, %zu pieces, %zu joins: overall %+.3f dB, worst window "
                    "%+.3f dB, join peak %.4f, elsewhere %.4f\n",
                    c.name, threads, run.pieces.size(), run.result.joins.size(), f.overallDb,
                    f.worstWindowDb, f.joinPeak, f.elsewherePeak);
        EXPECT_GE(f.overallDb, -0.2);
        EXPECT_LE(f.joinPeak, f.elsewherePeak);

        std::vector<uint64_t> plan;
        for (const split::PieceInput& piece : run.pieces)
            plan.insert(plan.end(), {piece.firstFrame, piece.ownFrom});
        const std::string bytes = FileContents(path);
        const auto [seen, fresh] = byPlan.emplace(plan, bytes);
        if (!fresh) {
            EXPECT_TRUE(seen->second == bytes) << "the same pieces gave other bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SplitNoise, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
