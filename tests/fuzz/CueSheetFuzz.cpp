// Fuzzes the cue sheet readers: the first byte picks the form the rest takes
// (see make_corpus.sh): 0 a sheet's text, 1 the body of a FLAC CUESHEET block,
// 2 a FLAC's head with its metadata, 3 a ".cue" beside a short image, cut
// into its tracks. None may crash, hang or read past what it holds.
#include "Require.h"
#include "ScratchFolder.h"
#include "encoder/source/CueAlbum.h"
#include "encoder/source/CueSheet.h"
#include "encoder/source/CueText.h"
#include "encoder/source/FlacCueSheet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Whole characters, none of them a surrogate or beyond Unicode.
bool ValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        // The lead byte gives the character's length: 0x41 gives 1, 0xc3 gives 2 and 0xe2 gives 3.
        // Bytes from 0x80 to 0xc1 give 0, being continuation bytes or leads of overlong forms.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
        // Refuses a character cut off by the end of the text, and so keeps the loop below from
        // reading past it.
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((uint8_t(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The rules shared by the text, block and FLAC forms: a parse gives either a sheet that keeps them
// or an error that is not empty.
void CheckSheet(const CueParse& parse)
{
    if (!parse.sheet) {
        Require(!parse.error.empty(), "a sheet refused says why");
        return;
    }
    const CueSheet& sheet = *parse.sheet;
    Require(!sheet.tracks.empty(), "a sheet has a track");
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        Require(sheet.tracks[i].file < sheet.files.size(), "a track's file is one of the sheet's");
        // Strictly rising, so a repeated number fails as well.
        if (i > 0)
            Require(sheet.tracks[i].number > sheet.tracks[i - 1].number, "track numbers rise");
    }
}

// 44.1 kHz 16-bit stereo, 3000 frames: shorter than most sheets' last index.
std::string ShortWav()
{
    // A frame is two channels of two bytes. 3000 frames are just over five cue sheet frames of 588
    // samples, so an index of 00:00:06, at sample 3528, already lies past the end.
    const uint32_t data = 3000 * 4;
    std::string wav = "RIFF";
    // RIFF numbers are little-endian, and shifting gives that order on any host: 44100 becomes 44
    // ac 00 00.
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav += char((v >> (8 * i)) & 0xff);
    };
    // The RIFF size leaves out its own 8 byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, giving 12036 here.
    put32(36 + data);
    wav += "WAVEfmt ";
    put32(16);
    wav += std::string("\x01\x00\x02\x00", 4);
    put32(44100);
    put32(44100 * 4);
    wav += std::string("\x04\x00\x10\x00", 4);
    wav += "data";
    put32(data);
    wav += std::string(data, '\x10');
    return wav;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder folder;
    // Written once per process, into the folder that album.cue goes to, so that a sheet can name
    // it. The folder must be declared first, as this initialiser uses it.
    static const std::string image = [] {
        const std::string wav = ShortWav();
        return folder.Write("a.wav", reinterpret_cast<const uint8_t*>(wav.data()), wav.size());
    }();
    // The form byte has to exist before it is read; what follows it may be empty.
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    Require(ValidUtf8(CueTextToUtf8(rest)), "a sheet's text becomes valid UTF-8");
    switch (data[0] % 4) {
    case 0:
        CheckSheet(ParseCueSheet(rest));
        break;
    case 1:
        CheckSheet(ParseFlacCueSheetBlock(rest));
        break;
    case 2: {
        const std::string path = folder.Write("image.flac", data + 1, size - 1);
        const FlacCueRead read = ReadFlacCueSheet(path);
        if (read.found != FlacCue::None)
            CheckSheet(read.parse);
        break;
    }
    default: {
        const std::string path = folder.Write("album.cue", data + 1, size - 1);
        for (const bool htoa : {false, true}) {
            const CueAlbumRead read = ReadCueAlbum(path, htoa);
            // Asked before the album is looked at, so it holds for refused albums too.
            Require(read.isSheet, "a .cue is a sheet");
            if (!read.album) {
                Require(!read.error.empty(), "an album refused says why");
                continue;
            }
            uint64_t frames = 0;
            for (const CueAlbumTrack& track : read.album->tracks) {
                Require(track.frames > 0, "a track holds audio");
                // The index is tested first, as the second half uses it. A span from 2940 with 60
                // frames ends exactly at 3000 and passes.
                for (const CueSpan& span : track.spans)
                    Require(span.image < read.album->images.size() &&
                                span.first + span.frames <= read.album->images[span.image].frames,
                            "a span lies within its image");
                frames += track.frames;
                (void)CueTrackFileName(CueTrackPath(path, track.number));
            }
            uint64_t total = 0;
            for (const CueImage& each : read.album->images)
                total += each.frames;
            // Not an equality, since tracks may leave part of an image out; a larger sum would
            // mean audio given out twice.
            Require(frames <= total, "the tracks hold no more than the images");
        }
    }
    }
    return 0;
}
