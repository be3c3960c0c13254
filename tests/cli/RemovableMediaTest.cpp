// zota-cli writing to the file systems of USB sticks, cards and phones: vfat
// and exFAT images mounted in the test. Names that differ only in case are
// one file there, and exFAT through FUSE refuses the no-replace rename and
// hard links.
#include "CliFixture.h"
#include "MountedImage.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int BoundMs = 60000;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class RemovableMediaTest : public CliFixture, public ::testing::WithParamInterface<ImageKind> {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        fs::create_directories(Path("media"));
        image_ = std::make_unique<MountedImage>(GetParam(), Path("media"));
        if (!image_->Mounted()) {
            if (image_->Unavailable())
                GTEST_SKIP() << "no " << Name() << " image here: " << image_->Reason();
            FAIL() << Name() << " image not mounted: " << image_->Reason();
        }
    }
    void TearDown() override { image_.reset(); }

    const char* Name() const { return GetParam() == ImageKind::Vfat ? "vfat" : "exFAT"; }
    std::string Root() const { return image_->Root(); }
    std::string OnImage(const std::string& name) const { return Root() + "/" + name; }

    // Every entry on the image, hidden ones too, and the empty files among them.
    std::vector<std::string> Entries(std::vector<std::string>* empty = nullptr) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Root())) {
            names.push_back(fs::relative(entry.path(), Root()).string());
            if (empty && entry.is_regular_file() && entry.file_size() == 0)
                empty->push_back(names.back());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<MountedImage> image_;
};

} // namespace

namespace zota::test {
void PrintTo(ImageKind kind, std::ostream* os) { *os << (kind == ImageKind::Vfat ? "vfat" : "exFAT"); }
} // namespace zota::test

namespace {

std::string KindName(const ::testing::TestParamInfo<ImageKind>& info)
{
    return info.param == ImageKind::Vfat ? "Vfat" : "ExfatFuse";
}

} // namespace

// Two MP3 names that differ only in case are one file on the stick: the
// second used to overwrite the first (or, with --delete-source, cost its
// source) and both were counted encoded.
TEST_P(RemovableMediaTest, NamesThatDifferOnlyInCaseClash)
{
    for (const char* existing : {"overwrite", "skip"}) {
        SCOPED_TRACE(existing);
        fs::remove_all(Path("in"));
        for (const std::string& name : Entries())
            fs::remove_all(OnImage(name));
        const std::string first = Tone("in/x/Song.wav", 0.5, 2, 440);
        const std::string second = Tone("in/y/song.wav", 0.5, 2, 880);
        const CliRun run = Cli({"--flat", "-o", Q(Root()), "--delete-source",
                                QStringLiteral("--existing=%1").arg(existing), Q(first), Q(second)},
                               BoundMs);
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, "does not tell upper from lower case")) << run.err;
        EXPECT_TRUE(Contains(run.out + run.err, "1 encoded, 1 failed")) << run.out << run.err;
        EXPECT_EQ(Entries(), std::vector<std::string>{"Song.mp3"});
        EXPECT_FALSE(fs::exists(first));
        EXPECT_TRUE(fs::exists(second)) << "the source whose MP3 was not written was deleted";
        const DecodedAudio mp3 = DecodeAudio(OnImage("Song.mp3"));
        ASSERT_TRUE(mp3.ok) << mp3.error;
        EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), 440, 5);
    }
}

// Folders that --name or the source tree names alike but for case are one
// folder there, made by the first file.
TEST_P(RemovableMediaTest, FoldersThatDifferOnlyInCaseAreOne)
{
    Tone("in/ABBA/song.wav", 0.5, 2, 440);
    const std::string second = Tone("in/Abba/song.wav", 0.5, 2, 880);
    const CliRun run = Cli({"-r", "-o", Q(Root()), "--existing=overwrite", "--delete-source", Q(Path("in"))},
                           BoundMs);
    EXPECT_NE(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "does not tell upper from lower case")) << run.err;
    EXPECT_TRUE(Contains(run.out + run.err, "1 encoded, 1 failed")) << run.out << run.err;
    EXPECT_EQ(Entries().size(), 2u);
    EXPECT_TRUE(fs::exists(second));
}

// With --existing rename the second name is renamed instead, as for a name
// that is taken in any case.
TEST_P(RemovableMediaTest, RenameGivesNamesThatDifferOnlyInCaseAFreeOne)
{
    const std::string first = Tone("in/x/Song.wav", 0.5, 2, 440);
    const std::string second = Tone("in/y/song.wav", 0.5, 2, 880);
    const CliRun run =
        Cli({"--flat", "-o", Q(Root()), "--existing=rename", Q(first), Q(second)}, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "2 encoded, 0 failed")) << run.out;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Song.mp3", "song (1).mp3"}));
    const DecodedAudio mp3 = DecodeAudio(OnImage("song (1).mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), 880, 5);
}

// A file that has the MP3's name but for its case is the MP3 that is there.
TEST_P(RemovableMediaTest, AnExistingNameInOtherCaseIsSkipped)
{
    std::ofstream(OnImage("SONG.MP3")) << "an earlier MP3";
    const std::string source = Tone("in/song.wav");
    const CliRun run = Cli({"-o", Q(Root()), "--delete-source", Q(source)}, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "1 skipped")) << run.out;
    EXPECT_EQ(Entries(), std::vector<std::string>{"SONG.MP3"});
    EXPECT_EQ(Contents(OnImage("SONG.MP3")), "an earlier MP3");
    EXPECT_TRUE(fs::exists(source));
}

// --existing skip used to fail every file on exFAT through FUSE ("kept ...:
// Operation not permitted"); plain overwrite replaces an earlier MP3. Neither
// leaves a temporary or an empty file on the stick.
TEST_P(RemovableMediaTest, SkipAndOverwriteCommitTheirMp3s)
{
    const std::string a = Tone("in/a.wav", 0.5, 2, 440);
    const std::string b = Tone("in/b.wav", 0.5, 2, 660);
    CliRun run = Cli({"-o", Q(Root()), "--delete-source", Q(a), Q(b)}, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "2 encoded, 0 failed")) << run.out;
    std::vector<std::string> empty;
    EXPECT_EQ(Entries(&empty), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));

    std::ofstream(OnImage("a.mp3"), std::ios::trunc) << "an earlier MP3";
    const std::string again = Tone("in/a.wav", 0.5, 2, 550);
    run = Cli({"-o", Q(Root()), "--existing=overwrite", Q(again)}, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "1 encoded, 0 failed")) << run.out;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    const DecodedAudio mp3 = DecodeAudio(OnImage("a.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), 550, 5);
}

INSTANTIATE_TEST_SUITE_P(Images, RemovableMediaTest,
                         ::testing::Values(ImageKind::Vfat, ImageKind::ExfatFuse), KindName);
