// Writing a source's tags into its MP3 with TagLib, inside the media module.
#include "encoder/media/MediaEntries.h"
#include "Id3Render.h"
#include "Mp3TagSpans.h"
#include "TagBudget.h"
#include "TagLibTurn.h"

#include <taglib/tfilestream.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <strings.h>

namespace {

// Puts bytes in front of the file at path, and more at its end.
bool InsertTags(const std::string& path, const std::string& front, uint64_t replace, const std::string& back)
{
    TagLib::FileStream stream(path.c_str(), false);
    if (!stream.isOpen() || stream.readOnly())
        return false;
    stream.insert(TagLib::ByteVector(front.data(), unsigned(front.size())), 0, static_cast<unsigned long>(replace));
    if (!back.empty()) {
        stream.seek(0, TagLib::IOStream::End);
        stream.writeBlock(TagLib::ByteVector(back.data(), unsigned(back.size())));
    }
    return true;
}

// The first and last bytes of a file, and its size, to find them again.
struct Edges {
    uint64_t size = 0;
    std::string head;
    std::string tail;
};

constexpr size_t EdgeBytes = 64;

bool ReadEdges(const std::string& path, uint64_t offset, uint64_t size, Edges& edges)
{
    std::ifstream in(path, std::ios::binary);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(EdgeBytes, size));
    edges.size = size;
    edges.head.assign(n, '\0');
    edges.tail.assign(n, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(edges.head.data(), static_cast<std::streamsize>(n));
    in.seekg(static_cast<std::streamoff>(offset + size - n));
    in.read(edges.tail.data(), static_cast<std::streamsize>(n));
    return bool(in);
}

uint64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// TagLib does not report a short write (a full disk, a size limit): the audio
// must still sit, unchanged at both ends, right after the new ID3v2 tag.
bool AudioFollowsTag(const std::string& path, const Edges& before, bool id3v1)
{
    std::ifstream in(path, std::ios::binary);
    char header[10] = {};
    if (!in.read(header, sizeof header) || std::string(header, 3) != "ID3")
        return false;
    const auto b = [&](int i) { return uint64_t(uint8_t(header[i]) & 0x7F); };
    const uint64_t tagSize = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    if (FileSize(path) != tagSize + before.size + (id3v1 ? 128 : 0))
        return false;
    Edges after;
    return ReadEdges(path, tagSize, before.size, after) && after.head == before.head &&
           after.tail == before.tail;
}

} // namespace

std::string media::WriteMp3Tags(const std::string& mp3Path, const SourceTags& tags,
                         const Mp3TagOptions& options)
{
    if (!options.enabled || tags.Empty())
        return {};
    try {
        // The encoder's file carries no tag yet: all of it is audio.
        Edges audio;
        if (!ReadEdges(mp3Path, 0, FileSize(mp3Path), audio) || audio.size == 0)
            return "cannot read " + mp3Path + " to write its tags";
        const std::string id3 = RenderId3v2(tags, options);
        if (id3.size() > tag_limits::MaxId3Bytes + 10)
            return "the tags are too large for an ID3v2 tag in " + mp3Path;
        {
            const auto turn = TagLibTurn();
            // Closed before the check: the writes sit in a stdio buffer until then.
            if (!InsertTags(mp3Path, id3, 0, options.id3v1 ? RenderId3v1(tags) : std::string()))
                return "cannot open " + mp3Path + " to write its tags";
        }
        if (!AudioFollowsTag(mp3Path, audio, options.id3v1))
            return "the tags could not be written whole into " + mp3Path;
    } catch (const std::exception& e) {
        return "cannot write the tags into " + mp3Path + ": " + e.what();
    }
    return {};
}

std::string media::AddTagEntriesInPlace(const std::string& path,
                                        const std::vector<std::pair<std::string, std::string>>& entries)
{
    try {
        const Mp3TagSpans spans = FindMp3TagSpans(path);
        const uint64_t size = spans.size;
        if (size <= spans.front + (spans.id3v1 ? 128 : 0))
            return "it holds no audio";
        Edges audio;
        if (!ReadEdges(path, spans.front, size - spans.front - (spans.id3v1 ? 128 : 0), audio))
            return "it cannot be read";
        // The frames are kept as they are; TagLib would render the whole tag
        // anew by its own table.
        std::string tag(size_t(spans.front), '\0');
        {
            std::ifstream in(path, std::ios::binary);
            if (spans.front > 0 && !in.read(tag.data(), std::streamsize(tag.size())))
                return "it cannot be read";
        }
        Id3Frames frames = spans.front > 0 ? SplitId3v2(tag) : Id3Frames{3, {}};
        if (frames.version == 0)
            return "its ID3v2 tag cannot be read";
        std::string body;
        for (const auto& [id, frame] : frames.frames) {
            // A named copy: a lambda may not capture a structured binding in every compiler.
            const std::string description = id == "TXXX" ? UserTextDescription(frames.version, frame) : "";
            const bool replaced = id == "TXXX" && std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                return strcasecmp(description.c_str(), entry.first.c_str()) == 0;
            });
            if (!replaced)
                body += frame;
        }
        for (const auto& [name, value] : entries)
            body += RenderUserTextFrame(frames.version, name, value);
        {
            const auto turn = TagLibTurn();
            if (!InsertTags(path, JoinId3v2(frames.version, body), spans.front, {}))
                return "it cannot be opened for writing";
        }
        if (!AudioFollowsTag(path, audio, spans.id3v1))
            return "the tags could not be written whole";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}
