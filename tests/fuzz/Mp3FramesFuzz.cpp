// Fuzzes the split encoder's frame parsing and re-packing: two streams of any bytes
// taken as two encoders' output, each collected frame by frame, then joined as the
// split encoder joins its pieces, and the header frame rewritten for the result.
//
// Input: a flags byte, the first stream's length (2 bytes, little-endian), the first
// stream, the second stream. Flags: bit 0 and 1 each stream starts with a header
// frame, bit 2 VBR (larger frames allowed), bits 3-7 how the bytes arrive in pieces.
#include "FrameCollector.h"
#include "LameTag.h"
#include "Repacker.h"
#include "Require.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using split::Frame;
using split::FrameCollector;

// False when the collector refuses the stream, as the split encoder then fails the file.
bool Collect(FrameCollector& frames, const uint8_t* data, size_t size, size_t piece)
{
    try {
        for (size_t at = 0; at < size; at += piece)
            frames.Add(data + at, std::min(piece, size - at));
        frames.Finish();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// A placed frame's main data, to compare with what the joined stream carries.
struct Placed {
    const FrameCollector* from;
    const Frame* frame;
};

void Place(split::Repacker& out, std::vector<Placed>& placed, const FrameCollector& from, size_t index,
           bool vbr)
{
    out.Place(from, from[index], vbr);
    placed.push_back({&from, &from[index]});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    const size_t firstBytes = std::min<size_t>(size - 3, data[1] | size_t(data[2]) << 8);
    const bool vbr = (flags & 4) != 0;
    const size_t piece = (flags >> 3) == 0 ? size : size_t(flags >> 3) * 7;
    const uint8_t* first = data + 3;
    const uint8_t* second = first + firstBytes;
    const size_t secondBytes = size - 3 - firstBytes;

    FrameCollector a((flags & 1) != 0);
    FrameCollector b((flags & 2) != 0);
    if (!Collect(a, first, firstBytes, piece) || !Collect(b, second, secondBytes, piece))
        return 0;

    // The second stream starts where the first has half its frames, and the join is
    // made from the middle of the overlap on, as soon as the second stream fits.
    const size_t start = a.Count() / 2;
    const size_t cut = start + (a.Count() - start) / 2;
    std::vector<uint8_t> joined;
    split::Repacker out([&](const uint8_t* bytes, size_t count) { joined.insert(joined.end(), bytes, bytes + count); });
    std::vector<Placed> placed;
    bool proven = false;
    try {
        size_t frame = 0;
        for (; frame < cut; ++frame)
            Place(out, placed, a, frame, vbr);
        for (; frame - start < b.Count(); ++frame) {
            // b holds its encoder's last frame: a join it proves must hold to the end.
            proven = split::FitsAfter(out.Free(), b, frame - start, vbr, true);
            if (proven)
                break;
            if (frame >= a.Count())
                break;
            Place(out, placed, a, frame, vbr);
        }
        for (; frame - start < b.Count(); ++frame)
            Place(out, placed, b, frame - start, vbr);
        out.Finish();
    } catch (const std::logic_error&) {
        // As from one encoder: a stream of one MPEG version.
        bool oneVersion = true;
        for (size_t i = 1; i < b.Count(); ++i)
            oneVersion = oneVersion && b[i].header.version == b[0].header.version;
        Require(!proven || !oneVersion, "a join found to fit holds for every frame after it");
        return 0; // a frame that cannot fit: the split encode fails, nothing is written
    }

    // The joined stream is a valid one that carries every placed frame's main data.
    FrameCollector check;
    try {
        check.Add(joined.data(), joined.size());
        check.Finish();
    } catch (const std::runtime_error&) {
        Require(false, "the joined stream collects again");
    }
    Require(check.Count() == placed.size(), "the joined stream has every placed frame");
    Require(out.Bytes() == joined.size(), "the byte count is what was written");
    for (size_t i = 0; i < placed.size(); ++i) {
        const Frame& frame = *placed[i].frame;
        Require(check[i].dataBytes == frame.dataBytes &&
                    std::memcmp(check.Data(check[i]), placed[i].from->Data(frame), frame.dataBytes) == 0,
                "every frame carries its own main data");
    }

    for (const FrameCollector* from : {&a, &b}) {
        std::vector<uint8_t> tag = from->TagFrame();
        const size_t tagBytes = tag.size();
        const split::JoinedFigures figures{out.Frames(), out.Bytes(), out.MusicCrc(), &out.Kbps()};
        (void)split::RewriteTag(tag, from->Count(), from->OwnBytes(), figures);
        Require(tag.size() == tagBytes, "the header frame keeps its size");
    }
    return 0;
}
