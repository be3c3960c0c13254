// zota-cli --name: MP3 paths below -o built from the sources' tags.
#include "CliFixture.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <taglib/flacfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Writes short FLAC tones with chosen tags, runs zota-cli on them with a name template, and checks
// where the MP3s land. Each test puts its sources and the out folder below the fixture's temporary
// folder, so one recursive listing can show every file a run left behind. Sources that could be
// confused get different tone frequencies, and the dominant frequency of a decoded MP3 then tells
// which source it was made from. Exit codes are part of the contract checked here: 0 for success,
// 1 for a failed file, 2 for a usage error.
class NamesFromTagsTest : public CliFixture {
protected:
    // A FLAC tone at frequency carrying fields (Vorbis comment names).
    std::string TaggedFlac(const std::string& name, const std::map<std::string, std::string>& fields,
                           double frequency = 440)
    {
        const std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, frequency));
        // The second argument skips reading the audio properties, since just the comment block is
        // edited.
        TagLib::FLAC::File file(path.c_str(), false);
        TagLib::PropertyMap map;
        for (const auto& [key, value] : fields)
            map.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
        // Passing true creates the Vorbis comment when the file has none, so the pointer is not
        // null. setProperties replaces the whole set, leaving just the given fields.
        file.xiphComment(true)->setProperties(map);
        EXPECT_TRUE(file.save());
        return path;
    }

    // Every regular file below the test's folder, relative to it, sorted.
    std::vector<std::string> AllFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path().toStdString()))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), dir_.path().toStdString()).string());
        // Directory iteration has no defined order, so the list is sorted by bytes to be
        // comparable with a literal. The expected list must follow that order too: ".._" comes
        // before "Band", and "Band" before "Unknown".
        std::sort(files.begin(), files.end());
        return files;
    }

    // Returns 0 when decoding fails, which lies outside every tolerance used below, so the
    // caller's check fails as well.
    static double Frequency(const std::string& mp3)
    {
        const DecodedAudio audio = DecodeAudio(mp3);
        EXPECT_TRUE(audio.ok) << mp3 << ": " << audio.error;
        return audio.ok ? DominantFrequency(audio.Channel(0), audio.sampleRate) : 0;
    }

    // The bar means first field present: ALBUMARTIST wins over ARTIST, which fills in when it is
    // absent. With :02 a track of 1 becomes "01".
    const QString pattern_ = QStringLiteral("{albumartist|artist}/{album}/{disc}-{track:02} {title}");
};

