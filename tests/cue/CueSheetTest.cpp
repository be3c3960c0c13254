// The cue sheet in the engine: its text in every encoding rippers write, the
// parse of its lines, the cut of an album into tracks, and the deletion of a
// sheet with its images only while they are the files the tracks came from.
#include "CueImages.h"
#include "encoder/run/SheetDeletion.h"
#include "encoder/source/CueAlbum.h"
#include "encoder/source/CueSheet.h"
#include "encoder/source/CueSources.h"
#include "encoder/source/CueText.h"
#include "encoder/source/OpenSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Takes the marked encodings, then those that must be recognised from their bytes alone. Texts
// holding zero bytes are built with an explicit length, since a plain literal would end at the
// first zero. Half of a surrogate pair becomes U+FFFD. The overlong pair C0 AF must not decode to
// a slash: it is read as two single-byte characters, À and ¯.
TEST(CueText, EveryEncodingBecomesTheSameUtf8)
{
    // Has a two-byte and a three-byte character, so UTF-8 that is taken for a single-byte encoding
    // shows up at once.
    const std::string utf8 = "TITLE \"Café 二\"";
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8", utf8, utf8},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + utf8, utf8},
        {"UTF-16LE with its mark", std::string("\xff\xfeT\0I\0\xe9\0", 8), "TI\xc3\xa9"},
        {"UTF-16BE with its mark", std::string("\xfe\xff\0T\0I\x4e\x8c", 8), "TI\xe4\xba\x8c"},
        {"UTF-16LE without a mark", std::string("T\0I\0T\0L\0E\0", 10), "TITLE"},
        {"UTF-16BE without a mark", std::string("\0T\0I\0T\0L\0E", 10), "TITLE"},
        {"Latin-1", "Caf\xe9 No\xebl", "Café Noël"},
        {"Windows-1252 quotes and euro", "\x93x\x94 \x80", "\xe2\x80\x9cx\xe2\x80\x9d \xe2\x82\xac"},
        {"a lone surrogate", std::string("\xff\xfe\x00\xd8", 4), "\xef\xbf\xbd"},
        {"overlong UTF-8 is not UTF-8", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CueTextToUtf8(c.bytes), c.text) << c.what;
}

// One sheet with a field of each kind, with CRLF line ends and with values both quoted and bare.
// None of the expected values may keep a quote or a carriage return.
TEST(CueParse, FieldsOfAlbumAndTracks)
{
    const CueParse parse = ParseCueSheet(
        "REM GENRE \"Jazz\"\r\nREM DATE 1961\r\nREM DISCNUMBER 1\r\nCATALOG 0123456789012\r\n"
        "PERFORMER \"Band\"\r\nTITLE \"Live\"\r\nFILE \"a b.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
        "    TITLE \"One\"\r\n    ISRC USXXX0000001\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
        "    PERFORMER \"Guest\"\r\n    PREGAP 00:02:00\r\n    INDEX 00 01:00:00\r\n    INDEX 01 01:02:74\r\n"
        "  TRACK 03 MODE1/2352\r\n    INDEX 01 02:00:00\r\n");
    ASSERT_TRUE(parse.sheet) << parse.error;
    const CueSheet& sheet = *parse.sheet;
    EXPECT_EQ(sheet.files, std::vector<std::string>{"a b.wav"});
    EXPECT_EQ(sheet.genre, "Jazz");
    EXPECT_EQ(sheet.date, "1961");
    EXPECT_EQ(sheet.disc, "1");
    // Kept as text, so the leading zero of the number survives.
    EXPECT_EQ(sheet.catalog, "0123456789012");
    EXPECT_EQ(sheet.performer, "Band");
    EXPECT_EQ(sheet.title, "Live");
    ASSERT_EQ(sheet.tracks.size(), 2u) << "the data track is no audio";
    EXPECT_EQ(sheet.tracks[0].title, "One");
    EXPECT_EQ(sheet.tracks[0].isrc, "USXXX0000001");
    EXPECT_EQ(sheet.tracks[1].performer, "Guest");
    // Times are held in cue frames, 75 to the second: 01:00:00 is 60 * 75 = 4500, and 01:02:74 is
    // 62 * 75 + 74 = 4724. The PREGAP line, which stands for silence that is not in the file,
    // moves neither of them.
    EXPECT_EQ(sheet.tracks[1].index00, 60u * 75);
    EXPECT_EQ(sheet.tracks[1].index01, (62u * 75) + 74);
}

