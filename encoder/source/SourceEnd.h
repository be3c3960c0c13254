// The one rule that makes a source complete, whichever reader served it. A
// reader reports what it found (what the file declares against what it holds
// or decoded, the bytes it could not account for, the damage its decoder or
// demuxer met); only the rule decides, so that a new reader cannot trust its
// decoder's end of stream by leaving a check out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One length the file declares, against what the reader found of it.
struct DeclaredLength {
    enum class Unit { Frames, Bytes };
    Unit unit = Unit::Frames;
    uint64_t declared = 0;
    uint64_t found = 0; // held (bytes) or decoded (frames); more than declared is no loss
    std::string by;     // what declares it: "its header", "its STREAMINFO block"
};

struct SourceEnd {
    std::vector<DeclaredLength> declared;
    // Bytes after the file's end as its container or its frames tell it
    // that are neither audio nor tags (a second file appended to the first).
    uint64_t bytesAfterEnd = 0;
    // Other bytes no audio and no tag the reader recognises account for, in
    // words (an Ogg stream without its last page); empty when none.
    std::string unaccounted;
    // The first error the decoder or demuxer met; empty when none.
    std::string damage;
    // Why this reader cannot prove the file complete (a format that declares
    // no length cannot tell a file cut between two frames from a whole one);
    // empty when it can. Such a file is encoded, but never deleted.
    std::string unprovable;
};

struct Completeness {
    std::string failure;  // the file is not complete: why, in words
    std::string unproven; // complete as far as it can be read, not proven
    bool Complete() const { return failure.empty(); }
    bool Proven() const { return failure.empty() && unproven.empty(); }
};

// The rule: complete only when every declared length is met, every byte is
// accounted for and nothing was damaged. rate turns frames into seconds for
// the words (0: frames stay frames).
Completeness JudgeSourceEnd(const SourceEnd& end, uint32_t rate);
