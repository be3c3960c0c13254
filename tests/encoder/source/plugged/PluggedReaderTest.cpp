// A reader plugged in as its own file and its line in the list: zota-cli
// built with it encodes its files, and the extension set and folder scans
// take its extension, and the desktop files offer ZOTA for its MIME type, with
// nothing else of the program changed.
#include "CliFixture.h"
#include "ZrawReader.h"

#include "SourceScan.h"
#include "TestAudio.h"
#include "encoder/source/AudioFormats.h"
#include "encoder/source/SourceFacts.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr double Mp3FrameSamples = 1152;

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class PluggedReaderTest : public CliFixture {
protected:
    std::string Zraw(const std::string& name, double seconds, double toneHz = 440)
    {
        const std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(WriteZraw(path, seconds, toneHz));
        return path;
    }

    // The MP3 holds the source's frames within one MP3 frame, and its tone.
    static void ExpectEncoded(const std::string& mp3, double seconds, double toneHz)
    {
        const DecodedAudio audio = DecodeAudio(mp3);
        ASSERT_TRUE(audio.ok) << mp3 << ": " << audio.error;
        EXPECT_EQ(audio.sampleRate, 44100);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_NEAR(double(audio.frames), seconds * 44100, Mp3FrameSamples);
        EXPECT_NEAR(DominantFrequency(audio.Channel(0), audio.sampleRate), toneHz, 5);
    }
};

TEST_F(PluggedReaderTest, TheExtensionSetTakesItsExtension)
{
    EXPECT_TRUE(Contains(AudioExtensions(), "zraw"));
    const std::vector<std::string> patterns = AudioPatterns();
    EXPECT_TRUE(Contains(patterns, "*.zraw"));
    EXPECT_TRUE(Contains(patterns, "*.ZRAW"));
    for (const char* path : {"a.zraw", "/x/B.ZRAW", "c.ZRaw"})
        EXPECT_TRUE(HasAudioExtension(path)) << path;
    const std::vector<AudioFormat> formats = SourceFormats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.back().name, "ZOTA raw test audio");
    // The program's own formats are all still there, before it.
    EXPECT_TRUE(Contains(AudioExtensions(), "wav"));
    EXPECT_TRUE(Contains(AudioExtensions(), "wma"));
    EXPECT_TRUE(Contains(AudioExtensions(), "m4a"));
}

TEST_F(PluggedReaderTest, TheDesktopFilesTakeItsMimeType)
{
    QProcess printer;
    printer.start(QStringLiteral(ZOTA_MIME_TYPES_PATH), {});
    const CliRun run = Finish(printer, 30000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1), "audio/x-zota-raw\n");
    // The program's own are all still there, before it.
    EXPECT_NE(run.out.find("audio/x-wav\n"), std::string::npos);
    EXPECT_NE(run.out.find("audio/x-ms-wma\n"), std::string::npos);
}

TEST_F(PluggedReaderTest, ItsFilesAreDescribedAndFoundByAFolderScan)
{
    const std::string source = Zraw("in/deep/one.zraw", 1.0);
    Zraw("in/TWO.ZRAW", 0.5);
    std::ofstream(Path("in/notes.txt")) << "not audio";

    const SourceDescription description = DescribeSource(source, SourceDetail::WithSize);
    ASSERT_TRUE(description.facts) << description.reason;
    EXPECT_EQ(description.facts->sampleRate, 44100u);
    EXPECT_EQ(description.facts->channels, 2u);
    EXPECT_EQ(description.facts->pcmBytes, 44100u * 4);

    const ScanResult scan = ScanSources({Path("in")}, true);
    std::vector<std::string> found;
    for (const ScannedSource& scanned : scan.sources)
        found.push_back(fs::path(scanned.path).filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"TWO.ZRAW", "one.zraw"}));
}

TEST_F(PluggedReaderTest, ZotaCliEncodesItsFilesGivenAndFoundInAFolder)
{
    const std::string given = Zraw("given.zraw", 1.5, 660);
    Zraw("in/a.zraw", 1.0, 440);
    Zraw("in/sub/B.ZRAW", 0.75, 880);
    Tone("in/c.wav", 0.5);

    const CliRun run = Cli({QStringLiteral("--flat"), QStringLiteral("-r"), QStringLiteral("-o"),
                            Q(Path("out")), Q(given), Q(Path("in"))});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectEncoded(Path("out/given.mp3"), 1.5, 660);
    ExpectEncoded(Path("out/a.mp3"), 1.0, 440);
    ExpectEncoded(Path("out/B.mp3"), 0.75, 880);
    EXPECT_TRUE(fs::exists(Path("out/c.mp3")));
}

// Hostile inputs of the new format: each fails by itself, leaves no MP3 and
// keeps its source, even with --delete-source; the good file beside them goes.
TEST_F(PluggedReaderTest, ItsBadFilesFailAndKeepTheirSources)
{
    const std::string good = Zraw("in/good.zraw", 0.5);
    const std::string foreign = Path("in/foreign.zraw");
    std::ofstream(foreign) << "RIFF, not ZRAW at all";
    const std::string empty = Path("in/empty.zraw");
    std::ofstream(empty) << "ZRAW";
    const std::string torn = Zraw("in/torn.zraw", 0.5);
    std::ofstream(torn, std::ios::app) << "xyz"; // a last frame of three bytes

    const CliRun run = Cli({QStringLiteral("--flat"), QStringLiteral("--delete-source"),
                            QStringLiteral("-o"), Q(Path("out")), Q(Path("in"))});
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    for (const std::string& bad : {foreign, empty, torn}) {
        const std::string name = fs::path(bad).stem().string();
        EXPECT_TRUE(fs::exists(bad)) << bad;
        EXPECT_FALSE(fs::exists(Path("out/" + name + ".mp3"))) << name;
        EXPECT_NE((run.out + run.err).find(name + ".zraw"), std::string::npos) << run.out << run.err;
    }
    EXPECT_TRUE(fs::exists(Path("out/good.mp3")));
    EXPECT_FALSE(fs::exists(good));
}

} // namespace
