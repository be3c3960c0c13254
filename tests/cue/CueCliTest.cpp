// zota-cli over cue sheets: an album kept as one or two images with a sheet
// becomes its tracks, each MP3 decoding to exactly its track's samples with
// its tone where it belongs, named and tagged from the sheet.
#include "CliFixture.h"
#include "CueImages.h"
#include "GainFrames.h"
#include "TestAudio.h"
#include "EncodedAudio.h"

#include <sndfile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <QProcess>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Both formats keep the 16-bit samples losslessly, so the frame counts and tones a test expects do
// not depend on which one its image uses.
constexpr int Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int Flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// A track as its MP3 must hold it: its frames, the tone at its start and the
// tone of its last half second (a pregap's, where the next track has one).
struct ExpectedTrack {
    std::string mp3;
    // Samples per channel at 44.1 kHz, not cue frames. The decoded length must equal it exactly.
    uint64_t frames;
    double startHz;
    double endHz;
    // In UTF-8. When it is empty, ExpectTracks looks at no tag of this track.
    std::string title;
    // Compared only when title is set. An empty artist beside a title then demands an empty artist
    // tag, as for sheets without a PERFORMER.
    std::string artist;
};

// Three tracks in one image: track 2 has a pregap (INDEX 00) of its own tone,
// which belongs to the end of track 1; the last track ends on samples that
// are neither whole cue frames nor whole MP3 frames.
const std::vector<TonePiece> OneImage = {
    {440, 150 * CueFrame}, {1000, 38 * CueFrame}, {660, 120 * CueFrame}, {880, 100 * CueFrame + 123}};

// Builds the sheet that cuts OneImage. INDEX 01 of track 2 at 00:02:38 is 2 * 75 + 38 = 188 cue
// frames, the 440 Hz and 1000 Hz pieces together, and track 3 at 00:04:08 is 308, which is 188 +
// 120. The times and the piece lengths must change together. Only track 2 has a PERFORMER of its
// own, so tracks 1 and 3 show whether the album's is taken over.
std::string OneImageSheet(const std::string& image, const std::string& title2)
{
    return "REM GENRE Folk\nREM DATE 1999\nREM DISCNUMBER 2\nCATALOG 4006381333931\nPERFORMER \"Ансамбль\"\nTITLE \"Альбом\"\n"
           "FILE \"" + image + "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Первая\"\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    TITLE \"" + title2 + "\"\n    PERFORMER \"Guest\"\n    ISRC DEA123456789\n"
           "    INDEX 00 00:02:00\n    INDEX 01 00:02:38\n"
           "  TRACK 03 AUDIO\n    TITLE \"Drei/Vier\"\n    INDEX 01 00:04:08\n";
}

// Holds for OneImageSheet called with the title "二番目". Track 1 is 150 + 38 = 188 cue frames
// because it keeps the pregap, so it ends on 1000 Hz. The slash in the third title becomes an
// underscore in the file name but stays in the tag.
const std::vector<ExpectedTrack> OneImageTracks = {
    {"01 Первая.mp3", 188 * CueFrame, 440, 1000, "Первая", "Ансамбль"},
    {"02 二番目.mp3", 120 * CueFrame, 660, 660, "二番目", "Guest"},
    {"03 Drei_Vier.mp3", 100 * CueFrame + 123, 880, 880, "Drei/Vier", "Ансамбль"},
};

