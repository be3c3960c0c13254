// An MP3's tags read back from its bytes and held against the frames its
// source's tags give, inside the media module.
#include "encoder/media/MediaEntries.h"
#include "Id3Render.h"
#include "TagLibTurn.h"
#include "TextUtf8.h"

#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t HeaderBytes = 10;
constexpr size_t Id3v1Bytes = 128;

// The last parameter continues an earlier hash, so two pieces hashed in turn give the same result
// as one run over both.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 0xcbf29ce484222325ULL)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    return hash;
}

// The result has at most 28 bits, so adding the header's ten bytes to it cannot overflow.
uint32_t SyncSafe(const uint8_t* p)
{
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
           uint32_t(p[3] & 0x7F);
}

// Each frame by its ID and a hash of its flags and body (a picture's bytes
// are not kept), as many times as the tag holds it. False when the bytes
// are no ID3v2 tag.
using FrameHashes = std::multimap<std::string, uint64_t>;

// Frames found before a damaged one stay in the map even when the result is false, so it is of use
// only after true.
bool ReadFrames(const std::vector<uint8_t>& tag, FrameHashes& frames)
{
    if (tag.size() < HeaderBytes || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3')
        return false;
    const int version = tag[3];
    // The declared size may reach past the bytes at hand, and the bytes may go on after the tag;
    // the smaller end holds.
    const size_t end = std::min(tag.size(), HeaderBytes + SyncSafe(&tag[6]));
    size_t at = HeaderBytes;
    if (tag[5] & 0x40) { // an extended header
        if (at + 4 > end)
            return false;
        // The size in 2.4 includes its own four bytes; in 2.3 they have to be added.
        at += version == 4 ? SyncSafe(&tag[at]) : 4 + (uint32_t(tag[at]) << 24 | uint32_t(tag[at + 1]) << 16 |
                                                       uint32_t(tag[at + 2]) << 8 | tag[at + 3]);
    }
    // Ends at padding or when no whole header fits, so tags that differ only in padding give the
    // same frames.
    while (at + HeaderBytes <= end && tag[at] != 0) {
        const uint8_t* frame = &tag[at];
        const size_t size = version == 4 ? SyncSafe(frame + 4)
                                         : (uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 |
                                            uint32_t(frame[6]) << 8 | frame[7]);
        // A frame that passes the tag's end makes the whole tag count as damaged.
        if (at + HeaderBytes + size > end)
            return false;
        frames.emplace(std::string(reinterpret_cast<const char*>(frame), 4),
                       Fnv1a(frame + HeaderBytes, size, Fnv1a(frame + 8, 2)));
        at += HeaderBytes + size;
    }
    return true;
}

// The ID3v2 tag at the file's start (empty without one) and the last 128
// bytes when they are an ID3v1 tag.
struct FileTags {
    std::vector<uint8_t> id3v2;
    std::vector<uint8_t> id3v1;
    // Set only after every read has succeeded; an empty vector then means the tag is absent, not
    // that it failed to load.
    bool readable = false;
};

FileTags ReadFileTags(const std::string& path)
{
    FileTags tags;
    // O_NOFOLLOW makes the open fail when the path itself ends in a symbolic link.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        return tags;
    const auto size = uint64_t(status.st_size);
    uint8_t header[HeaderBytes] = {};
    uint64_t front = 0;
    if (size >= HeaderBytes && ReadAllAt(file.get(), header, HeaderBytes, 0) && header[0] == 'I' &&
        header[1] == 'D' && header[2] == '3') {
        front = std::min<uint64_t>(size, HeaderBytes + SyncSafe(header + 6));
        tags.id3v2.resize(size_t(front));
        if (!ReadAllAt(file.get(), tags.id3v2.data(), tags.id3v2.size(), 0))
            return tags;
    }
    // The last 128 bytes are looked at only when they lie wholly behind the ID3v2 tag: with a tag
    // of 100 bytes, a file of 200 has no room for both.
    if (size >= front + Id3v1Bytes) {
        std::vector<uint8_t> tail(Id3v1Bytes);
        if (!ReadAllAt(file.get(), tail.data(), tail.size(), off_t(size - Id3v1Bytes)))
            return tags;
        if (tail[0] == 'T' && tail[1] == 'A' && tail[2] == 'G')
            tags.id3v1 = std::move(tail);
    }
    tags.readable = true;
    return tags;
}

// The ReplayGain frames the MP3 holds, measured when it was encoded: the
// source cannot give them again.
std::vector<std::pair<std::string, std::string>> GainFrames(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> gain;
    // False leaves out the audio properties, which are not needed here. The caller must hold
    // TagLib's turn.
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasID3v2Tag())
        return gain;
    for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList("TXXX"))
        if (const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
            text && strncasecmp(text->description().toCString(true), "REPLAYGAIN_", 11) == 0 &&
            !text->fieldList().isEmpty())
            gain.emplace_back(Utf8(text->description()), Utf8(text->fieldList().back()));
    return gain;
}

