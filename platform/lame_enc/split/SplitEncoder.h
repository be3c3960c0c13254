// One file encoded as consecutive pieces on several LAME encoders at once,
// joined into one stream that decodes as a single encoder's would.
//
// Pieces are cut at frame boundaries of the output rate (where, when LAME
// resamples, the input position is whole too). Every piece after the first
// starts its encoder some frames before its cut; those priming frames bring
// filterbank, MDCT and psychoacoustics to a single stream's state and are
// dropped. Every piece before the last is encoded some frames past its end.
// Main data is moved across the joins. A piece takes over at the first frame,
// from the cut on, from which the joined stream is proven to hold every frame
// its encoder writes: the stream before it leaves at least the reservoir the
// piece's own stream had there, or comes to within the frames held (at a VBR
// join a frame that does not fit gets the next larger bit rate). Until then
// the earlier piece's frames are used, and past its overlap its encoder
// carries on frame by frame as the one stream it is, through the next piece's
// part if need be, so no join depends on where the cuts fell. The last
// piece's header frame, rewritten for the joined stream, describes the whole
// file.
#pragma once

#include "platform/lame_enc/lame_enc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace split {

// Interleaved 16-bit frames in the encoder's channel layout.
class PcmReader {
public:
    virtual ~PcmReader() = default;
    // Reads up to frames frames into into; fewer only at the source's end.
    // Raises on a read failure.
    virtual uint32_t Read(int16_t* into, uint32_t frames) = 0;
};

// The input one piece reads: from firstFrame on, encoding some frames
// before and after its own part [ownFrom, ownTo), which the pieces' own
// parts share with no other piece and cover the whole input with.
struct PieceInput {
    uint64_t firstFrame = 0;
    uint64_t ownFrom = 0;
    uint64_t ownTo = UINT64_MAX; // the end of the input for the last piece
};

struct SplitRequest {
    BE_LHV1 config{};
    uint64_t totalFrames = 0;  // input frames of the source
    unsigned threads = 2; // the pieces are planned for these
    // Threads to start on when fewer than threads are free yet (0: threads);
    // moreThreads, asked on the caller's thread as the encode goes, grants up
    // to wanted more, held by the caller until the encode returns.
    unsigned startThreads = 0;
    std::function<unsigned(unsigned wanted)> moreThreads;
    // Called on each worker thread as it ends (for want of pieces while the
    // others run on, or as the split ends): the caller may give that thread
    // to other work at once.
    std::function<void()> threadDone;
    double minPieceSeconds = 20.0;
    double maxPieceSeconds = 200.0; // longer pieces hold more frames in memory
    // A reader positioned at piece.firstFrame; called on the worker threads.
    std::function<std::unique_ptr<PcmReader>(const PieceInput& piece)> open;
    // The joined stream's bytes in order, on the caller's thread; may raise.
    std::function<void(const uint8_t*, size_t)> write;
    // Input frames encoded so far; true asks to stop. On the caller's thread.
    std::function<bool(uint64_t frames)> progress;
};

enum class SplitOutcome {
    NotSplit, // too short, or settings a join cannot take; nothing was written
    Refused,  // the encoder refused the settings; nothing was written
    Complete,
    Stopped,  // a stop was asked for; what was written is not a whole file
};

struct SplitResult {
    SplitOutcome outcome = SplitOutcome::NotSplit;
    // The header frame for the stream's first frame (whose place was written
    // with the first piece's own); empty when none was asked for.
    std::vector<uint8_t> tagFrame;
    // Where each later piece took over, as frame numbers of the stream.
    std::vector<int64_t> joins;
    int frameSamples = 0; // samples per frame of the output
};

// Runs the pieces on up to request.threads threads. Every worker thread is
// joined before it returns or raises; a failure in any piece (a read error,
// an encoder error, a join that cannot be made) is raised here.
SplitResult EncodeSplit(const SplitRequest& request);

// The sample rate of the MP3 that config gives (LAME may resample for a low
// bit rate); 0 when LAME refuses config.
int EncodedSampleRate(const BE_LHV1& config);

} // namespace split
