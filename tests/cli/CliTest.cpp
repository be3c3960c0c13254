// Runs zota-cli as a process on generated fixtures.
#include "CliFixture.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// The tests prepare sources under in/, hand options to Cli() and judge a run by its exit status,
// its two output streams and the files it leaves. Status 0 stands for success, 1 for a run in
// which an input failed, and 2 for arguments that are refused. Finished MP3s are decoded for
// length and pitch, scanned frame by frame for bitrate and channels, or opened for their tags.
// TaggedFlac and HostileFlac build the tagged sources, while HasControlByte and IsUtf8 judge what
// is printed. Tests that loop over cases clear out/ before each run, so that no case reads the MP3
// of the one before.
class CliTest : public CliFixture {};

TEST_F(CliTest, HelpDescribesEveryOption)
{
    const CliRun run = Cli({QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    // Options are looked up as plain substrings of the help. The comma after some short ones makes
    // the match specific: "-b" alone would be found inside "--base", and "-m" inside "--min".
    for (const char* option : {"--cbr", "--vbr", "--min", "--max", "--mode", "--quality", "-o",
                               "-r", "--delete-source", "--no-tags", "--id3v2.4", "--id3v1", "--dry-run",
                               "-j", "-q", "-b,", "-V,", "-m,", "--flat", "--existing",
                               "--files-from", "-0", "--shard", "--json", "-v", "--version",
                               "--base", "--tags", "--no-split", "-B,", "--window-settings",
                               "--multi-sep", "--folder-cover"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// The arguments placed before the source file, and a fragment of the error they must produce on
// standard error.
struct BadArgs {
    QStringList args;
    const char* message;
};

class CliUsage : public CliTest, public ::testing::WithParamInterface<BadArgs> {};

TEST_P(CliUsage, BadValuesAreRefusedWithStatusTwo)
{
    QStringList args = GetParam().args;
    // The source goes last, so in the case that ends with a bare -o it is taken as the value of
    // -o, which leaves no input and gives "no FILE or FOLDER given".
    args << Q(Tone("in/a.wav"));
    const CliRun run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // By default the MP3 lands beside its source, so its absence shows that the refusal came
    // before any encoding.
    EXPECT_FALSE(fs::exists(Path("in/a.mp3")));
}

// Some values are wrong by themselves, such as a bitrate of 100; others are wrong only together.
// With --min 256 and --max 128 both are accepted bitrates and just their order is refused, and
// --min 32 fails because no --vbr goes with it.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsage,
    ::testing::Values(BadArgs{{"--cbr", "100"}, "not one of 8, 16"},
                      BadArgs{{"--cbr", "fast"}, "not a number"},
                      BadArgs{{"--vbr", "10"}, "0 (best) to 9"},
                      BadArgs{{"--vbr", "2", "--max", "330"}, "330 kbit/s"},
                      BadArgs{{"--min", "32"}, "need --vbr"},
                      BadArgs{{"--vbr", "2", "--min", "256", "--max", "128"}, "above --max"},
                      BadArgs{{"--cbr", "128", "--vbr", "2"}, "exclude each other"},
                      BadArgs{{"--mode", "quad"}, "stereo|joint|mono"},
                      BadArgs{{"--quality", "best"}, "normal|high|low|voice"},
                      BadArgs{{"-j", "0"}, "1 to 256"},
                      BadArgs{{"--frobnicate"}, "unknown option"},
                      BadArgs{{"-o"}, "no FILE or FOLDER given"}));

TEST_F(CliTest, NoInputIsAUsageError)
{
    EXPECT_EQ(Cli({}).exitCode, 2);
}

// Two sources that differ in channels and pitch share one run, so outputs written under each
// other's name would fail the frequency check.
TEST_F(CliTest, EncodesIntoTheOutputFolderAndTheToneSurvives)
{
    Tone("in/low.wav", 1.0, 2, 440);
    Tone("in/high.wav", 1.0, 1, 1000);
    const CliRun run = Cli({QStringLiteral("--cbr"), QStringLiteral("192"), QStringLiteral("-o"),
                         Q(Path("out")), Q(Path("in/low.wav")), Q(Path("in/high.wav"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2 encoded, 0 failed"), std::string::npos) << run.out;
    // Only the first entry spells out the pair type; the second is converted to it.
    for (const auto& [name, frequency] : {std::pair{"out/low.mp3", 440.0}, {"out/high.mp3", 1000.0}}) {
        const DecodedAudio mp3 = DecodeAudio(Path(name));
        ASSERT_TRUE(mp3.ok) << name << ": " << mp3.error;
        EXPECT_NEAR(mp3.Seconds(), 1.0, 0.05) << name;
        // The tolerance is 2 percent of the pitch: 8.8 Hz around 440 Hz and 20 Hz around 1000 Hz.
        EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), frequency, frequency * 0.02);
        const Mp3Scan scan = ScanMp3(Path(name));
        EXPECT_EQ(scan.minBitrateKbps, 192) << name;
    }
    // Without --delete-source a source stays in place after it has been encoded.
    EXPECT_TRUE(fs::exists(Path("in/low.wav")));
}

// A long file on two threads is split; --no-split and a stored SplitEncode=0
// keep it on one encoder.
TEST_F(CliTest, LongFileIsSplitUnlessTurnedOff)
{
    const std::string source = Tone("in/long.wav", 45.0);
    // Each call writes to a folder of its own, so the three results can be compared and none meets
    // an existing long.mp3. The thread count stays at two throughout, which leaves splitting as
    // the only thing that varies.
    const auto encode = [&](const std::string& output, QStringList extra) {
        QStringList args{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("--flat"),
                         QStringLiteral("-o"), Q(Path(output))};
        args << extra << Q(source);
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return Contents(Path(output + "/long.mp3"));
    };
    const std::string split = encode("split", {});
    const std::string single = encode("single", {QStringLiteral("--no-split")});
    // The single stream ends with LAME's text in its last frame's spare bytes.
    EXPECT_NE(split, single);
    EXPECT_EQ(split.size(), single.size());
    const DecodedAudio mp3 = DecodeAudio(Path("split/long.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    // The count is exact, 1,984,500 samples, so nothing may be lost or repeated where the parts
    // meet. It is no whole number of 1152-sample frames (about 1722.7), so the padding of the last
    // frame must be trimmed as well.
    EXPECT_EQ(mp3.frames, 45 * 44100);

    // This run passes neither --no-split nor --window-settings, so the stored SplitEncode applies
    // without being asked for, and the bytes must equal those of --no-split.
    StoreSettings("SplitEncode=0\n");
    EXPECT_EQ(encode("stored", {}), single);
}

TEST_F(CliTest, WindowSettingsAreTheDefaultsWhenAskedAndOptionsOverrideThem)
{
    // SMode=2 stands for mono here: the first run gives one channel, and the same source gives two
    // once --mode joint overrides it.
    StoreSettings("EnableVBR=1\nVBRQuality=2\nSMode=2\n");
    const std::string source = Tone("in/s.wav", 1.0);
    ASSERT_EQ(Cli({QStringLiteral("--window-settings"), Q(source)}).exitCode, 0);
    Mp3Scan scan = ScanMp3(Path("in/s.mp3"));
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.channels, 1);
    EXPECT_TRUE(scan.hasTag && !scan.tagIsInfo) << "a VBR file starts with a Xing frame";

    // The first run left in/s.mp3 behind, so --existing overwrite is needed; if that file were
    // skipped, the scan below would read the old VBR result.
    ASSERT_EQ(Cli({QStringLiteral("--window-settings"), QStringLiteral("--existing"),
                   QStringLiteral("overwrite"), QStringLiteral("--cbr"), QStringLiteral("128"),
                   QStringLiteral("--mode"),
                   QStringLiteral("joint"), Q(source)})
                  .exitCode,
              0);
    scan = ScanMp3(Path("in/s.mp3"));
    EXPECT_EQ(scan.channels, 2);
    // An equal minimum and maximum of 128 show that --cbr replaced the stored VBR instead of only
    // limiting it.
    EXPECT_EQ(scan.minBitrateKbps, 128);
    EXPECT_EQ(scan.maxBitrateKbps, 128);
}

TEST_F(CliTest, BadSourceAmongGoodOnesFailsOnlyItself)
{
    Tone("in/a.wav");
    std::ofstream(Path("in/b.wav")) << "this is text";
    Tone("in/c.wav");
    // The broken file stands between two good ones and the missing one comes last, so c.wav is
    // encoded only if the run carries on after a failure.
    const CliRun run = Cli({Q(Path("in/a.wav")), Q(Path("in/b.wav")), Q(Path("in/c.wav")),
                         Q(Path("in/missing.wav"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("b.wav"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.wav"), std::string::npos) << run.err;
    EXPECT_TRUE(DecodeAudio(Path("in/a.mp3")).ok);
    EXPECT_TRUE(DecodeAudio(Path("in/c.mp3")).ok);
    // The count line goes to standard error when something failed; after a run without failures it
    // is found on standard output.
    EXPECT_NE(run.err.find("2 encoded, 2 failed"), std::string::npos) << run.err;
}

TEST_F(CliTest, ParallelRunsGiveTheSameBytes)
{
    QStringList sources;
    // The tones are 300, 400, 500 and 600 Hz, so a result stored under another job's name would
    // differ between the two runs.
    for (int i = 0; i < 4; ++i)
        sources << Q(Tone("in/t" + std::to_string(i) + ".wav", 0.7, 2, 300 + 100 * i));
    ASSERT_EQ(Cli(QStringList{QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("-o"),
                              Q(Path("one"))} + sources)
                  .exitCode,
              0);
    ASSERT_EQ(Cli(QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"),
                              Q(Path("two"))} + sources)
                  .exitCode,
              0);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "/t" + std::to_string(i) + ".mp3";
        const std::string one = Contents(Path("one") + name);
        // Two empty results would compare as equal, so one side is checked for content first.
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(one, Contents(Path("two") + name)) << name;
    }
}

// An .mp3 source would be written over itself.
TEST_F(CliTest, OutputOverItsOwnSourceIsRefused)
{
    // The first run turns x.wav into x.mp3. That MP3 then becomes the source, and its own output
    // path is in/x.mp3 again.
    ASSERT_EQ(Cli({Q(Tone("in/x.wav"))}).exitCode, 0);
    const std::string before = Contents(Path("in/x.mp3"));
    // With --delete-source a run that counted this as a success would also remove the only copy,
    // so the unchanged bytes checked below cover both overwriting and deleting.
    const CliRun run = Cli({QStringLiteral("--delete-source"), Q(Path("in/x.mp3"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("own source"), std::string::npos) << run.err;
    EXPECT_EQ(Contents(Path("in/x.mp3")), before);
}

TEST_F(CliTest, DryRunListsAndWritesNothing)
{
    const std::string source = Tone("in/d.wav");
    const CliRun run = Cli({QStringLiteral("--dry-run"), QStringLiteral("-o"), Q(Path("out")), Q(source)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(source + " -> " + Path("out") + "/d.mp3"), std::string::npos) << run.out;
    // Not even the output folder may be created by a dry run.
    EXPECT_FALSE(fs::exists(Path("out")));
}

// A FLAC tone whose Vorbis comment holds a title and an artist.
std::string TaggedFlac(const std::string& path)
{
    // EXPECT is used instead of ASSERT because a fatal assertion returns without a value, which a
    // function returning a string does not allow.
    EXPECT_TRUE(WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440));
    TagLib::FLAC::File file(path.c_str(), false);
    TagLib::PropertyMap map;
    // TagLib reads a plain char string as Latin-1 unless told otherwise, so the Cyrillic title
    // needs the UTF8 argument.
    map.insert("TITLE", TagLib::StringList(TagLib::String("Заголовок", TagLib::String::UTF8)));
    map.insert("ARTIST", TagLib::StringList("Someone"));
    file.xiphComment(true)->setProperties(map);
    EXPECT_TRUE(file.save());
    return path;
}

// --multi-sep joins a field's values in ID3v2.3 (ID3v2.4 keeps them apart);
// --folder-cover takes the folder's cover for a source without pictures.
TEST_F(CliTest, MultiSepAndFolderCoverShapeTheFrames)
{
    struct Case {
        QStringList args;
        std::vector<std::string> genre; // TCON's texts
        size_t pictures;
    };
    // The third case gives a separator together with ID3v2.4 and still expects two texts, so the
    // option must have no effect there. The cover lies in the folder for all four cases, but only
    // --folder-cover may pick it up.
    const std::vector<Case> cases{
        {{}, {"Rock/Pop"}, 0},
        {{QStringLiteral("--multi-sep"), QStringLiteral("; ")}, {"Rock; Pop"}, 0},
        {{QStringLiteral("--id3v2.4"), QStringLiteral("--multi-sep"), QStringLiteral("; ")}, {"Rock", "Pop"}, 0},
        {{QStringLiteral("--folder-cover")}, {"Rock/Pop"}, 1},
    };
    const std::string source = TaggedFlac(Path("in/g.flac"));
    {
        // The inner scope closes the file before zota-cli opens it.
        TagLib::FLAC::File file(source.c_str(), false);
        // The last argument tells whether the values already there are replaced: true starts the
        // field afresh, false adds a second value beside "Rock".
        file.xiphComment()->addField("GENRE", "Rock", true);
        file.xiphComment()->addField("GENRE", "Pop", false);
        ASSERT_TRUE(file.save());
    }
    std::ofstream(Path("in/cover.jpg"), std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << std::string(64, 'j');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        fs::remove_all(Path("out"));
        const CliRun run = Cli(QStringList{QStringLiteral("-q"), QStringLiteral("-o"), Q(Path("out"))}
                               << c.args << Q(source));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        TagLib::MPEG::File mp3(Path("out/g.mp3").c_str(), false);
        ASSERT_TRUE(mp3.hasID3v2Tag());
        const TagLib::ID3v2::FrameList tcon = mp3.ID3v2Tag()->frameList("TCON");
        // One frame is expected even for ID3v2.4, where the two genres are separate texts inside
        // the same TCON frame.
        ASSERT_EQ(tcon.size(), 1u);
        std::vector<std::string> texts;
        const auto* frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(tcon.front());
        ASSERT_NE(frame, nullptr);
        for (const TagLib::String& text : frame->fieldList())
            texts.push_back(text.to8Bit(true));
        EXPECT_EQ(texts, c.genre);
        EXPECT_EQ(mp3.ID3v2Tag()->frameList("APIC").size(), c.pictures);
    }
}

TEST_F(CliTest, TagOptionsShapeTheStartAndEndOfTheMp3)
{
    struct Case {
        QStringList args;
        const char* start; // the first bytes of the MP3
        bool id3v1;
    };
    // The fourth byte of an ID3v2 tag is its major version, 3 or 4, and 0xFF is the first byte of
    // an MPEG frame. In the last case --no-tags wins over --id3v1, so neither end carries a tag.
    const std::vector<Case> cases{
        {{}, "ID3\x03", false},
        {{QStringLiteral("--no-tags")}, "\xFF", false},
        {{QStringLiteral("--id3v2.4")}, "ID3\x04", false},
        {{QStringLiteral("--id3v1")}, "ID3\x03", true},
        {{QStringLiteral("--no-tags"), QStringLiteral("--id3v1")}, "\xFF", false},
    };
    const std::string source = TaggedFlac(Path("in/t.flac"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        fs::remove_all(Path("out"));
        const CliRun run = Cli(QStringList{QStringLiteral("-q"), QStringLiteral("-o"), Q(Path("out"))}
                               << c.args << Q(source));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string mp3 = Contents(Path("out/t.mp3"));
        EXPECT_EQ(mp3.substr(0, std::string(c.start).size()), c.start);
        // An ID3v1 tag fills the last 128 bytes and begins with "TAG". The size is tested first
        // because the subtraction would wrap around on a shorter file.
        EXPECT_EQ(mp3.size() > 128 && mp3.compare(mp3.size() - 128, 3, "TAG") == 0, c.id3v1);
        const Mp3Scan scan = ScanMp3(Path("out/t.mp3"));
        EXPECT_TRUE(scan.tagIsInfo) << "the Info frame comes first after any tag";
        EXPECT_EQ(scan.leadingGarbage, 0);
        const DecodedAudio decoded = DecodeAudio(Path("out/t.mp3"));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // The length may be off by one frame at most, 1152 samples or about 0.026 s.
        EXPECT_NEAR(decoded.Seconds(), 0.5, 1152.0 / 44100);
    }
}

TEST_F(CliTest, DryRunShowsTheTagsUnlessTurnedOff)
{
    const std::string source = TaggedFlac(Path("in/d.flac"));
    CliRun run = Cli({QStringLiteral("--dry-run"), Q(source)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("\n  title: Заголовок\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  artist: Someone\n"), std::string::npos) << run.out;
    run = Cli({QStringLiteral("--dry-run"), QStringLiteral("--no-tags"), Q(source)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.find("title:"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Path("in/d.mp3")));
}

// A FLAC tone whose tags hold terminal escapes (ESC, BEL, CR) and bytes that
// are not UTF-8.
std::string HostileFlac(const std::string& path)
{
    EXPECT_TRUE(WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440));
    {
        // The file must be saved and closed before its bytes are read back below.
        TagLib::FLAC::File file(path.c_str(), false);
        TagLib::PropertyMap map;
        map.insert("TITLE", TagLib::StringList(TagLib::String("\x1b]0;owned\x07", TagLib::String::UTF8)));
        map.insert("ARTIST", TagLib::StringList(TagLib::String("red\x1b[31m\rover", TagLib::String::UTF8)));
        map.insert("COMMENT", TagLib::StringList("@@@@@@"));
        file.xiphComment(true)->setProperties(map);
        EXPECT_TRUE(file.save());
    }
    // TagLib writes only UTF-8: the bad bytes replace a marker of their length.
    std::string bytes = FileContents(path);
    const size_t marker = bytes.find("@@@@@@");
    EXPECT_NE(marker, std::string::npos);
    // The expectation above does not stop the function, and replace() throws when given npos, so
    // the edit is guarded separately.
    if (marker != std::string::npos)
        bytes.replace(marker, 6, "\xff\xc3\x28\x9b\x1b\x07");
    // Six bytes replace six, so the lengths stored in the FLAC metadata still hold and only the
    // text becomes invalid: 0xff never occurs in UTF-8, and 0xc3 needs a continuation byte where
    // 0x28 follows.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// A byte a terminal acts on: C0 but the newline, DEL, and C1 as UTF-8.
bool HasControlByte(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f))
            return true;
    }
    return false;
}

bool IsUtf8(const std::string& text)
{
    // Decoding turns invalid bytes into U+FFFD, which is encoded as ef bf bd, so text with such
    // bytes does not survive the round trip unchanged.
    return QString::fromUtf8(text).toUtf8().toStdString() == text;
}

// --dry-run --json printed text lines, and text listings passed names and
// tags to the terminal raw, escape sequences included.
TEST_F(CliTest, DryRunPlansAreJsonLinesAndNoControlByteReachesTheTerminal)
{
    // Built past Path(), which would turn the bad byte into a replacement character.
    const std::string hostile = HostileFlac(Path("in") + "/\x1b[2Jodd\a\r\xff.flac");
    const std::string done = Tone("in/done.wav");
    // The MP3 already present is what makes done.wav a "skip" in the plan.
    std::ofstream(Path("in/done.mp3")) << "an earlier MP3";
    // twin.wav and twin.flac would both become twin.mp3. The one listed first gets the name and
    // the second is reported as a clash, so the order of the list below matters.
    const std::string twin = Tone("in/twin.wav");
    const std::string twinFlac = Path("in/twin.flac");
    ASSERT_TRUE(WriteTone(twinFlac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440));
    const std::string missing = Path("in") + "/missing\x1b[5m\xfe.wav";
    {
        // The names go through a list file because a QString argument could not carry the bytes
        // that are not UTF-8. The scope flushes and closes the list before the first run reads it.
        std::ofstream list(Path("list0"), std::ios::binary);
        for (const std::string& entry : {hostile, done, twin, twinFlac, missing})
            list << entry << '\0';
    }
    const QStringList inputs{QStringLiteral("--files-from"), Q(Path("list0")), QStringLiteral("-0")};

    const CliRun json = Cli(QStringList{QStringLiteral("--dry-run"), QStringLiteral("--json")} + inputs);
    EXPECT_EQ(json.exitCode, 1) << json.err; // a clash and a missing file
    EXPECT_FALSE(HasControlByte(json.out));
    std::map<std::string, QJsonObject> plans; // by source, as JSON spells it
    QJsonObject summary;
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        ASSERT_TRUE(document.isObject()) << line;
        // The summary must be the last line, so no line may follow once it has been filled.
        ASSERT_TRUE(summary.isEmpty()) << "a line after the summary: " << line;
        if (document.object().contains(QStringLiteral("summary")))
            summary = document.object().value(QStringLiteral("summary")).toObject();
        else
            plans[document.object().value(QStringLiteral("source")).toString().toStdString()] =
                document.object();
    }
    // JSON cannot hold the invalid bytes, so a path is converted in the same lossy way before the
    // lookup. The index operator adds an empty entry for an unknown source, which is why the
    // number of plans is checked before the first call.
    const auto plan = [&](const std::string& source) {
        return plans[QString::fromUtf8(source).toStdString()].value(QStringLiteral("plan")).toString();
    };
    EXPECT_EQ(plans.size(), 5u) << json.out;
    EXPECT_EQ(plan(hostile), QStringLiteral("encode"));
    EXPECT_EQ(plan(done), QStringLiteral("skip"));
    EXPECT_EQ(plan(twin), QStringLiteral("encode"));
    EXPECT_EQ(plan(twinFlac), QStringLiteral("clash"));
    EXPECT_EQ(plan(missing), QStringLiteral("failed"));
    const QJsonObject tags =
        plans[QString::fromUtf8(hostile).toStdString()].value(QStringLiteral("tags")).toObject();
    // Parsing gives the control characters back unchanged: JSON output escapes them without losing
    // them, so the raw stream above can be free of them.
    EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("\x1b]0;owned\x07"));
    EXPECT_EQ(tags.value(QStringLiteral("artist")).toString(), QStringLiteral("red\x1b[31m\rover"));
    EXPECT_TRUE(summary.value(QStringLiteral("dry_run")).toBool()) << json.out;
    // The two to encode are the hostile file and twin.wav; together with one skip, one clash and
    // one failure they account for the five entries.
    EXPECT_EQ(summary.value(QStringLiteral("encode")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("skip")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("clash")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 1);

    const CliRun text = Cli(QStringList{QStringLiteral("--dry-run")} + inputs);
    EXPECT_EQ(text.exitCode, 1) << text.err;
    for (const std::string* stream : {&text.out, &text.err}) {
        EXPECT_FALSE(HasControlByte(*stream)) << *stream;
        EXPECT_TRUE(IsUtf8(*stream)) << *stream;
    }
    // In text output each offending byte appears as a backslash, an x and two hex digits, whether
    // it is a control character or, as the 0xff in the file name, not valid UTF-8.
    EXPECT_NE(text.out.find("\n  title: \\x1b]0;owned\\x07\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("odd\\x07\\x0d\\xff.flac -> "), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("missing\\x1b[5m\\xfe.wav"), std::string::npos) << text.err;
    for (const std::string& source : {hostile, twin})
        EXPECT_FALSE(fs::exists(fs::path(source).replace_extension(".mp3"))) << source;
}

TEST_F(CliTest, FoldersAreScannedForAudioRecursivelyOnlyWithR)
{
    Tone("in/top.wav");
    Tone("in/sub/deeper/track.wav");
    std::ofstream(Path("in/readme.txt")) << "text";
    // The link leads from in/sub back to in, so a recursive scan that followed it would enter the
    // same folders again and again.
    fs::create_directory_symlink(Path("in"), Path("in/sub/loop"));

    CliRun run = Cli({QStringLiteral("--dry-run"), Q(Path("in"))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("top.wav"), std::string::npos);
    // Without -r just the files directly in the folder are taken, and the subfolder is left alone
    // without causing an error.
    EXPECT_EQ(run.out.find("track.wav"), std::string::npos);

    run = Cli({QStringLiteral("--dry-run"), QStringLiteral("-r"), Q(Path("in"))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("top.wav"), std::string::npos);
    EXPECT_NE(run.out.find("sub/deeper/track.wav"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("readme"), std::string::npos);
}

TEST_F(CliTest, DeleteSourceRemovesOnlyEncodedSources)
{
    const std::string good = Tone("in/g.wav");
    std::ofstream(Path("in/bad.wav")) << "text";
    const CliRun run = Cli({QStringLiteral("--delete-source"), Q(good), Q(Path("in/bad.wav"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(good));
    EXPECT_TRUE(DecodeAudio(Path("in/g.mp3")).ok);
    // The failed source must remain although --delete-source was given, since no MP3 has taken its
    // place.
    EXPECT_TRUE(fs::exists(Path("in/bad.wav")));
}

TEST_F(CliTest, OutputFolderThatCannotBeCreatedFails)
{
    const std::string source = Tone("in/o.wav");
    // A missing output folder is created in other tests, but here its parents are missing too, and
    // that makes the run fail with the path named in the error.
    const CliRun run = Cli({QStringLiteral("-o"), Q(Path("no/such/folder")), Q(source)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no/such"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(CliTest, QuietPrintsNothingOnSuccess)
{
    const CliRun run = Cli({QStringLiteral("-q"), Q(Tone("in/q.wav"))});
    EXPECT_EQ(run.exitCode, 0);
    // The count line that a successful run otherwise prints must be gone as well, which leaves the
    // exit status as the only report.
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

} // namespace