// The errors give the line where the fault is noticed, which is not always where it lies: a track
// without INDEX 01 is reported at the next TRACK line. Seconds end at 59 and cue frames at 74, so
// 60 and 75 are the first values refused.
TEST(CueParse, BrokenSheetsSayWhy)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no audio track"},
        {"TRACK 01 AUDIO\n", "line 1: TRACK before any FILE"},
        {"FILE \"a\" WAVE\nINDEX 01 00:00:00\n", "line 2: INDEX before any TRACK"},
        {"FILE \"a\" WAVE\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", "line 3: track 1 has no INDEX 01"},
        {"FILE \"a\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n", "line 4: track 1 after track 2"},
        {"FILE \"a\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", "line 3: INDEX without a number and a time mm:ss:ff"},
        {"FILE \"a\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", "line 3: INDEX without a number and a time mm:ss:ff"},
        {"FILE \"a\" WAVE\nTRACK 00 AUDIO\n", "line 2: TRACK without a number from 1 to 99"},
        {"FILE \"a\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:01:00\n", "line 4: a second INDEX 01"},
    };
    for (const auto& c : cases) {
        const CueParse parse = ParseCueSheet(c.text);
        EXPECT_FALSE(parse.sheet) << c.text;
        EXPECT_EQ(parse.error, c.error) << c.text;
    }
}

// Gives each test a temporary folder of its own, which QTemporaryDir removes with everything in it
// when the test ends.
class CueFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
    QTemporaryDir dir_;
};

