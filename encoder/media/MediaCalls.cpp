// The program's side of the media calls: each loads the module on first use
// and says plainly when it is missing; a plain WAV's tags need none of it.
#include "encoder/source/ChunkWalk.h"
#include "encoder/source/CueAlbum.h"
#include "encoder/source/CueTags.h"
#include "FfmpegSource.h"
#include "MediaModule.h"
#include "support/RegularFile.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/tags/TagRewrite.h"
#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

// Whether an INFO list holds a field the tag reader would carry or name as
// left out: any but the converter naming itself (ISFT).
bool InfoListHoldsTags(int fd, uint64_t fileSize, const Chunk& list)
{
    ChunkLayout inner = RiffChunks;
    inner.firstChunk = list.body + 4;
    bool holds = false;
    WalkChunks(fd, std::min(fileSize, list.body + list.size), inner, [&](const Chunk& field) {
        holds = field.size > 0 && !field.Is(inner, "ISFT");
        return !holds;
    });
    return holds;
}

// True when the file is a RIFF/RF64/BW64 WAVE without any chunk the tag reader
// would take (id3, ID3, an INFO list with a field): its tags are known empty
// without TagLib. The INFO list of a converter naming itself (ISFT) does not
// count.
bool PlainWave(const std::string& path)
{
    std::string error;
    const UniqueFd file = OpenRegularFile(path, error);
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        return false;
    const auto size = uint64_t(status.st_size);
    uint8_t head[12] = {};
    if (size < sizeof head || !ReadAllAt(file.get(), head, sizeof head, 0))
        return false;
    const auto is = [&](size_t at, const char* text) { return std::memcmp(head + at, text, 4) == 0; };
    if (!is(8, "WAVE") || !(is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")))
        return false;
    bool plain = true;
    WalkChunks(file.get(), size, RiffChunks, [&](const Chunk& chunk) {
        if (chunk.Is(RiffChunks, "id3 ") || chunk.Is(RiffChunks, "ID3 ")) {
            plain = false;
        } else if (chunk.Is(RiffChunks, "LIST") && chunk.size >= 4) {
            char form[4];
            if (!ReadAllAt(file.get(), form, sizeof form, off_t(chunk.body)))
                plain = false; // left to the reader
            else if (std::memcmp(form, "INFO", 4) == 0)
                plain = !InfoListHoldsTags(file.get(), size, chunk);
        }
        return plain;
    });
    return plain;
}

} // namespace

OpenedSource OpenFfmpegSource(const std::string& path, bool checkCut, bool decodeAhead,
                              bool& recognised)
{
    const MediaModule& module = TheMediaModule();
    if (!module.Entries()) {
        // Not knowing the file is no reason to call it unreadable data.
        recognised = true;
        return {nullptr, "libsndfile does not read it, and " + module.Error()};
    }
    return module.Entries()->openFfmpegSource(path, checkCut, decodeAhead, recognised);
}

SourceTags ReadSourceTags(const std::string& path)
{
    // A track of a cue sheet has its image's tags under the sheet's.
    if (IsCueTrack(path))
        return CueTrackTags(path, &ReadSourceTags);
    if (PlainWave(path))
        return {};
    const MediaModule& module = TheMediaModule();
    if (!module.Entries()) {
        SourceTags none;
        none.unreadable = "the tags cannot be read: " + module.Error();
        none.leftOut.push_back(none.unreadable);
        return none;
    }
    return module.Entries()->readSourceTags(path);
}

std::string WriteMp3Tags(const std::string& mp3Path, const SourceTags& tags, const Mp3TagOptions& options)
{
    if (!options.enabled || tags.Empty())
        return {};
    const MediaModule& module = TheMediaModule();
    if (!module.Entries())
        return "cannot write the tags into " + mp3Path + ": " + module.Error();
    return module.Entries()->writeMp3Tags(mp3Path, tags, options);
}

std::string AddTagEntries(const std::string& mp3Path,
                          const std::vector<std::pair<std::string, std::string>>& entries)
{
    const RewriteOutcome outcome = AddTagEntriesBeside(mp3Path, entries, {});
    return outcome.result == RewriteResult::Rewritten ? std::string()
                                                      : "cannot add tags to " + mp3Path + ": " + outcome.reason;
}
