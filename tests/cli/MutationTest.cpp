// Byte-flipped copies of a small WMA and a small FLAC through zota-cli in
// batches: no crash, no hang, no sanitizer report, and a source is deleted
// only when its MP3 holds all the audio the source announces.
#include "AsfEdit.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zota::test::Bytes;

namespace {

constexpr uint32_t Seed = 20261215;
constexpr int Copies = 200;     // of each kind
constexpr int BatchSize = 50;   // files per zota-cli process
constexpr int64_t Mp3Frame = 1152;
constexpr int BatchTimeoutMs = 120000; // far above a normal batch, even under sanitizers

struct Copy {
    std::string path;
    Bytes bytes;
    bool headerIntact = true; // every flip fell in the audio data
    int64_t announced = -1;   // frames a FLAC copy announces; -1 when it does not open
};

struct CliRun {
    bool finished = false; // false after a hang
    bool crashed = false;
    int exitCode = -1;
    std::string err;
};

// Where a FLAC file's audio frames start: after "fLaC" and its metadata blocks.
size_t FlacHeaderSize(const Bytes& flac)
{
    size_t at = 4;
    for (;;) {
        if (at + 4 > flac.size())
            return 0;
        const bool last = flac[at] & 0x80;
        at += 4 + (size_t(flac[at + 1]) << 16 | size_t(flac[at + 2]) << 8 | flac[at + 3]);
        if (last)
            return at;
    }
}

// 1 to 8 bytes changed, about one in four of them in the header.
Copy Mutate(const Bytes& original, size_t headerSize, std::mt19937& rng)
{
    Copy copy;
    copy.bytes = original;
    std::uniform_int_distribution<int> flips(1, 8);
    std::uniform_int_distribution<int> inHeader(0, 3);
    std::uniform_int_distribution<size_t> header(0, headerSize - 1);
    std::uniform_int_distribution<size_t> data(headerSize, original.size() - 1);
    std::uniform_int_distribution<int> mask(1, 255);
    for (int n = flips(rng); n > 0; --n) {
        const bool toHeader = inHeader(rng) == 0;
        const size_t at = toHeader ? header(rng) : data(rng);
        copy.bytes[at] ^= uint8_t(mask(rng));
        copy.headerIntact = copy.headerIntact && !toHeader;
    }
    return copy;
}

int64_t FramesOf(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return -1;
    sf_close(file);
    return info.frames;
}

class MutationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const char* folder : {"config", "tmp", "work"})
            fs::create_directory(Path(folder));
    }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    CliRun Cli(const QStringList& args) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Path("config")));
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(Path("tmp")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(Path("work")));
        process.start(QStringLiteral(ZOTA_CLI_PATH), args);
        CliRun run;
        run.finished = process.waitForFinished(BatchTimeoutMs);
        if (!run.finished) {
            process.kill();
            process.waitForFinished();
        }
        run.crashed = process.exitStatus() != QProcess::NormalExit;
        run.exitCode = process.exitCode();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    static std::string Mp3Of(const std::string& source)
    {
        return fs::path(source).replace_extension(".mp3").string();
    }

    // Frames of the MP3 that zota-cli makes of an untouched copy.
    int64_t ReferenceFrames(const Bytes& original, const std::string& name)
    {
        fs::create_directory(Path("reference"));
        const std::string source = Path("reference/" + name);
        EXPECT_TRUE(zota::test::SaveBytes(source, original));
        const CliRun run = Cli({QString::fromStdString(source)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const zota::test::DecodedAudio mp3 = zota::test::DecodeAudio(Mp3Of(source));
        EXPECT_TRUE(mp3.ok) << mp3.error;
        return mp3.frames;
    }

    // Writes the copies into folders of BatchSize and runs one zota-cli per
    // folder; check is told each copy whose source went and its decoded MP3.
    template <typename Check>
    void RunBatches(std::vector<Copy>& copies, const std::string& kind, const Check& check)
    {
        for (size_t first = 0; first < copies.size(); first += BatchSize) {
            const std::string folder = Path(kind + std::to_string(first / BatchSize));
            fs::create_directory(folder);
            const size_t end = std::min(copies.size(), first + BatchSize);
            QStringList args{QStringLiteral("--delete-source"), QStringLiteral("-j"),
                             QStringLiteral("2")};
            for (size_t i = first; i < end; ++i) {
                Copy& copy = copies[i];
                copy.path = folder + "/m" + std::to_string(i) + "." + kind;
                ASSERT_TRUE(zota::test::SaveBytes(copy.path, copy.bytes));
                if (kind == "flac")
                    copy.announced = FramesOf(copy.path);
                args << QString::fromStdString(copy.path);
            }

            const CliRun run = Cli(args);
            SCOPED_TRACE(folder);
            ASSERT_TRUE(run.finished) << "zota-cli hung";
            ASSERT_FALSE(run.crashed) << run.err;
            ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.err;
            for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                       "runtime error:"})
                EXPECT_EQ(run.err.find(report), std::string::npos) << run.err;

            size_t encoded = 0;
            for (size_t i = first; i < end; ++i) {
                const Copy& copy = copies[i];
                if (fs::exists(copy.path)) {
                    // Kept: the source as it was. Failed, with no MP3 under the
                    // final name, or complete with tags that could not be carried
                    // whole, which the run names.
                    EXPECT_EQ(zota::test::LoadBytes(copy.path), copy.bytes) << copy.path;
                    if (!fs::exists(Mp3Of(copy.path)))
                        continue;
                    EXPECT_NE(run.err.find("zota-cli: warning: " + copy.path +
                                           ": tags not carried over whole"),
                              std::string::npos)
                        << copy.path << "\n" << run.err;
                }
                ++encoded;
                const zota::test::DecodedAudio mp3 = zota::test::DecodeAudio(Mp3Of(copy.path));
                ASSERT_TRUE(mp3.ok) << copy.path << ": " << mp3.error;
                EXPECT_GT(mp3.frames, 0) << copy.path;
                check(copy, mp3);
            }
            EXPECT_EQ(run.exitCode == 0, encoded == end - first)
                << encoded << " of " << end - first << " encoded, exit " << run.exitCode;
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find(".zota-"), std::string::npos)
                    << entry.path();
        }
        EXPECT_TRUE(fs::is_empty(Path("tmp")));
    }

    QTemporaryDir dir_;
};

