/*
 * Turns a cue sheet and its images into tracks, each a list of sample runs. ReadCueAlbum drives
 * it: ReadSheet gets the sheet from a ".cue" or a FLAC, ImagePath finds each image on disk, and
 * the images are laid end to end on one Timeline, on which each track's start is checked before
 * SpansOf cuts the tracks. A track is named by a path "SHEET#NN", which the path functions build,
 * take apart and tell from real files. The file name and caption functions start from such a path
 * and read the sheet again for the title.
 */
#include "CueAlbum.h"

#include "AudioFormats.h"
#include "FlacCueSheet.h"
#include "OpenSource.h"
#include "platform/io/WholeIo.h"
#include "support/RegularFile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A sheet is text of a few kilobytes; anything far beyond is no sheet.
constexpr off_t LargestSheet = 1 << 20;

// "a.cue" gives ".", "/a.cue" gives "/" and "/m/a.cue" gives "/m", so the result can be opened as
// a folder in each case.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A leading dot starts a hidden file's name and no extension, so ".flac" is its own stem.
std::string StemOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Follows links and accepts regular files alone: a folder with an image's name does not count as
// the image.
bool Exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A sheet names its images relative to itself. One that climbs out of the
// sheet's folder or is absolute (another machine's path) is looked for by
// its name beside the sheet: a sheet must never make a deletion reach a file
// elsewhere. A name that is not there may be the same image under another
// case or in another format (a WAV rip kept as FLAC): the one such file.
std::string ImagePath(const std::string& sheetPath, std::string named)
{
    const std::string folder = FolderOf(sheetPath);
    // Sheets may be written with backslashes; turning them first lets the tests below look for one
    // separator.
    for (char& c : named)
        if (c == '\\')
            c = '/';
    // "C:/rips/a.wav" counts as absolute by its colon and is cut to "a.wav". A plain subfolder, as
    // in "CD1/a.wav", is kept.
    const bool drive = named.size() > 1 && named[1] == ':';
    const bool climbs = named.empty() || named.front() == '/' || drive || named == ".." ||
                        named.starts_with("../") || named.find("/../") != std::string::npos ||
                        named.ends_with("/..");
    const std::string relative = climbs ? NameOf(named) : named;
    const std::string direct = folder + '/' + relative;
    if (!relative.empty() && Exists(direct))
        return direct;
    const std::string name = NameOf(relative);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // The path is returned even though nothing was found there, so that the caller can name it as
    // missing.
    if (!dir)
        return direct;
    std::string sameName, sameStem;
    int stems = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        // For "album.wav", "Album.WAV" is the same name and goes before any "album.flac", which
        // shares only the stem.
        if (::strcasecmp(candidate.c_str(), name.c_str()) == 0)
            sameName = candidate;
        else if (::strcasecmp(StemOf(candidate).c_str(), StemOf(name).c_str()) == 0 &&
                 HasAudioExtension(candidate) && !HasCueExtension(candidate)) {
            sameStem = candidate;
            ++stems;
        }
    }
    if (!sameName.empty())
        return folder + '/' + sameName;
    // With two candidates, say "album.flac" and "album.wv", there is no telling which one is
    // meant, so neither is taken.
    if (stems == 1)
        return folder + '/' + sameStem;
    return direct;
}

bool HasFlacExtension(const std::string& path)
{
    return path.size() >= 5 && ::strcasecmp(path.c_str() + path.size() - 5, ".flac") == 0;
}

// isSheet is set once the file counts as a sheet, even if reading it then fails; parse.error holds
// the reason. embedded means that the file is its own image.
struct SheetRead {
    CueParse parse;
    bool isSheet = false;
    bool embedded = false;
    FileIdentity identity;
};

