/*
 * Judges an existing MP3 by measuring its source, working out from that length and the settings
 * what the MP3 should decode to, and having ProveMp3 compare the two. The MP3's presence is tested
 * first, as that needs no decoding. The source is read before the MP3 is decoded, so an unreadable
 * source gives Failed even when the MP3 is damaged too.
 */
#include "Mp3Check.h"

#include "Mp3Proof.h"
#include "encoder/source/CueAlbum.h"
#include "encoder/source/OpenSource.h"
#include "encoder/tags/FolderCover.h"
#include "support/RegularFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

CheckOutcome Outcome(CheckStatus status, std::string reason)
{
    return {status, std::move(reason)};
}

// The source's frames and rate, counted by reading it to its end where its
// format only estimates them; empty reason on success.
struct SourceLength {
    uint64_t frames = 0;
    uint32_t rate = 0;
    std::string reason;
};

SourceLength MeasureSource(const std::string& path)
{
    SourceLength length;
    std::string error;
    // A FIFO or device could block any reader's open (a cue sheet's track:
    // its sheet's).
    if (!OpenRegularFile(FileOfSource(path), error).valid()) {
        length.reason = error;
        return length;
    }
    OpenedSource opened = OpenAudioSource(path, SourceUse::Encode);
    if (!opened.source) {
        length.reason = opened.reason;
        return length;
    }
    const SourceLayout layout = opened.source->Layout();
    length.rate = layout.sampleRate;
    // An exact length spares decoding the whole source.
    if (layout.exactLength) {
        length.frames = layout.frames;
        return length;
    }
    // Room for 4096 frames of interleaved samples, 8192 values in stereo; a channel count of 0
    // still gets a buffer.
    std::vector<int16_t> block(size_t(4096) * std::max<uint32_t>(layout.channels, 1));
    for (;;) {
        const int64_t got = opened.source->Read(block.data(), 4096);
        // The frames counted so far stay in length, so callers must look at reason before using
        // them.
        if (got < 0) {
            length.reason = "its audio cannot be read to its end: " + opened.source->Error();
            return length;
        }
        if (got == 0)
            return length;
        length.frames += uint64_t(got);
    }
}

// Unchecked and Format have no status of their own and come out as Damaged; the reason text tells
// them apart.
CheckStatus StatusOf(Mp3Fault fault)
{
    switch (fault) {
    case Mp3Fault::None: return CheckStatus::Ok;
    case Mp3Fault::Length: return CheckStatus::Length;
    case Mp3Fault::Tags: return CheckStatus::Tags;
    case Mp3Fault::Unchecked:
    case Mp3Fault::Damaged:
    case Mp3Fault::Format: break;
    }
    return CheckStatus::Damaged;
}

} // namespace

CheckOutcome CheckMp3(const std::string& source, const std::string& mp3, const TEncoderConfig& config,
                      const Mp3TagOptions& tags, bool gainFromFile)
{
    struct stat status {};
    // Only ENOENT means missing. Another failure, such as a folder that may not be searched,
    // leaves the MP3's existence open and is reported with the system's words.
    if (::stat(mp3.c_str(), &status) != 0)
        return errno == ENOENT ? Outcome(CheckStatus::Missing, "there is no " + mp3)
                               : Outcome(CheckStatus::Damaged, mp3 + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Outcome(CheckStatus::Damaged, mp3 + " is not a regular file");
    const SourceLength length = MeasureSource(source);
    if (!length.reason.empty())
        return Outcome(CheckStatus::Failed, "the source cannot be read: " + length.reason);
    // The source's rate is needed as well as its length, because the encoder may resample and the
    // expected rate follows from it.
    Mp3Expectation expected = ExpectationFor(config, length.frames, length.rate);
    expected.tagOptions = tags;
    expected.gainFromFile = gainFromFile;
    // With tags off, expected.tags stays empty and the proof then requires that the MP3 carries no
    // ID3 tag.
    if (tags.enabled) {
        expected.tags = ReadSourceTags(source);
        if (!expected.tags.unreadable.empty())
            return Outcome(CheckStatus::Failed, expected.tags.unreadable);
        // Added after the source's own tags are read, so that the comparison covers a picture
        // taken from the folder.
        if (tags.folderCover)
            AddFolderCover(expected.tags, source);
    }
    // The proof stops at its first fault, so an MP3 of the wrong length with wrong tags is
    // reported as Length alone.
    const Mp3Proof proof = ProveMp3(mp3, expected);
    return Outcome(StatusOf(proof.fault), proof.reason);
}

const char* CheckStatusName(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Ok: return "ok";
    case CheckStatus::Missing: return "missing";
    case CheckStatus::Damaged: return "damaged";
    case CheckStatus::Length: return "length";
    case CheckStatus::Tags: return "tags";
    case CheckStatus::Failed: break;
    }
    return "failed";
}