// Adds to the command line fixture what sheets need: a check of a whole output folder against the
// expected tracks, and a way to put metadata into a FLAC.
class CueCli : public CliFixture {
protected:
    // Decodes each expected MP3 and compares its length, the tone near both ends and, where a
    // title is given, its tags. A failed ASSERT leaves only this helper: the remaining tracks go
    // unchecked, but the calling test runs on with its failure recorded.
    void ExpectTracks(const std::string& folder, const std::vector<ExpectedTrack>& tracks)
    {
        size_t mp3s = 0;
        // Counts the MP3s directly in the folder, so that a stray one, such as a hidden track or
        // the whole image, fails the test although every expected track is there.
        for (const auto& entry : fs::directory_iterator(folder))
            mp3s += entry.path().extension() == ".mp3";
        EXPECT_EQ(mp3s, tracks.size()) << folder;
        for (const ExpectedTrack& track : tracks) {
            const std::string mp3 = folder + "/" + track.mp3;
            SCOPED_TRACE(mp3);
            const DecodedAudio decoded = DecodeAudio(mp3);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            // Equality and not nearness: a cut that is off by one sample, or encoder padding left
            // in the decoded sound, fails here.
            EXPECT_EQ(uint64_t(decoded.frames), track.frames);
            const std::vector<float> left = decoded.Channel(0);
            // Away from the cuts, where the codec's edges blur the tone.
            ASSERT_GT(left.size(), 12000u);
            // At most 16000 samples, about 0.36 s, and no more than a third of a short track. With
            // the 1000 samples left out at the edge, the end window reaches back 17000 samples,
            // which must stay inside the last tone: the shortest pregap used, 38 cue frames, is
            // 22344 samples.
            const size_t window = std::min<size_t>(16000, left.size() / 3);
            const std::vector<float> start(left.begin() + 1000, left.begin() + 1000 + long(window));
            const std::vector<float> end(left.end() - long(window) - 1000, left.end() - 1000);
            // The tones within one image lie at least 140 Hz apart, so a tolerance of 15 Hz cannot
            // take one for its neighbour.
            EXPECT_NEAR(DominantFrequency(start, 44100), track.startHz, 15);
            EXPECT_NEAR(DominantFrequency(end, 44100), track.endHz, 15);
            if (!track.title.empty()) {
                // The second argument tells TagLib to skip the audio properties; only the tag is
                // needed here.
                TagLib::MPEG::File file(mp3.c_str(), false);
                ASSERT_TRUE(file.ID3v2Tag());
                EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), track.title);
                EXPECT_EQ(file.ID3v2Tag()->artist().to8Bit(true), track.artist);
            }
        }
    }

    // Runs the metaflac tool found on the PATH and waits up to a minute. A tool that does not
    // start, crashes, takes too long or returns an error code gives false.
    bool Metaflac(const QStringList& args)
    {
        QProcess process;
        process.start("metaflac", args);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
};