SheetRead ReadSheet(const std::string& path)
{
    SheetRead read;
    // Only a FLAC's own name is looked into: a scan asks this of every file.
    if (!HasCueExtension(path) && !HasFlacExtension(path))
        return read;
    if (!HasCueExtension(path)) {
        FlacCueRead flac = ReadFlacCueSheet(path);
        // A FLAC without a sheet is an ordinary source, so isSheet stays false and no error is
        // given.
        if (flac.found == FlacCue::None)
            return read;
        read.isSheet = read.embedded = true;
        read.parse = std::move(flac.parse);
        read.identity = FileIdentity::OfPath(path.c_str());
        return read;
    }
    read.isSheet = true;
    std::string error;
    const UniqueFd file = OpenRegularFile(path, error);
    if (!file.valid()) {
        read.parse.error = error;
        return read;
    }
    // Taken from the open descriptor, so the size tested here and the bytes read below belong to
    // the same file even if the path is replaced meanwhile.
    read.identity = FileIdentity::OfFd(file.get());
    // Tested before the buffer is made, since the file's size decides how much memory is asked
    // for.
    if (read.identity.size > LargestSheet) {
        read.parse.error = "larger than a cue sheet can be";
        return read;
    }
    std::string bytes(size_t(read.identity.size), '\0');
    const ssize_t got = ReadAll(file.get(), bytes.data(), bytes.size());
    if (got < 0) {
        read.parse.error = std::strerror(errno);
        return read;
    }
    // A file that has shrunk since gives fewer bytes; the rest of the buffer is zeros that the
    // parser must not see.
    bytes.resize(size_t(got));
    read.parse = ParseCueSheet(bytes);
    return read;
}

// Minutes, seconds and 75ths of a second, as cue sheets write them. At 44100, 2712150 frames are
// 61 seconds and 22050 frames over, giving "01:01:37". A rate of 0 gives zeros, not a division by
// zero.
std::string CueTimeText(uint64_t frames, uint32_t rate)
{
    const uint64_t seconds = rate ? frames / rate : 0;
    const uint64_t rest = rate ? (frames % rate) * 75 / rate : 0;
    char text[80];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(rest));
    return text;
}

// The images one after the other: where each begins among the album's
// frames, and where the last ends.
struct Timeline {
    std::vector<uint64_t> starts; // of each image
    uint64_t end = 0;
};

// Cuts the frames from first up to, but not including, end into one span per image touched. With
// images of 1000 and 500 frames, 900 to 1200 gives 100 frames from frame 900 of the first,
// reaching its end, and 200 frames from frame 0 of the second.
std::vector<CueSpan> SpansOf(const Timeline& line, uint64_t first, uint64_t end)
{
    std::vector<CueSpan> spans;
    for (size_t i = 0; i < line.starts.size(); ++i) {
        const uint64_t imageStart = line.starts[i];
        const uint64_t imageEnd = i + 1 < line.starts.size() ? line.starts[i + 1] : line.end;
        const uint64_t from = std::max(first, imageStart), to = std::min(end, imageEnd);
        // An image outside the range has from at or past to; without this test the unsigned length
        // would wrap.
        if (from < to)
            spans.push_back({i, from - imageStart, to - from, to == imageEnd});
    }
    return spans;
}

} // namespace

std::string CueTrackPath(const std::string& sheet, unsigned number)
{
    char suffix[8];
    // The remainder keeps the number to the two digits that ParseCueTrackPath demands: 7 gives
    // "#07".
    std::snprintf(suffix, sizeof suffix, "#%02u", number % 100);
    return sheet + suffix;
}

std::optional<CueTrackRef> ParseCueTrackPath(const std::string& path)
{
    const size_t hash = path.rfind('#');
    // The last '#' must be followed by exactly two characters and have a sheet's name before it.
    if (hash == std::string::npos || hash == 0 || path.size() - hash != 3 ||
        path.find('/', hash) != std::string::npos)
        return std::nullopt;
    const char tens = path[hash + 1], ones = path[hash + 2];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return std::nullopt;
    return CueTrackRef{path.substr(0, hash), unsigned(tens - '0') * 10 + unsigned(ones - '0')};
}