// Cuts an album over two images, with and without the sound before track 1, and then reads a track
// to see that the source delivers what the cut promised.
TEST_F(CueFiles, AlbumCutAtIndex01WithThePregapBeforeIt)
{
    ASSERT_TRUE(WriteImage(Path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{440, 10 * CueFrame + 7}}));
    ASSERT_TRUE(WriteImage(Path("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{440, 20 * CueFrame + 3}}));
    ASSERT_TRUE(WriteBytes(Path("x.cue"), "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:02\n"
                                          "FILE \"b.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:05\n"
                                          "TRACK 03 AUDIO\nINDEX 01 00:00:15\n"));
    for (const bool htoa : {false, true}) {
        const CueAlbumRead read = ReadCueAlbum(Path("x.cue"), htoa);
        ASSERT_TRUE(read.album) << read.error;
        const std::vector<CueAlbumTrack>& tracks = read.album->tracks;
        ASSERT_EQ(tracks.size(), htoa ? 4u : 3u);
        // The hidden track comes first in the list when asked for and moves the others up by one
        // place, while their numbers stay the same.
        const size_t first = htoa ? 1 : 0;
        if (htoa) {
            EXPECT_EQ(tracks[0].number, 0u);
            EXPECT_EQ(tracks[0].frames, 2 * CueFrame);
        }
        // Track 1 begins at cue frame 2 of a.wav, so it gets the remaining 8 and the 7 odd
        // samples, then the 5 cue frames of pregap that open b.wav: 13 * 588 + 7 = 7651 samples.
        EXPECT_EQ(tracks[first].frames, 8 * CueFrame + 7 + 5 * CueFrame);
        ASSERT_EQ(tracks[first].spans.size(), 2u);
        EXPECT_EQ(tracks[first].spans[1].image, 1u);
        EXPECT_EQ(tracks[first].spans[1].frames, 5 * CueFrame);
        EXPECT_EQ(tracks[first + 1].frames, 10 * CueFrame);
        // The last track has no index after it to end on, so it runs to the real end of the image:
        // 20 - 15 = 5 cue frames and the 3 odd samples.
        EXPECT_EQ(tracks[first + 2].frames, 5 * CueFrame + 3);
        // What the track source delivers is the track, to the sample.
        const OpenedSource opened = OpenAudioSource(CueTrackPath(Path("x.cue"), 1));
        ASSERT_TRUE(opened.source) << opened.reason;
        std::vector<int16_t> pcm(100000);
        uint64_t total = 0;
        // Read counts samples per channel, not values, so 4096 of them fill 8192 places of the
        // buffer. Zero ends the track, and a negative result would end the loop too.
        for (int64_t n; (n = opened.source->Read(pcm.data(), 4096)) > 0;)
            total += uint64_t(n);
        EXPECT_EQ(total, 13 * CueFrame + 7);
    }
    // This sheet has no titles, so the name is the two-digit number alone.
    EXPECT_EQ(CueTrackFileName(CueTrackPath(Path("x.cue"), 2)), "02.mp3");
}

// A split encode starts its pieces anywhere in a track: each start must give
// the very samples a reading from the track's start gives there, across images.
TEST_F(CueFiles, ATrackStartsAnywhereToTheSample)
{
    // A WAV position can be computed, whereas FLAC is compressed in blocks and has to be decoded
    // up to the wanted sample, so both are tried.
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        SCOPED_TRACE(format);
        const std::string a = Path(format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16) ? "p.wav" : "p.flac");
        const std::string b = Path(format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16) ? "q.wav" : "q.flac");
        ASSERT_TRUE(WriteImage(a, format, {{440, 30 * CueFrame + 11}}));
        ASSERT_TRUE(WriteImage(b, format, {{1000, 20 * CueFrame}, {660, 9 * CueFrame}}));
        ASSERT_TRUE(WriteBytes(Path("p.cue"), "FILE \"" + fs::path(a).filename().string() + "\" WAVE\nTRACK 01 AUDIO\n"
                                              "INDEX 01 00:00:05\nFILE \"" + fs::path(b).filename().string() +
                                              "\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n"));
        const OpenedSource opened = OpenAudioSource(CueTrackPath(Path("p.cue"), 1));
        ASSERT_TRUE(opened.source) << opened.reason;
        ASSERT_TRUE(opened.source->ReadsFromAnyPosition());
        const uint64_t frames = opened.source->Layout().frames;
        // Track 1 starts at cue frame 5 of the first image and takes its last 25 * 588 + 11 =
        // 14711 samples, then 20 cue frames of the second: 26471 in all.
        ASSERT_EQ(frames, 25 * CueFrame + 11 + 20 * CueFrame);
        // Reads until nothing more comes. The block is larger than a short read fills, so only the
        // n * 2 values just delivered are added.
        const auto readAll = [](AudioSource& source) {
            std::vector<int16_t> all, block(2 * 1000);
            for (int64_t n; (n = source.Read(block.data(), 1000)) > 0;)
                all.insert(all.end(), block.begin(), block.begin() + n * 2);
            return all;
        };
        const std::vector<int16_t> whole = readAll(*opened.source);
        ASSERT_EQ(whole.size(), frames * 2);
        // The second sample of the track, the last one in the first image (14710), the first one
        // in the second image (14711) and the very last of the track: the places where an error of
        // one would show.
        for (const uint64_t at : {uint64_t(1), uint64_t(25 * CueFrame + 10), uint64_t(25 * CueFrame + 11), frames - 1}) {
            // The opened source has already been read to its end, so the piece has to find its
            // place without relying on where that one stands.
            const std::unique_ptr<AudioSource> piece = opened.source->OpenAt(at);
            ASSERT_TRUE(piece);
            EXPECT_EQ(readAll(*piece), std::vector<int16_t>(whole.begin() + long(at * 2), whole.end())) << at;
        }
    }
}

