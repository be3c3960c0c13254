// Whether a source's header declares more audio than the file holds: libsndfile
// shortens a cut file's frame count without a word, so a half-copied WAV
// would otherwise pass for a whole one.
#pragma once

#include "SourceEnd.h"

#include <cstdint>
#include <optional>

struct DeclaredAudio {
    uint64_t declared = 0; // bytes of audio the header declares
    uint64_t held = 0;     // bytes of them the file holds
    // Bytes after the container's own end that are no tags: a second file
    // appended to the first, which no player reads.
    uint64_t unaccounted = 0;
};

// What a known container declares of its audio, whole or cut (the containers
// below, and 8SVX, DSDIFF, DSF and ASF); nothing for an open size, another kind of
// file or a header too damaged to tell. Reads fd with pread only.
std::optional<DeclaredAudio> FindDeclaredAudio(int fd);

// For the containers whose header gives the audio's size (RIFF, RIFX, RF64 and
// BW64 WAV, Sony Wave64, AIFF and AIFC, CAF, Sun/NeXT AU; ISO media (MP4,
// M4A) by its top-level boxes, Matroska/WebM by its segment, Ogg by its
// pages): the declared and
// held sizes when the file holds less than declared. Nothing for a whole file,
// a size left open by a writer that could not go back (0 or all ones), a file
// of another kind, or a header too damaged to tell (libsndfile judges those).
// Reads fd with pread only: its position is left as it was.
std::optional<DeclaredAudio> FindCutAudio(int fd);

// For MPEG audio (MP1, MP2, MP3), whose length no header gives: walks the
// frames after any ID3v2 tag and reports the last one when the file ends
// inside it (declared: its length; held: what the file has of it). Nothing
// when the frames end whole, or where a tag or other data follows them.
std::optional<DeclaredAudio> FindCutMpegFrame(int fd);

// What the headers of an MPEG audio stream declare of its length: the frame
// count of a LAME/Xing "Info" or "Xing" header frame, against the frames that
// follow it up to the first thing that is no frame.
struct MpegFrameCount {
    std::optional<DeclaredAudio> cut; // the frame the file ends in, as FindCutMpegFrame gives it
    bool hasHeaderFrame = false; // the first frame is an Info or Xing frame with a count
    uint64_t declared = 0;       // audio frames it declares (itself not counted)
    uint64_t held = 0;           // frames after it, up to the first that is none
    uint64_t walkEnd = 0;        // offset where the frames end
};
MpegFrameCount CountMpegFrames(int fd);

// Whether the bytes of fd from offset from to its end are only tags that
// players skip: ID3v2, APEv2, ID3v1 (in any order a tagger leaves them).
bool OnlyTagsFollow(int fd, uint64_t from);

// Ogg: whether the file is several streams one after the other (chained, as
// `cat a.ogg b.ogg` and radio rips make them) and whether each stream that
// began also ended (its last page flagged so): a file cut between two pages
// leaves a stream unended.
struct OggChain {
    bool ogg = false;
    unsigned links = 0;      // groups of streams, one after the other
    bool allEnded = false;   // every stream's last page ends it
};
OggChain WalkOggChain(int fd);

// A RIFF WAV whose data chunk's size a writer to a pipe left open (0 or all
// ones): the bytes from the data chunk's start to the end of the file, which
// can be more than a 32-bit size tells. Nothing for any other file.
std::optional<uint64_t> OpenSizeWavBytes(int fd);

// Matroska and WebM: whether the segment declares its size (a live recording
// leaves it unknown, and then nothing tells a cut file from a whole one).
bool MatroskaSegmentSized(int fd);

// A MIDI sample dump's data packets after its 21-byte header: how many of
// the first announced ones are there whole with a right checksum, and
// whether the first that is not is there but damaged (else the file ends).
inline constexpr uint64_t SdsPacketBytes = 127;
struct SdsPackets {
    uint64_t whole = 0;
    bool damaged = false;
    uint64_t unaccounted = 0; // bytes after the last packet that are no tags
};
SdsPackets CheckSdsPackets(int fd, uint64_t announced);

// A known container's facts as its reader reports them for JudgeSourceEnd:
// its audio's declared size against what the file holds, and the bytes after
// its end.
void ReportContainer(SourceEnd& end, const DeclaredAudio& container);