std::string FileOfSource(const std::string& path)
{
    // A real file called "Take#03" is a source of its own, so the disk decides. The form is tested
    // first, which spares other paths the look at the disk.
    if (const auto track = ParseCueTrackPath(path); track && !Exists(path))
        return track->sheet;
    return path;
}

bool IsCueTrack(const std::string& path)
{
    return FileOfSource(path) != path;
}

bool HasCueExtension(const std::string& path)
{
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".cue") == 0;
}

const CueAlbumTrack* CueAlbum::Track(unsigned number) const
{
    // Looked up by number, not position: a track 0 shifts the positions by one. The pointer is
    // good as long as the album's track list is unchanged.
    for (const CueAlbumTrack& track : tracks)
        if (track.number == number)
            return &track;
    return nullptr;
}

CueAlbumRead ReadCueAlbum(const std::string& path, bool htoa)
{
    SheetRead read = ReadSheet(path);
    CueAlbumRead result;
    result.isSheet = read.isSheet;
    if (!read.isSheet)
        return result;
    // From here on a failure leaves album empty and puts the cause in error, while isSheet and the
    // images found so far stay with the result.
    if (!read.parse.sheet) {
        result.error = "the cue sheet cannot be read: " + read.parse.error;
        return result;
    }
    CueAlbum album;
    album.sheet = std::move(*read.parse.sheet);
    // The sheet's file comes first. For an embedded sheet it is the image as well, so the loop
    // below does not add it again.
    album.files.emplace_back(path, read.identity);
    // Every image the sheet names, before any can fail: none of them is a
    // source of its own, also when an earlier one is missing.
    if (!read.embedded)
        for (const std::string& named : album.sheet.files)
            result.images.push_back(ImagePath(path, named));
    for (const std::string& named : album.sheet.files) {
        CueImage image;
        // A sheet inside a FLAC describes that FLAC, so the file names it holds are not looked up.
        image.path = read.embedded ? path : ImagePath(path, named);
        // Only a file that is there: a track path as an image would have a
        // sheet read its tracks from another sheet, and that from this one.
        if (!Exists(image.path)) {
            result.error = "its image " + image.path + " is missing";
            return result;
        }
        if (HasCueExtension(image.path)) {
            result.error = "its image " + image.path + " is a cue sheet itself";
            return result;
        }
        const OpenedSource opened = OpenAudioSource(image.path, SourceUse::Probe);
        if (!opened.source) {
            result.error = "its image " + image.path + " cannot be read: " + opened.reason;
            return result;
        }
        const SourceLayout& layout = opened.source->Layout();
        // The last track ends where the images end, and later images start there, so an estimated
        // length would misplace the cuts.
        if (!layout.exactLength) {
            result.error = "its image " + image.path + " does not tell its length exactly, so no track can be cut from it to the sample";
            return result;
        }
        image.frames = layout.frames;
        image.sampleRate = layout.sampleRate;
        image.channels = layout.channels;
        if (!album.images.empty() && (image.sampleRate != album.images[0].sampleRate ||
                                      image.channels != album.images[0].channels)) {
            result.error = "its images " + album.images[0].path + " and " + image.path +
                           " differ in sample rate or channels";
            return result;
        }
        if (!read.embedded)
            album.files.emplace_back(image.path, FileIdentity::OfPath(image.path.c_str()));
        album.images.push_back(std::move(image));
    }
    // All images have the first one's rate by now, so one rate converts every index. This needs a
    // sheet that names at least one file.
    const uint32_t rate = album.images.front().sampleRate;
    Timeline line;
    for (const CueImage& image : album.images) {
        // Images of 1000 and 500 frames start at 0 and 1000, and the line ends at 1500.
        line.starts.push_back(line.end);
        line.end += image.frames;
    }
    // Each track's start on the album's line, checked against its image.
    std::vector<uint64_t> starts;
    for (const CueTrack& track : album.sheet.tracks) {
        const CueImage& image = album.images[track.file];
        // Indexes not in samples count 75ths of a second: 150 at 44100 is sample 88200.
        // Multiplying first keeps the precision: at 32000, 150 gives 64000, where dividing first
        // would give 63900.
        const uint64_t at = album.sheet.sampleUnits ? track.index01 : track.index01 * rate / 75;
        // A start equal to the length fails too, as no frame of the image would be left for the
        // track.
        if (at >= image.frames) {
            result.error = "track " + std::to_string(track.number) + " begins at " + CueTimeText(at, rate) +
                           " of " + image.path + ", which lasts only " + CueTimeText(image.frames, rate);
            return result;
        }
        const uint64_t start = line.starts[track.file] + at;
        // Compared on the shared line, so the order holds across images as well. Strictly rising
        // starts give each track at least one frame and keep the lengths below from wrapping.
        if (!starts.empty() && start <= starts.back()) {
            result.error = "track " + std::to_string(track.number) + " does not begin after the track before it";
            return result;
        }
        starts.push_back(start);
    }
    // Left out when track 1 begins at the very first frame. It keeps the number 0 and a null cue,
    // and goes in first so that the tracks stay in playing order.
    if (htoa && starts.front() > 0) {
        CueAlbumTrack hidden;
        hidden.spans = SpansOf(line, 0, starts.front());
        hidden.frames = starts.front();
        album.tracks.push_back(std::move(hidden));
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        CueAlbumTrack track;
        track.number = album.sheet.tracks[i].number;
        // The last track has no follower and runs to the end of the last image.
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : line.end;
        track.spans = SpansOf(line, starts[i], end);
        track.frames = end - starts[i];
        album.tracks.push_back(std::move(track));
    }
    result.album = std::move(album);
    // The tracks point into the sheet they now live beside.
    for (size_t i = 0, cue = 0; i < result.album->tracks.size(); ++i)
        if (result.album->tracks[i].number != 0)
            result.album->tracks[i].cue = &result.album->sheet.tracks[cue++];
    return result;
}