TEST_F(MutationTest, FlacCopiesAreWholeOrKept)
{
    const std::string tone = Path("tone.flac");
    ASSERT_TRUE(zota::test::WriteTone(tone, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440));
    const Bytes original = zota::test::LoadBytes(tone);
    const size_t headerSize = FlacHeaderSize(original);
    ASSERT_GT(headerSize, 0u);
    ASSERT_LT(headerSize, original.size() / 4);
    // The encoder's delay and padding, as the decoder leaves them.
    const int64_t extra = ReferenceFrames(original, "tone.flac") - FramesOf(tone);

    std::mt19937 rng(Seed);
    std::vector<Copy> copies;
    for (int i = 0; i < Copies; ++i)
        copies.push_back(Mutate(original, headerSize, rng));
    RunBatches(copies, "flac", [&](const Copy& copy, const zota::test::DecodedAudio& mp3) {
        ASSERT_GE(copy.announced, 0) << copy.path << " does not open, yet it went";
        EXPECT_NEAR(mp3.frames - extra, copy.announced, Mp3Frame) << copy.path;
    });
}

TEST_F(MutationTest, WmaCopiesAreWholeOrKept)
{
#ifndef ZOTA_MUTATION_WMA
    GTEST_SKIP() << "built without WMA support";
#endif
    const Bytes original = zota::test::LoadBytes(std::string(ZOTA_WMA_FIXTURES) +
                                                  "/v2_stereo_44100.wma");
    const zota::test::asf::Layout layout = zota::test::asf::Parse(original);
    ASSERT_TRUE(layout.ok);
    const int64_t whole = ReferenceFrames(original, "song.wma");

    std::mt19937 rng(Seed + 1);
    std::vector<Copy> copies;
    for (int i = 0; i < Copies; ++i)
        copies.push_back(Mutate(original, layout.data + zota::test::asf::DataObjectHead, rng));
    RunBatches(copies, "wma", [&](const Copy& copy, const zota::test::DecodedAudio& mp3) {
        // A damaged header may announce another length; an intact one, the original's.
        if (copy.headerIntact) {
            EXPECT_NEAR(mp3.frames, whole, Mp3Frame) << copy.path;
        }
    });
}

} // namespace