// The name has the form of a track in a sheet, but a file with just that name exists. It has to be
// opened as it is, and FileOfSource must not cut the name down to song.cue.
TEST_F(CueFiles, ARealFileWithATrackPathsNameIsItsOwnSource)
{
    const std::string odd = Path("song.cue#01");
    ASSERT_TRUE(WriteImage(odd, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{440, 1000}}));
    EXPECT_EQ(FileOfSource(odd), odd);
    const OpenedSource opened = OpenAudioSource(odd);
    ASSERT_TRUE(opened.source) << opened.reason;
    EXPECT_EQ(opened.source->Layout().frames, 1000u);
}

// Whatever folder a FILE line names, with Unix or Windows separators, only its last part is used
// and looked for beside the sheet. outside.wav does exist one level up, so following the first
// name literally would succeed and fail the test.
TEST_F(CueFiles, SheetsClimbingOutOfTheirFolderFindTheirImageBesideThem)
{
    fs::create_directories(Path("album"));
    ASSERT_TRUE(WriteImage(Path("outside.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{440, 10 * CueFrame}}));
    for (const char* name : {"../outside.wav", "/elsewhere/outside.wav", "C:\\rips\\outside.wav"}) {
        ASSERT_TRUE(WriteBytes(Path("album/x.cue"), std::string("FILE \"") + name + "\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
        const CueAlbumRead read = ReadCueAlbum(Path("album/x.cue"), false);
        EXPECT_FALSE(read.album) << name;
        EXPECT_EQ(read.error, "its image " + Path("album") + "/outside.wav is missing") << name;
    }
}

// Both conditions are tried: every track of the sheet complete, and the image still the file that
// was read. Each round writes sheet and image anew, since the round before may have deleted them.
TEST_F(CueFiles, DeletionOnlyOfUnchangedFilesOnceEveryTrackIsComplete)
{
    EncodeVerdict complete{EncodeResult::Complete, {}, 0};
    EncodeVerdict failed{EncodeResult::Failed, "x", 0};
    const struct {
        const char* what;
        bool secondComplete;
        int change; // 0 none, 1 the image written to, 2 the image replaced
        bool deleted;
    } cases[] = {
        {"all complete", true, 0, true},
        {"a track failed", false, 0, false},
        {"the image written to", true, 1, false},
        {"the image replaced", true, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteImage(Path("d.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{440, 20 * CueFrame}}));
        ASSERT_TRUE(WriteBytes(Path("d.cue"), "FILE \"d.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                              "TRACK 02 AUDIO\nINDEX 01 00:00:10\n"));
        // Sheet and image are both handed in, as a folder scan would give them; what comes back is
        // the two tracks.
        SheetsAmong among = ReadSheetsAmong({Path("d.cue"), Path("d.wav")}, false);
        ASSERT_EQ(among.sources.size(), 2u) << "the image is no source of its own";
        // Made before the image is touched, so the changes below happen between reading the sheet
        // and the end of its tracks, as during a long encode.
        SheetDeletion deletion(among.sheets);
        if (c.change == 1)
            std::ofstream(Path("d.wav"), std::ios::app) << "more";
        if (c.change == 2) {
            // The new file has the same tone and length, so its size cannot give the exchange
            // away.
            ASSERT_TRUE(WriteImage(Path("new.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{440, 20 * CueFrame}}));
            fs::rename(Path("new.wav"), Path("d.wav"));
        }
        // One track is still to come, so there is nothing to delete yet and nothing to report.
        EXPECT_EQ(deletion.Ended(among.sources[0].path, complete), "");
        // The last track settles the matter: an empty answer goes with deletion, and otherwise the
        // text says that the files are kept.
        const std::string kept = deletion.Ended(among.sources[1].path, c.secondComplete ? complete : failed);
        EXPECT_EQ(fs::exists(Path("d.wav")), !c.deleted);
        EXPECT_EQ(fs::exists(Path("d.cue")), !c.deleted);
        EXPECT_EQ(kept.empty(), c.deleted) << kept;
    }
}

} // namespace