std::string CueTrackFileName(const std::string& path)
{
    const auto ref = ParseCueTrackPath(path);
    if (!ref || !IsCueTrack(path))
        return {};
    char number[8];
    std::snprintf(number, sizeof number, "%02u", ref->number);
    std::string title = ref->number == 0 ? std::string("Hidden track") : std::string();
    // An unreadable sheet or a number it lacks is no failure here: the title stays empty and the
    // name is just "NN.mp3".
    const SheetRead read = ReadSheet(ref->sheet);
    if (read.parse.sheet && ref->number != 0)
        for (const CueTrack& track : read.parse.sheet->tracks)
            if (track.number == ref->number)
                title = track.title;
    for (char& c : title)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    // Within a name's 255 bytes, cut at a character's start.
    while (title.size() > 200) {
        // A 201-byte title ending in a two-byte "é" loses the second byte here and its lead byte
        // below, leaving 199 whole bytes. With number, space and ".mp3", a name has at most 207
        // bytes.
        title.pop_back();
        while (!title.empty() && (static_cast<unsigned char>(title.back()) & 0xc0) == 0x80)
            title.pop_back();
        if (!title.empty() && static_cast<unsigned char>(title.back()) >= 0xc0)
            title.pop_back();
    }
    if (title == "." || title == "..")
        title.clear();
    return std::string(number) + (title.empty() ? "" : " " + title) + ".mp3";
}

std::string CueTrackCaption(const std::string& path)
{
    std::string name = CueTrackFileName(path);
    if (name.empty())
        return {};
    // Removes the ".mp3" that CueTrackFileName puts at the end of every name that is not empty.
    name.erase(name.size() - 4);
    // The path can be parsed without a test here, since a name came back only because it is a
    // track path.
    return name + " (" + NameOf(ParseCueTrackPath(path)->sheet) + ")";
}