// The first difference between the frames expected and those found, in words.
std::string FrameDifference(const FrameHashes& expected, const FrameHashes& found)
{
    // upper_bound steps over all frames of one ID, so an ID held several times is compared once,
    // as a group.
    for (auto it = expected.begin(); it != expected.end(); it = expected.upper_bound(it->first)) {
        const auto [wantFrom, wantTo] = expected.equal_range(it->first);
        const auto [haveFrom, haveTo] = found.equal_range(it->first);
        std::vector<uint64_t> want, have;
        for (auto i = wantFrom; i != wantTo; ++i)
            want.push_back(i->second);
        for (auto i = haveFrom; i != haveTo; ++i)
            have.push_back(i->second);
        if (have.empty())
            return "its tag lacks the " + it->first + " frame";
        // Sorting makes the order of frames with the same ID irrelevant, while their number still
        // counts: two TXXX against three differ.
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        if (want != have)
            return "its tag's " + it->first + " frame differs";
    }
    // The loop above looks only at expected IDs, so frames with an ID that was not expected are
    // found here.
    for (const auto& [id, hash] : found)
        if (!expected.count(id))
            return "its tag holds a " + id + " frame that does not belong there";
    return {};
}

} // namespace

// An empty result means the tags match; otherwise it says in words what is wrong. Exceptions on
// the way are turned into such words too.
std::string media::CompareMp3Tags(const std::string& path, const SourceTags& tags,
                                  const Mp3TagOptions& options, bool gainFromFile)
{
    try {
        const FileTags file = ReadFileTags(path);
        if (!file.readable)
            return "its tags cannot be read";
        if (file.id3v2.empty())
            return "it has no ID3v2 tag";
        // Held until the return, as both GainFrames and RenderId3v1 use TagLib.
        const auto turn = TagLibTurn();
        SourceTags expected = tags;
        if (gainFromFile) {
            // The source's own gain values are removed from both places first; otherwise they
            // would be merged with those from the file and show up as a difference.
            std::erase_if(expected.replayGain, [](const auto& entry) {
                return strncasecmp(entry.first.c_str(), "REPLAYGAIN_", 11) == 0;
            });
            std::erase_if(expected.more, [](const TagEntry& entry) {
                return strncasecmp(entry.key.c_str(), "REPLAYGAIN_", 11) == 0;
            });
            for (auto& entry : GainFrames(path))
                expected.replayGain.push_back(std::move(entry));
        }
        // Settled before the frames are compared, because sizes and text encoding depend on the
        // version and every text would differ.
        const int version = options.id3v24 ? 4 : 3;
        if (file.id3v2.size() < 4 || file.id3v2[3] != version)
            return "its tag is not ID3v2." + std::to_string(version);
        // The frames the writing renders, by the same table.
        const std::string rendered = RenderId3v2(expected, options);
        FrameHashes want, have;
        // The rendered tag goes through the same reader as the file's, so both sides are hashed
        // alike.
        if (!ReadFrames(std::vector<uint8_t>(rendered.begin(), rendered.end()), want))
            return "its tags cannot be rendered";
        if (!ReadFrames(file.id3v2, have))
            return "its ID3v2 tag is damaged";
        if (std::string difference = FrameDifference(want, have); !difference.empty())
            return difference;
        // When no ID3v1 tag was asked for, finding one is a difference as well.
        if (!options.id3v1)
            return file.id3v1.empty() ? std::string() : "it holds an ID3v1 tag that was not written";
        const std::string id3v1 = RenderId3v1(expected);
        // Compared byte for byte, as the ID3v1 tag has no padding or frame order that could vary.
        if (file.id3v1 != std::vector<uint8_t>(id3v1.begin(), id3v1.end()))
            return file.id3v1.empty() ? "it has no ID3v1 tag" : "its ID3v1 tag differs";
    } catch (const std::exception& e) {
        return std::string("its tags cannot be read: ") + e.what();
    }
    return {};
}
