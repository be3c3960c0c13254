// What a folder scan takes and what it passes over: nothing is left out in silence.
#include "CliFixture.h"
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

class CliScanTest : public CliFixture {};

// Files with an audio format's extension that cannot be read were passed over
// as if they were not there, and the run said "0 failed".
TEST_F(CliScanTest, UnreadableAudioFailsAndEveryOtherFileIsNamed)
{
    const std::string good = Tone("in/good.wav");
    std::ofstream(Path("in/notes.txt")) << "text";
    std::ofstream(Path("in/old.mp3")) << "an earlier MP3";
    fs::create_directories(Path("in/sub"));
    // Random bytes, and a real WavPack cut in half, under audio extensions.
    std::vector<std::string> damaged;
    for (const char* extension : {"m4a", "mp4", "wv", "mka", "webm", "caf", "oga", "tta", "ape", "wma"}) {
        damaged.push_back(Path(std::string("in/sub/random.") + extension));
        std::string bytes(3000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919u + 13u) >> 3);
        std::ofstream(damaged.back(), std::ios::binary) << bytes;
    }
    const std::string cut = Path("in/sub/cut.WV");
    ASSERT_TRUE(WriteEncodedAudio(cut, EncodedFixtureNamed("WavPack").kind, 0.5, 440));
    fs::resize_file(cut, fs::file_size(cut) / 2);
    damaged.push_back(cut);
    std::map<std::string, std::string> before;
    for (const std::string& path : damaged)
        before[path] = Contents(path);

    const CliRun run = Cli({QStringLiteral("-r"), QStringLiteral("-v"), QStringLiteral("--delete-source"),
                            QStringLiteral("-o"), Q(Path("out")), Q(Path("in"))});
    EXPECT_EQ(run.exitCode, 1);
    const std::string summary = "1 encoded, " + std::to_string(damaged.size()) + " failed";
    EXPECT_NE(run.err.find(summary), std::string::npos) << run.err;
    for (const std::string& path : damaged) {
        SCOPED_TRACE(path);
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
        EXPECT_EQ(Contents(path), before[path]) << "a source that failed was changed";
        const std::string mp3 = Path("out/sub/") + fs::path(path).stem().string() + ".mp3";
        EXPECT_FALSE(fs::exists(mp3));
    }
    EXPECT_NE(run.out.find("passed over " + Path("in/notes.txt") + ": not audio"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("passed over " + Path("in/old.mp3") + ": an MP3"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(good)) << "the good source is deleted once encoded";
    EXPECT_TRUE(DecodeAudio(Path("out/good.mp3")).ok);
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);

    // Without -v the passed-over files stay unlisted.
    Tone("in/again.wav");
    const CliRun quiet = Cli({QStringLiteral("--dry-run"), Q(Path("in"))});
    EXPECT_EQ(quiet.out.find("passed over"), std::string::npos) << quiet.out;
}

} // namespace