TEST_F(NamesFromTagsTest, LibraryIsFiledByItsTagsInFoldersMadeAsNeeded)
{
    TaggedFlac("lib/a.flac", {{"ARTIST", "Band"}, {"ALBUM", "First"}, {"TITLE", "Opening"},
                              {"TRACKNUMBER", "1"}, {"DISCNUMBER", "1"}}, 440);
    // ALBUMARTIST differs from ARTIST, so the file must land under Band and not Guest. Track "2/9"
    // must give "02" with the total dropped, and the Cyrillic title must survive into the file
    // name.
    TaggedFlac("lib/sub/b.flac", {{"ARTIST", "Guest"}, {"ALBUMARTIST", "Band"}, {"ALBUM", "First"},
                                  {"TITLE", "Песня"}, {"TRACKNUMBER", "2/9"}, {"DISCNUMBER", "1"}}, 660);
    // Just a title: artist, album, disc and track each become "Unknown", and the :02 width has no
    // effect on that word.
    TaggedFlac("lib/c.flac", {{"TITLE", "Loose"}}, 880);
    // A tag that would climb out of -o stays one name below it.
    TaggedFlac("lib/d.flac", {{"ARTIST", "../../escaped"}, {"ALBUM", ".."}, {"TITLE", "x"},
                              {"TRACKNUMBER", "3"}, {"DISCNUMBER", "1"}}, 550);

    const CliRun run = Cli({QStringLiteral("-r"), QStringLiteral("-o"), Q(Path("out")),
                            QStringLiteral("--name"), pattern_, Q(Path("lib"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The full listing also proves that the sources stayed and that nothing was written elsewhere
    // in the folder. In the third source-derived path, each slash of "../../escaped" became an
    // underscore, and the album ".." became "__".
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{
                              "lib/a.flac", "lib/c.flac", "lib/d.flac", "lib/sub/b.flac",
                              "out/.._.._escaped/__/1-03 x.mp3", "out/Band/First/1-01 Opening.mp3",
                              "out/Band/First/1-02 Песня.mp3", "out/Unknown/Unknown/Unknown-Unknown Loose.mp3"}));
    EXPECT_NEAR(Frequency(Path("out/Band/First/1-01 Opening.mp3")), 440, 10);
    EXPECT_NEAR(Frequency(Path("out/Band/First/1-02 Песня.mp3")), 660, 12);
    EXPECT_NEAR(Frequency(Path("out/Unknown/Unknown/Unknown-Unknown Loose.mp3")), 880, 15);
}

TEST_F(NamesFromTagsTest, TwoSourcesWithTheSameTagsClashUnlessRenamed)
{
    // Without a track number in the template, both sources resolve to out/Band/Twice.mp3.
    const std::map<std::string, std::string> same{{"ARTIST", "Band"}, {"TITLE", "Twice"}};
    TaggedFlac("lib/1.flac", same, 440);
    TaggedFlac("lib/2.flac", same, 660);
    const QStringList args{QStringLiteral("-o"), Q(Path("out")), QStringLiteral("--name"),
                           QStringLiteral("{artist}/{title}"), Q(Path("lib/1.flac")), Q(Path("lib/2.flac"))};

    const CliRun clash = Cli(args);
    EXPECT_EQ(clash.exitCode, 1) << clash.err;
    // The message must name the second source, as the first one on the command line gets the path.
    EXPECT_NE(clash.err.find("lib/2.flac"), std::string::npos) << clash.err;
    EXPECT_NEAR(Frequency(Path("out/Band/Twice.mp3")), 440, 10) << "the first keeps its MP3";
    EXPECT_FALSE(fs::exists(Path("out/Band/Twice (1).mp3")));

    // Clears the first run's Twice.mp3, so that the rename below is caused by the two sources
    // alone and the numbering starts at the plain name.
    fs::remove_all(Path("out"));
    const CliRun renamed = Cli(QStringList{QStringLiteral("--existing"), QStringLiteral("rename")} + args);
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_NEAR(Frequency(Path("out/Band/Twice.mp3")), 440, 10);
    EXPECT_NEAR(Frequency(Path("out/Band/Twice (1).mp3")), 660, 12);
}

TEST_F(NamesFromTagsTest, DryRunShowsTheNamesAndWritesNothing)
{
    // DATE holds a full date, of which {year} takes 1980. The slash in the artist must not open a
    // folder, and the question mark is replaced because of --name-safe.
    const std::string source =
        TaggedFlac("a.flac", {{"ARTIST", "AC/DC"}, {"TITLE", "What?"}, {"DATE", "1980-07-25"}});
    const CliRun run = Cli({QStringLiteral("--dry-run"), QStringLiteral("-o"), Q(Path("out")),
                            QStringLiteral("--name"), QStringLiteral("{artist}/{year} {title}"),
                            QStringLiteral("--name-safe"), Q(source)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(source + " -> " + Path("out") + "/AC_DC/1980 What_.mp3"), std::string::npos)
        << run.out;
    // Even the -o folder must not be created by a dry run.
    EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(NamesFromTagsTest, TemplatesAndOptionsThatCannotWorkAreUsageErrors)
{
    // The source is a valid file, so an exit code of 2 can come from the options alone.
    const std::string source = Tone("a.wav");
    // In order: a template without -o, a template that leaves -o, an unknown field, --flat
    // together with --name, and --name-safe without --name.
    const QStringList cases[] = {
        {QStringLiteral("--name"), QStringLiteral("{title}"), Q(source)},
        {QStringLiteral("-o"), Q(Path("out")), QStringLiteral("--name"), QStringLiteral("../{title}"), Q(source)},
        {QStringLiteral("-o"), Q(Path("out")), QStringLiteral("--name"), QStringLiteral("{titel}"), Q(source)},
        {QStringLiteral("-o"), Q(Path("out")), QStringLiteral("--flat"), QStringLiteral("--name"),
         QStringLiteral("{title}"), Q(source)},
        {QStringLiteral("-o"), Q(Path("out")), QStringLiteral("--name-safe"), Q(source)},
    };
    for (const QStringList& args : cases) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << "\n" << run.err;
    }
    EXPECT_FALSE(fs::exists(Path("out")));
}

} // namespace