// The plain case from end to end: encode with verification, compare every track, let the program
// check its own output, then read the fields of track 2, which has the most of its own.
TEST_F(CueCli, WavWithUtf8SheetBecomesItsTracksSampleExactAndTagged)
{
    const std::string folder = Path("in/album");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteImage(folder + "/Disc.wav", Wav, OneImage));
    // The three bytes in front are the UTF-8 byte order mark. Were they kept as text, they would
    // stick to the first word of the sheet, the REM of its GENRE line.
    ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", "\xef\xbb\xbf" + OneImageSheet("Disc.wav", "二番目")));
    const CliRun run = Cli({"-j", "2", "--verify", Q(folder + "/Disc.cue")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectTracks(folder, OneImageTracks);
    // Given the sheet and not the MP3s, the check has to work out for itself which files belong to
    // it.
    const CliRun check = Cli({"--check", Q(folder + "/Disc.cue")});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    TagLib::MPEG::File file((folder + "/02 二番目.mp3").c_str(), false);
    ASSERT_TRUE(file.ID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->album().to8Bit(true), "Альбом");
    EXPECT_EQ(file.ID3v2Tag()->genre().to8Bit(true), "Folk");
    EXPECT_EQ(file.ID3v2Tag()->year(), 1999u);
    const TagLib::PropertyMap properties = file.ID3v2Tag()->properties();
    // The total after the slash is the number of tracks in the sheet, which the sheet states
    // nowhere as a number.
    EXPECT_EQ(properties["TRACKNUMBER"].toString().to8Bit(true), "2/3");
    EXPECT_EQ(properties["DISCNUMBER"].toString().to8Bit(true), "2");
    EXPECT_EQ(properties["ALBUMARTIST"].toString().to8Bit(true), "Ансамбль");
    EXPECT_EQ(properties["ISRC"].toString().to8Bit(true), "DEA123456789");
    // The sheet's CATALOG number ends up in a frame named BARCODE, read here through GainFrames.
    EXPECT_EQ(GainFrames(folder + "/02 二番目.mp3")["BARCODE"], "4006381333931");
}

// Encodes the same folder twice: first without the hidden track, beside the source, then with it,
// into another folder. The tracks after it must come out the same both times.
TEST_F(CueCli, FlacWithLatin1SheetAndHiddenTrackOnlyWhenAsked)
{
    const std::string folder = Path("in/latin");
    fs::create_directories(folder);
    std::vector<TonePiece> pieces = OneImage;
    // Every index in the sheet below is therefore 60 cue frames later than in OneImageSheet: track
    // 2 begins at 00:03:23, which is 248 = 188 + 60, and track 3 at 00:04:68, which is 368 = 308 +
    // 60.
    pieces.insert(pieces.begin(), {300, 60 * CueFrame}); // before track 1: hidden
    ASSERT_TRUE(WriteImage(folder + "/Disc.flac", Flac, pieces));
    // "Café Noël" and "Ça va" in Windows-1252, never read as UTF-8.
    const std::string sheet = "PERFORMER \"Zo\xe9\"\nTITLE \"Caf\xe9 No\xebl\"\nFILE \"Disc.wav\" WAVE\n"
                              "  TRACK 01 AUDIO\n    TITLE \"\xc7" "a va\"\n    INDEX 01 00:00:60\n"
                              "  TRACK 02 AUDIO\n    TITLE \"Gr\xfc\xdf\x65\"\n    INDEX 00 00:02:60\n    INDEX 01 00:03:23\n"
                              "  TRACK 03 AUDIO\n    TITLE \"\x93Quote\x94\"\n    INDEX 01 00:04:68\n";
    // In the literal above, the break after \xc7 and the \x65 for an e are needed: a hex escape
    // takes in every hex digit that follows, so a plain a or e there would become part of the
    // character before it.
    ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", sheet));
    const std::vector<ExpectedTrack> tracks = {
        {"01 Ça va.mp3", 188 * CueFrame, 440, 1000, "Ça va", "Zoé"},
        {"02 Grüße.mp3", 120 * CueFrame, 660, 660, "Grüße", "Zoé"},
        {"03 \u201cQuote\u201d.mp3", 100 * CueFrame + 123, 880, 880, "\u201cQuote\u201d", "Zoé"},
    };
    // The sheet names the WAV the image was ripped to; the FLAC beside it is found.
    const CliRun run = Cli({Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Exactly three MP3s are allowed here, so this also shows that the sound before track 1 is
    // left out, neither written by itself nor added to track 1.
    ExpectTracks(folder, tracks);
    TagLib::MPEG::File file((folder + "/02 Grüße.mp3").c_str(), false);
    ASSERT_TRUE(file.ID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->album().to8Bit(true), "Café Noël");

    const std::string hidden = Path("out");
    const CliRun withHidden = Cli({"--htoa", "-o", Q(hidden), Q(folder)});
    ASSERT_EQ(withHidden.exitCode, 0) << withHidden.err;
    std::vector<ExpectedTrack> all = tracks;
    // The sheet gives the hidden track no title, so its tags are not compared. Its 60 cue frames
    // are the whole stretch before INDEX 01 of track 1.
    all.insert(all.begin(), {"00 Hidden track.mp3", 60 * CueFrame, 300, 300, "", ""});
    ExpectTracks(hidden, all);
}

// The image alone is given as the source, and its sheet lies in another folder, so the cuts can
// come only from inside the FLAC. The same file is encoded first with the sheet as a block, then
// with the sheet's text in a tag as well.
TEST_F(CueCli, FlacWithItsSheetInsideAsBlockOrComment)
{
    const std::string image = Path("in/Disc.flac");
    ASSERT_TRUE(WriteImage(image, Flac, OneImage));
    const std::string sheet = Path("sheet.cue");
    ASSERT_TRUE(WriteBytes(sheet, OneImageSheet("Disc.flac", "二番目")));
    ASSERT_TRUE(WriteBytes(Path("cover.jpg"), TinyJpeg()));
    // Picture type 3 is the front cover; the fields left empty are for metaflac to fill in.
    ASSERT_TRUE(Metaflac({Q("--import-cuesheet-from=" + sheet), Q("--import-picture-from=3||||" + Path("cover.jpg")),
                          Q(image)}));
    // The block has no titles: the tracks are named by their numbers.
    const CliRun block = Cli({"-o", Q(Path("block")), Q(image)});
    ASSERT_EQ(block.exitCode, 0) << block.err;
    ExpectTracks(Path("block"), {{"01.mp3", 188 * CueFrame, 440, 1000, "", ""},
                                 {"02.mp3", 120 * CueFrame, 660, 660, "", ""},
                                 {"03.mp3", 100 * CueFrame + 123, 880, 880, "", ""}});
    for (const char* name : {"01.mp3", "02.mp3", "03.mp3"}) {
        TagLib::MPEG::File file((Path("block/") + name).c_str(), false);
        ASSERT_TRUE(file.ID3v2Tag()) << name;
        // The picture belongs to the image as a whole, so each track cut from it must carry a
        // copy.
        EXPECT_FALSE(file.ID3v2Tag()->frameList("APIC").isEmpty()) << name << ": the image's cover";
    }
    // The block stays in the file beside the new tag. The tracks must now have the sheet's titles,
    // so the text in the tag goes before the block.
    ASSERT_TRUE(Metaflac({Q("--set-tag-from-file=CUESHEET=" + sheet), Q(image)}));
    const CliRun comment = Cli({"-o", Q(Path("comment")), Q(image)});
    ASSERT_EQ(comment.exitCode, 0) << comment.err;
    ExpectTracks(Path("comment"), OneImageTracks);
}

// A track may be made of pieces of two files. Here the end of A and the start of B have to join
// without a sample lost or added.
TEST_F(CueCli, TwoImagesWithThePregapInTheSecond)
{
    const std::string folder = Path("in/two");
    fs::create_directories(folder);
    // The 55 samples past a whole cue frame are in no index. They must come from the real length
    // of the file: track 1 is 100 + 40 cue frames and these 55.
    ASSERT_TRUE(WriteImage(folder + "/A.wav", Wav, {{440, 100 * CueFrame + 55}}));
    // Its times count from the start of B, not of the album: INDEX 01 00:00:40 follows the pregap,
    // and 00:01:45 is 120 = 40 + 80 cue frames.
    ASSERT_TRUE(WriteImage(folder + "/B.wav", Wav, {{1000, 40 * CueFrame}, {660, 80 * CueFrame}, {880, 60 * CueFrame + 77}}));
    ASSERT_TRUE(WriteBytes(folder + "/Two.cue",
                           "TITLE \"Δύο\"\nFILE \"A.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Ένα\"\n    INDEX 01 00:00:00\n"
                           "FILE \"B.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Δύο\"\n    INDEX 00 00:00:00\n"
                           "    INDEX 01 00:00:40\n  TRACK 03 AUDIO\n    TITLE \"Τρία\"\n    INDEX 01 00:01:45\n"));
    const CliRun run = Cli({Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Track 1 runs over the end of A into B's pregap.
    ExpectTracks(folder, {{"01 Ένα.mp3", 140 * CueFrame + 55, 440, 1000, "Ένα", ""},
                          {"02 Δύο.mp3", 80 * CueFrame, 660, 660, "Δύο", ""},
                          {"03 Τρία.mp3", 60 * CueFrame + 77, 880, 880, "Τρία", ""}});
}

// Long enough for its pieces to be encoded on several threads, as any source.
TEST_F(CueCli, ALongTrackSplitOverThreadsIsStillExact)
{
    const std::string folder = Path("in/long");
    fs::create_directories(folder);
    // Track 2 has 3500 * 588 + 99 = 2058099 samples, about 47 seconds, and starts one second into
    // the image. Positions inside the track and inside the image therefore differ for every piece.
    ASSERT_TRUE(WriteImage(folder + "/Long.flac", Flac, {{440, 75 * CueFrame}, {660, 3500 * CueFrame + 99}}));
    ASSERT_TRUE(WriteBytes(folder + "/Long.cue", "FILE \"Long.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Short\"\n"
                                                 "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Long\"\n"
                                                 "    INDEX 01 00:01:00\n"));
    const CliRun run = Cli({"-j", "4", Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectTracks(folder, {{"01 Short.mp3", 75 * CueFrame, 440, 440, "Short", ""},
                          {"02 Long.mp3", 3500 * CueFrame + 99, 660, 660, "Long", ""}});
}

// The same sheet in little-endian UTF-16, once with a byte order mark and once with nothing but
// its zero bytes to tell the encoding by. A dry run is enough, since a sheet read wrongly would
// not give the name looked for.
TEST_F(CueCli, Utf16SheetsWithAndWithoutMark)
{
    const std::string text = OneImageSheet("Disc.wav", "二番目");
    const QString unicode = QString::fromStdString(text);
    for (const bool mark : {true, false}) {
        const std::string folder = Path(mark ? "in/marked" : "in/unmarked");
        fs::create_directories(folder);
        ASSERT_TRUE(WriteImage(folder + "/Disc.wav", Wav, OneImage));
        std::string bytes = mark ? std::string("\xff\xfe") : std::string();
        // Each UTF-16 unit goes out low byte first, on any machine: 二, U+4E8C, becomes 8C 4E.
        for (const QChar c : unicode) {
            bytes += char(c.unicode() & 0xff);
            bytes += char(c.unicode() >> 8);
        }
        ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", bytes));
        const CliRun run = Cli({"--dry-run", Q(folder)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("02 二番目.mp3"), std::string::npos) << run.out;
    }
}

// A folder with a sheet, its image and an unrelated WAV must give three tracks and one ordinary
// file. The dry run and the real run are held to the same choice.
TEST_F(CueCli, FolderScanGivesTracksNeverTheImageAndDryRunListsThem)
{
    const std::string folder = Path("in/scan");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteImage(folder + "/Disc.wav", Wav, OneImage));
    ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", OneImageSheet("Disc.wav", "Zwei")));
    Tone("in/scan/Other.wav");
    const CliRun dry = Cli({"--dry-run", Q(folder)});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    // A track is listed as its sheet's path with # and a two-digit number; an ordinary file is
    // listed by its own path.
    for (const char* line : {"Disc.cue#01 -> ", "01 Первая.mp3", "Disc.cue#02 -> ", "02 Zwei.mp3",
                             "Disc.cue#03 -> ", "03 Drei_Vier.mp3", "Other.wav -> "})
        EXPECT_NE(dry.out.find(line), std::string::npos) << line << "\n" << dry.out;
    // With the arrow, this matches only the image listed as a source of its own.
    EXPECT_EQ(dry.out.find("Disc.wav ->"), std::string::npos) << dry.out;
    // The dry run must leave the folder as it was, or the real run below would meet files that
    // already exist.
    EXPECT_FALSE(fs::exists(folder + "/01 Первая.mp3"));
    const CliRun run = Cli({Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder + "/Other.mp3"));
    EXPECT_FALSE(fs::exists(folder + "/Disc.mp3"));
    EXPECT_TRUE(fs::exists(folder + "/02 Zwei.mp3"));
}

// Each field of the pattern has to be filled from the sheet, since the WAV is written without
// tags. Track 2 tells {artist}, which is Guest, from {albumartist}, which stays the album's.
TEST_F(CueCli, NamesFromTagsTakeTheSheetsFields)
{
    const std::string folder = Path("in/named");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteImage(folder + "/Disc.wav", Wav, OneImage));
    ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", OneImageSheet("Disc.wav", "Zwei")));
    const CliRun run = Cli({"--dry-run", "-o", Q(Path("out")), "--name",
                            "{albumartist}/{year} {album}/{disc}-{track:02} {artist} - {title} ({genre})", Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Slashes in the pattern make folders, while the one inside the title Drei/Vier becomes an
    // underscore. {track:02} pads the number to two digits; {disc} stays as it is.
    for (const char* name : {"/Ансамбль/1999 Альбом/2-01 Ансамбль - Первая (Folk).mp3",
                             "/Ансамбль/1999 Альбом/2-02 Guest - Zwei (Folk).mp3",
                             "/Ансамбль/1999 Альбом/2-03 Ансамбль - Drei_Vier (Folk).mp3"})
        EXPECT_NE(run.out.find(Path("out") + name), std::string::npos) << name << "\n" << run.out;
}

// A sheet and its image may fall in different shards: neither shard encodes
// the image whole, and the tracks are encoded once in all.
TEST_F(CueCli, ShardsNeverTakeAnImageWhoseSheetIsAnothers)
{
    const std::string folder = Path("in/shards");
    fs::create_directories(folder);
    // Six sheets and six images give a split by file many chances to part a sheet from its image.
    for (int album = 0; album < 6; ++album) {
        const std::string name = "Disc" + std::to_string(album);
        ASSERT_TRUE(WriteImage(folder + "/" + name + ".wav", Wav, {{440, 20 * CueFrame}, {660, 20 * CueFrame}}));
        ASSERT_TRUE(WriteBytes(folder + "/" + name + ".cue",
                               "FILE \"" + name + ".wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                               "TRACK 02 AUDIO\nINDEX 01 00:00:20\n"));
    }
    // The output of both shards is joined, so the checks below hold for the two together: no image
    // in either, and each track in exactly one.
    std::string all;
    for (const char* shard : {"0/2", "1/2"}) {
        const CliRun run = Cli({"--dry-run", "--shard", shard, Q(folder)});
        EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
        all += run.out;
    }
    EXPECT_EQ(all.find(".wav ->"), std::string::npos) << all;
    for (int album = 0; album < 6; ++album)
        for (const char* track : {"#01 -> ", "#02 -> "}) {
            const std::string line = "Disc" + std::to_string(album) + ".cue" + track;
            const size_t at = all.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\n" << all;
            // The second search starts just after the first hit, so it finds a track that is
            // listed twice. When the first search found nothing, at + 1 wraps to 0 and this search
            // finds nothing either, leaving a single failure.
            EXPECT_EQ(all.find(line, at + 1), std::string::npos) << line << "\n" << all;
        }
}

// Two sheets go wrong in different ways in one run, and both must be reported: the first failure
// may not hide the other.
TEST_F(CueCli, MissingOrShortImageFailsNamingSheetAndImage)
{
    const std::string folder = Path("in/bad");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteBytes(folder + "/Gone.cue", OneImageSheet("Gone.wav", "Zwei")));
    // Shorter than the sheet's last index.
    ASSERT_TRUE(WriteImage(folder + "/Short.wav", Wav, {{440, 200 * CueFrame}}));
    ASSERT_TRUE(WriteBytes(folder + "/Short.cue", OneImageSheet("Short.wav", "Zwei")));
    const CliRun run = Cli({Q(folder)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Gone.cue: its image " + folder + "/Gone.wav is missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Short.cue: track 3 begins at 00:04:08 of " + folder + "/Short.wav"), std::string::npos)
        << run.err;
    // Neither the short image nor any track of it is encoded.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".mp3") << entry.path();
}

// Album gain has to be worked out over the tracks of one sheet, not over the folder, even when two
// sheets share it.
TEST_F(CueCli, AlbumGainIsOnePerSheet)
{
    // Two sheets in one folder, one image loud and one soft: two albums.
    const std::string folder = Path("in/gain");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteImage(folder + "/Loud.wav", Wav, OneImage));
    ASSERT_TRUE(WriteBytes(folder + "/Loud.cue", OneImageSheet("Loud.wav", "Zwei")));
    std::vector<TonePiece> soft = {{300, 200 * CueFrame}, {500, 200 * CueFrame}};
    // The cut at 00:02:50 is 200 cue frames, where the 300 Hz tone gives way to the 500 Hz one.
    ASSERT_TRUE(WriteImage(folder + "/Soft.wav", Wav, soft));
    ASSERT_TRUE(WriteBytes(folder + "/Soft.cue", "FILE \"Soft.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"S1\"\n"
                                                 "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"S2\"\n"
                                                 "    INDEX 01 00:02:50\n"));
    const CliRun run = Cli({"--replaygain", "album", Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto gainOf = [&](const std::string& mp3) { return GainFrames(folder + "/" + mp3)["REPLAYGAIN_ALBUM_GAIN"]; };
    const std::string loud = gainOf("01 Первая.mp3");
    // Without this, tracks that all lack the gain would compare equal below and pass.
    ASSERT_FALSE(loud.empty());
    EXPECT_EQ(gainOf("02 Zwei.mp3"), loud);
    EXPECT_EQ(gainOf("03 Drei_Vier.mp3"), loud);
    const std::string softGain = gainOf("01 S1.mp3");
    ASSERT_FALSE(softGain.empty());
    EXPECT_EQ(gainOf("02 S2.mp3"), softGain);
    // WriteImage gives every tone the same amplitude, so the two track gains differ only because
    // loudness weighs frequencies differently. That they do shows the equal album gains are not
    // just equal track gains.
    EXPECT_NE(GainFrames(folder + "/01 Первая.mp3")["REPLAYGAIN_TRACK_GAIN"],
              GainFrames(folder + "/02 Zwei.mp3")["REPLAYGAIN_TRACK_GAIN"]);
}

// Sheet and image are the source of all the tracks, so one failed track must keep both. Once the
// obstacle is gone, the same command completes the album and removes them.
TEST_F(CueCli, DeleteSourceTakesSheetAndImageOnlyWhenEveryTrackIsComplete)
{
    const std::string folder = Path("in/delete");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteImage(folder + "/Disc.wav", Wav, OneImage));
    ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", OneImageSheet("Disc.wav", "Zwei")));
    // One track's MP3 cannot be written (a folder has its name): everything stays.
    fs::create_directories(folder + "/02 Zwei.mp3");
    // Overwriting is asked for so that the folder in the way is a failure and not an existing file
    // to be skipped, and so that the second run encodes again whatever this one wrote.
    const CliRun failed = Cli({"--delete-source", "--existing", "overwrite", Q(folder)});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(fs::exists(folder + "/Disc.wav"));
    EXPECT_TRUE(fs::exists(folder + "/Disc.cue"));
    EXPECT_NE(failed.err.find("Disc.cue: the cue sheet and its images are kept"), std::string::npos) << failed.err;
    // Removes a directory only when it is empty, so this also fails if the first run left
    // something inside.
    fs::remove(folder + "/02 Zwei.mp3");
    const CliRun run = Cli({"--delete-source", "--existing", "overwrite", Q(folder)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(folder + "/Disc.wav"));
    EXPECT_FALSE(fs::exists(folder + "/Disc.cue"));
    // The source is gone by now, so the MP3s are all that is left of the album and have to be
    // whole. Track 2 is spelled out because its title here is Zwei.
    ExpectTracks(folder, {OneImageTracks[0], {"02 Zwei.mp3", 120 * CueFrame, 660, 660, "Zwei", "Guest"},
                          OneImageTracks[2]});
}

// Damage at the end of the image touches the last track at most, yet every track has to fail: the
// image cannot be vouched for, and deleting it after a partial success would lose sound.
TEST_F(CueCli, ADamagedImageFailsEveryTrackNamingItAndIsKept)
{
    const struct {
        const char* what;
        int64_t change; // bytes cut off the end (< 0) or junk appended (> 0)
        // What standard error must say after the image's path.
        const char* words;
    } cases[] = {
        {"cut", -10000, "the file is cut short"},
        {"junk after its end", 3000, "the file holds 3000 bytes after its end that are neither audio nor tags"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Path(std::string("in/") + c.what);
        fs::create_directories(folder);
        const std::string image = folder + "/Disc.wav";
        ASSERT_TRUE(WriteImage(image, Wav, OneImage));
        ASSERT_TRUE(WriteBytes(folder + "/Disc.cue", OneImageSheet("Disc.wav", "Zwei")));
        // The cut takes 10000 / 4 = 2500 stereo samples off the end, while the WAV header still
        // announces the full length. Track 3 begins at sample 181104 of 240027, so all the indexes
        // remain inside the file and only the comparison with the header shows the loss.
        if (c.change < 0)
            fs::resize_file(image, fs::file_size(image) - uint64_t(-c.change));
        else
            std::ofstream(image, std::ios::app | std::ios::binary) << std::string(size_t(c.change), '\x5a');
        const CliRun run = Cli({"--delete-source", Q(folder)});
        EXPECT_EQ(run.exitCode, 1);
        // The message names the track as well as the image, so a reader of the log can tell which
        // MP3 is absent and which file is to blame.
        EXPECT_NE(run.err.find("Disc.cue#03: " + image + ": " + c.words), std::string::npos) << run.err;
        EXPECT_TRUE(fs::exists(image));
        EXPECT_TRUE(fs::exists(folder + "/Disc.cue"));
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().extension(), ".mp3") << entry.path();
    }
}

} // namespace
