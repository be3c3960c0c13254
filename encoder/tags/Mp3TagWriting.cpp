// Writing a source's tags into its MP3 with TagLib, inside the media module.
#include "encoder/media/MediaEntries.h"
#include "Id3Frames.h"
#include "Mp3TagSpans.h"
#include "TagFields.h"
#include "TagLibTurn.h"
#include "TextUtf8.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <strings.h>

namespace {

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
        {
            const auto turn = TagLibTurn();
            // Closed before the check: TagLib's writes sit in a stdio buffer until then.
            TagLib::MPEG::File file(mp3Path.c_str(), false);
            if (!file.isValid() || file.readOnly())
                return "cannot open " + mp3Path + " to write its tags";
            const std::string rejected = FillId3v2(*file.ID3v2Tag(true), tags);
            if (!rejected.empty())
                return "cannot write the tags " + rejected + " into " + mp3Path;
            const int kinds = TagLib::MPEG::File::ID3v2 | (options.id3v1 ? TagLib::MPEG::File::ID3v1 : 0);
            if (!file.save(kinds, TagLib::File::StripOthers,
                           options.id3v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3))
                return "cannot write the tags into " + mp3Path;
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
        {
            const auto turn = TagLibTurn();
            TagLib::MPEG::File file(path.c_str(), false);
            if (!file.isValid() || file.readOnly())
                return "TagLib cannot open it";
            TagLib::ID3v2::Tag* id3 = file.ID3v2Tag(true);
            const bool v4 = spans.front > 0 && id3->header()->majorVersion() == 4;
            for (const auto& [name, value] : entries) {
                // Frames are kept in a list that removal invalidates: collect first.
                std::vector<TagLib::ID3v2::Frame*> same;
                for (TagLib::ID3v2::Frame* frame : id3->frameList("TXXX"))
                    if (const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
                        text && strcasecmp(text->description().toCString(true), name.c_str()) == 0)
                        same.push_back(frame);
                for (TagLib::ID3v2::Frame* frame : same)
                    id3->removeFrame(frame);
                auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
                frame->setDescription(Unicode(name));
                frame->setText(Unicode(value));
                id3->addFrame(frame.release()); // the tag owns its frames
            }
            const int kinds = TagLib::MPEG::File::ID3v2 | (spans.id3v1 ? TagLib::MPEG::File::ID3v1 : 0);
            if (!file.save(kinds, TagLib::File::StripNone, v4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3))
                return "TagLib cannot save it";
        }
        if (!AudioFollowsTag(path, audio, spans.id3v1))
            return "the tags could not be written whole";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}
