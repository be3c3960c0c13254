/*
 * Turns 16-bit PCM from an audio source into MP3 bytes, either through one encoder stream or as
 * pieces encoded side by side. The single-stream entry points check their input, build an encoder
 * record and hand over to one loop, which reads, fits channels, encodes, buffers and reports, then
 * flushes the encoder and judges whether the source ended where it should. The split path gives
 * each piece its own reader, shares the channel fitting with the loop, and writes the header frame
 * last. The caller's handles stay open; failures travel as exceptions, while refusals and stops
 * come back as results.
 */
#include "MP3export.h"

#include "support/Exception.h"
#include "encoder/source/PcmFileSource.h"
#include "encoder/loudness/PieceLoudness.h"
#include "encoder/source/SndSource.h"
#include "platform/lame_enc/split/SplitEncoder.h"
#include "platform/io/BlockOutput.h"
#include "platform/io/WholeIo.h"
#include "platform/lame_enc/lame_enc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <memory>
#include <optional>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// At 1152 frames a chunk and 44100 Hz, 128 chunks are about 3.3 seconds of audio between reports.
// A stop request waits that long too, because the loop only learns of it from a report.
constexpr uint32_t ReportEveryChunks = 128;
// Bytes of MP3 gathered before a write: a write per chunk or joined frame
// cost a system call for every frame, which the lame command's buffered
// output does not pay.
constexpr size_t OutputBlockBytes = 256 * 1024;

using namespace EncodeLoopText;

// Copies the job's settings, then overwrites the fields that every encode must share, so whatever
// the configuration held in them has no effect.
BE_CONFIG MakeRecord(const TEncoderConfig& config)
{
    BE_CONFIG record{};
    record.dwConfig = BE_CONFIG_LAME;
    record.LHV1 = config;
    record.LHV1.dwStructVersion = 1;
    record.LHV1.dwStructSize = sizeof(BE_CONFIG);
    record.LHV1.dwReSampleRate = 0;
    record.LHV1.dwPsyModel = 0;
    record.LHV1.dwEmphasis = 0;
    record.LHV1.bPrivate = ConfigFalse;
    record.LHV1.bCRC = ConfigFalse;
    record.LHV1.bCopyright = ConfigTrue;
    record.LHV1.bOriginal = ConfigTrue;
    return record;
}

// Closes on every path; Close() lets an error close it before raising.
class StreamGuard {
public:
    // Takes over the stream. Copying is deleted because two guards would close the same stream
    // twice.
    explicit StreamGuard(HBE_STREAM stream) : stream_(stream) {}
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;
    ~StreamGuard() { Close(); }
    HBE_STREAM Get() const { return stream_; }
    void Close()
    {
        // The member is emptied before the close, so an explicit Close() followed by the
        // destructor closes the stream once.
        if (stream_)
            beCloseStream(std::exchange(stream_, nullptr));
    }

private:
    HBE_STREAM stream_;
};

int16_t Clip16(int32_t value)
{
    return int16_t(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

// Fits frames of the source's layout to the encoder's: mono doubled for two
// channels; everything mixed for mono; beyond two channels, the extra ones go
// to both sides at half weight.
void Remix(const int16_t* in, uint32_t sourceChannels, int16_t* out, uint32_t encoderChannels,
           uint32_t frames)
{
    // The input advances by the source's channel count and the output by the encoder's, so the two
    // buffers must be separate and each sized for its own layout.
    for (uint32_t f = 0; f < frames; ++f, in += sourceChannels) {
        if (encoderChannels == 1) {
            // Summed in 32 bits because two loud 16-bit samples already overflow 16. Samples 1000
            // and -400 give 600 / 2 = 300.
            int32_t sum = 0;
            for (uint32_t c = 0; c < sourceChannels; ++c)
                sum += in[c];
            *out++ = int16_t(sum / int32_t(sourceChannels));
        } else if (sourceChannels == 1) {
            *out++ = in[0];
            *out++ = in[0];
        } else {
            // Weights are doubled to stay in whole numbers: 2 for the own side and 1 for each
            // shared channel, which add up to the divisor, so full scale stays full scale. With
            // six channels, a left sample of 3000 and four shared ones of 600 give (6000 + 2400) /
            // 6 = 1400.
            int32_t shared = 0;
            for (uint32_t c = 2; c < sourceChannels; ++c)
                shared += in[c];
            // Weights 1 for the own side, 1/2 for each shared channel, normalised.
            const int32_t divisor = 2 + int32_t(sourceChannels - 2);
            *out++ = Clip16((2 * in[0] + shared) / divisor);
            *out++ = Clip16((2 * in[1] + shared) / divisor);
        }
    }
}

// Seconds of PCM bytes as text, or the bytes when the rate is unknown.
std::string Amount(uint64_t bytes, uint64_t bytesPerSecond)
{
    // At 176400 bytes per second (44100 Hz stereo), 441000 bytes become "2.50 s".
    char text[48];
    if (bytesPerSecond == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.2f s", double(bytes) / double(bytesPerSecond));
    return text;
}

// The text of a failed read, by its kind; the stream is closed first.
[[noreturn]] void RaiseReadFailure(StreamGuard& stream, const AudioSource& source, int64_t result,
                                   const std::string& done)
{
    stream.Close();
    // Undecodable audio is reported with the decoder's own words and how far the encode came;
    // other negative results get the general read failure.
    if (result == AudioSource::BadAudio)
        throw EEncodeFailed(FailureKind::Damaged,
                            "the audio cannot be decoded after " + done + ": " + source.Error());
    throw Exception(FailureKind::Read, ReadFailed);
}

// Returns false in two cases: the encoder refused the record before anything was read, or a report
// asked to stop. Failures raise instead.
bool EncodeLoop(const BE_CONFIG& record, AudioSource& source, int outputHandle,
                const TEncodeProgressEvent& onProgress, SourceReading* reading, TrackLoudness* loudness)
{
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM handle = nullptr;
    if (beInitStream(&record, &samples, &bufferSize, &handle) != BE_ERR_SUCCESSFUL)
        return false;
    // From here on the guard owns the stream, so exceptions from the source or the progress
    // callback close it as well.
    StreamGuard stream(handle);

    const SourceLayout& layout = source.Layout();
    const uint32_t sourceChannels = layout.channels;
    const uint32_t frameBytes = sourceChannels * 2;
    const uint64_t total = layout.frames * frameBytes;
    const uint64_t bytesPerSecond = uint64_t(layout.sampleRate) * frameBytes;
    const uint32_t encoderChannels = record.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    // The encoder counts samples over all its channels: 2304 samples in stereo are 1152 frames.
    // The byte size of a chunk follows the source's layout instead, so six channels need 1152 * 12
    // = 13824 bytes for the same chunk.
    const uint32_t chunkFrames = samples / encoderChannels;
    const bool remix = sourceChannels != encoderChannels;
    const uint32_t chunkBytes = chunkFrames * frameBytes;
    std::vector<int16_t> pcm(samples);
    // Needed only when the layouts differ; otherwise the source reads straight into the encoder's
    // buffer.
    std::vector<int16_t> sourcePcm(remix ? size_t(chunkFrames) * sourceChannels : 0);
    std::vector<uint8_t> mp3(bufferSize);
    BlockOutput output(outputHandle, OutputBlockBytes);
    const auto writeFailed = [&](FailureKind kind, const char* message) {
        // Saved first, because closing the stream may change errno and the message would then name
        // the wrong cause.
        const int error = errno;
        stream.Close();
        throw Exception(kind, message, error);
    };
    LoudnessMeter* meter = nullptr;
    if (loudness) {
        // Results of an earlier encode are dropped. One stream needs one meter, and no other is
        // added while the pointer is in use.
        loudness->meters.clear();
        meter = &loudness->meters.emplace_back(encoderChannels, layout.sampleRate);
    }

    bool stop = false;
    bool ended = false;
    uint64_t position = 0;
    uint32_t chunks = 0;
    // An estimated length is read to the decoder's end; an exact one to itself.
    while ((!layout.exactLength || position < total) && !stop) {
        // An exact length is never read past. With 10000 bytes and chunks of 4608, the reads are
        // 4608, 4608 and 784, and the loop ends without needing a short read.
        const uint32_t bytes = layout.exactLength
            ? uint32_t(std::min<uint64_t>(total - position, chunkBytes))
            : chunkBytes;
        int16_t* const target = remix ? sourcePcm.data() : pcm.data();
        const int64_t frames = source.Read(target, bytes / frameBytes);
        if (frames < 0)
            RaiseReadFailure(stream, source, frames, Amount(position, bytesPerSecond));
        // Fewer frames than asked: the data ends (before its announced length
        // when that is exact).
        ended = uint64_t(frames) * frameBytes < bytes;
        if (remix)
            Remix(sourcePcm.data(), sourceChannels, pcm.data(), encoderChannels, uint32_t(frames));
        // Measures after the channel fitting, so the loudness is that of the samples the encoder
        // gets.
        if (meter)
            meter->Add(pcm.data(), size_t(frames));
        // The chunk call takes samples over all channels, hence the multiplication; a short last
        // chunk passes its real count, so stale samples in the buffer are not encoded.
        uint32_t written = 0;
        if (beEncodeChunk(stream.Get(), uint32_t(frames) * encoderChannels, pcm.data(), mp3.data(),
                          &written) != BE_ERR_SUCCESSFUL) {
            stream.Close();
            throw Exception(FailureKind::Encoder, EncodeFailed);
        }
        if (!output.Add(mp3.data(), written))
            writeFailed(FailureKind::Write, WriteFailed);
        // Only frames that arrived are counted, since this figure later becomes the delivered
        // amount and the basis for judging the end.
        position += ended ? uint64_t(frames) * frameBytes : bytes;
        if (ended)
            break;
        // What is reported as done is in the file.
        if (++chunks % ReportEveryChunks == 0 && onProgress) {
            if (!output.Flush())
                writeFailed(FailureKind::Write, WriteFailed);
            // The total is raised to the position when an estimate was too low: with 1000000 bytes
            // estimated and 1179648 read, both are reported as 1179648, so progress cannot pass
            // 100 percent.
            onProgress(position, std::max(position, total), source.Handle(), outputHandle, stop);
        }
    }

    // Written before the encoder is closed down, so that a failure here is told apart from one on
    // the last frames.
    if (!output.Flush())
        writeFailed(FailureKind::Write, WriteFailed);
    // Fetches what the encoder still holds. A stopped run passes through here too, which is what
    // makes its shorter MP3 complete.
    uint32_t written = 0;
    if (beDeinitStream(stream.Get(), mp3.data(), &written) != BE_ERR_SUCCESSFUL) {
        stream.Close();
        throw Exception(FailureKind::Flush, FlushFailed);
    }
    if (!output.Add(mp3.data(), written) || !output.Flush())
        writeFailed(FailureKind::LastWrite, LastWriteFailed);
    stream.Close();
    // Set before the checks below, so the caller learns the amount even after a stop or when the
    // end is judged incomplete.
    if (reading)
        reading->delivered = position;
    // A stopped run left the source unfinished on purpose, so its end is not judged.
    if (stop)
        return false;
    if (!layout.exactLength && position == 0)
        throw EEncodeFailed(FailureKind::Damaged, "the file holds no audio");
    const Completeness verdict = JudgeSourceEnd(source.End(position / frameBytes), layout.sampleRate);
    if (!verdict.Complete())
        throw EEncodeFailed(FailureKind::CutShort, verdict.failure);
    if (reading)
        reading->unproven = verdict.unproven;
    return true;
}

// The block for a libsndfile source: the MPEG version follows the rate.
BE_CONFIG SndRecord(const TEncoderConfig& config)
{
    BE_CONFIG record = MakeRecord(config);
    record.LHV1.dwMpegVersion = 0;
    return record;
}

} // namespace

bool EncodeWaveFile(int inputHandle, int outputHandle, const TEncoderConfig& config,
                    const TEncodeProgressEvent& onProgress)
{
    struct stat info{};
    if (::fstat(inputHandle, &info) != 0)
        throw Exception(FailureKind::Read, ReadFailed);
    const uint32_t modeChannels = config.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const auto source = PcmFileSource::Borrow(inputHandle, modeChannels);
    // Uses the plain record, so the configuration's MPEG version stays in force here, unlike in
    // the other entry points.
    return EncodeLoop(MakeRecord(config), *source, outputHandle, onProgress, nullptr, nullptr);
}

bool EncodeSndFile(SNDFILE* sndFile, int outputHandle, const SF_INFO& info,
                   const TEncodeProgressEvent& onProgress, const TEncoderConfig& config)
{
    // A negative frame count or a channel count below one is treated as no audio, before the
    // conversion to unsigned could turn it into a huge length.
    const uint64_t frames = info.frames > 0 && info.channels > 0 ? uint64_t(info.frames) : 0;
    // An empty MP3 for a source without frames would pass for its encode.
    if (frames == 0)
        throw EEncodeFailed(FailureKind::Damaged, "the file holds no audio");
    SndSource source(sndFile, info);
    return EncodeLoop(SndRecord(config), source, outputHandle, onProgress, nullptr, nullptr);
}

// An estimated length of zero is let through, because only reading can show whether there is
// audio; the loop raises if none came.
bool EncodeSource(AudioSource& source, int outputHandle, const TEncodeProgressEvent& onProgress,
                  const TEncoderConfig& config, SourceReading* reading, TrackLoudness* loudness)
{
    // An empty MP3 for a source without frames would pass for its encode.
    if (source.Layout().exactLength && source.Layout().frames == 0)
        throw EEncodeFailed(FailureKind::Damaged, "the file holds no audio");
    return EncodeLoop(SndRecord(config), source, outputHandle, onProgress, reading, loudness);
}

namespace {

// One piece's own reader of the source, in the encoder's channel layout.
class PieceReader : public split::PcmReader {
public:
    // Opens a separate reader at the piece's first frame, so pieces do not move each other's read
    // position.
    PieceReader(const AudioSource& whole, uint64_t first, uint32_t encoderChannels)
        : source_(whole.OpenAt(first)), encoderChannels_(encoderChannels)
    {
        if (!source_)
            throw Exception(FailureKind::Read, ReadFailed);
    }

    uint32_t Read(int16_t* into, uint32_t frames) override
    {
        const uint32_t sourceChannels = source_->Layout().channels;
        const bool remix = sourceChannels != encoderChannels_;
        // The buffer only grows and is kept between calls, so reads of equal size allocate once.
        if (remix && buffer_.size() < size_t(frames) * sourceChannels)
            buffer_.resize(size_t(frames) * sourceChannels);
        const int64_t got = source_->Read(remix ? buffer_.data() : into, frames);
        if (got == AudioSource::BadAudio)
            throw EEncodeFailed(FailureKind::Damaged, "the audio cannot be decoded: " + source_->Error());
        if (got < 0)
            throw Exception(FailureKind::Read, ReadFailed);
        if (remix)
            Remix(buffer_.data(), sourceChannels, into, encoderChannels_, uint32_t(got));
        // Pieces are planned from an exact length, so a short read means missing audio. Callers
        // must therefore not ask for frames beyond the announced end, and a normal return delivers
        // the full count.
        if (uint32_t(got) < frames)
            throw EEncodeFailed(FailureKind::CutShort,
                                "the audio ends before the length its header announces");
        return uint32_t(got);
    }

private:
    std::unique_ptr<AudioSource> source_;
    uint32_t encoderChannels_;
    std::vector<int16_t> buffer_;
};

} // namespace

SplitEncodeResult EncodeSplitPieces(const AudioSource& source, int outputHandle,
                                    const TEncodeProgressEvent& onProgress,
                                    const TEncoderConfig& config, const SplitOptions& options)
{
    const SourceLayout& layout = source.Layout();
    // Pieces are planned for the most threads the encode may reach, not just those it starts with:
    // threads 1 and reach 4 plan for four and start with one.
    const unsigned planned = std::max(options.threads, options.reach);
    if (planned < 2 || layout.frames == 0 || layout.channels == 0 || !layout.exactLength ||
        !source.ReadsFromAnyPosition())
        return SplitEncodeResult::NotSplit;
    const BE_CONFIG record = SndRecord(config);
    const uint32_t encoderChannels = record.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const uint64_t frameBytes = uint64_t(layout.channels) * 2;
    const uint64_t total = layout.frames * frameBytes;
    // Remembered for the header frame, which goes back to this place at the end. An output without
    // a position, such as a pipe, fails here before any encoding.
    const off_t start = ::lseek(outputHandle, 0, SEEK_CUR);
    if (start < 0)
        throw Exception(FailureKind::Write, WriteFailed, errno);

    split::SplitRequest request;
    request.config = record.LHV1;
    request.totalFrames = layout.frames;
    request.threads = planned;
    request.startThreads = options.threads;
    request.moreThreads = options.more;
    request.threadDone = options.done;
    request.minPieceSeconds = options.minPieceSeconds;
    std::optional<PieceLoudness> pieces;
    if (options.loudness)
        pieces.emplace(encoderChannels, layout.sampleRate);
    // The callbacks hold references to this call's locals, so the request must not be used after
    // it returns. With loudness wanted, the reader is wrapped so that its piece is measured as it
    // is read.
    request.open = [&](const split::PieceInput& piece) -> std::unique_ptr<split::PcmReader> {
        auto reader = std::make_unique<PieceReader>(source, piece.firstFrame, encoderChannels);
        return pieces ? pieces->Measure(piece, std::move(reader)) : std::move(reader);
    };
    BlockOutput output(outputHandle, OutputBlockBytes);
    request.write = [&output](const uint8_t* data, size_t size) {
        if (!output.Add(data, size))
            throw Exception(FailureKind::Write, WriteFailed, errno);
    };
    // Converts frames to the bytes that reports count in: 441000 stereo frames are 1764000 bytes.
    // The returned flag carries the stop request to the split encoder.
    request.progress = [&](uint64_t frames) {
        bool stop = false;
        if (onProgress)
            onProgress(frames * frameBytes, total, source.Handle(), outputHandle, stop);
        return stop;
    };
    split::SplitResult result;
    try {
        result = split::EncodeSplit(request);
    } catch (const Exception&) {
        // Passed on unchanged to keep its failure kind; other standard exceptions, such as
        // std::bad_alloc, become an encoder failure carrying their text.
        throw;
    } catch (const std::exception& e) {
        throw Exception(FailureKind::Encoder, std::string(EncodeFailed) + ": " + e.what(), 0, e.what());
    }
    // Only a complete result goes on to the flush, the header frame and the loudness.
    switch (result.outcome) {
    case split::SplitOutcome::NotSplit: return SplitEncodeResult::NotSplit;
    case split::SplitOutcome::Refused: return SplitEncodeResult::Refused;
    case split::SplitOutcome::Stopped: return SplitEncodeResult::Stopped;
    case split::SplitOutcome::Complete: break;
    }
    // Must come before the header frame: a small output may still sit wholly in the buffer, and
    // flushing it later would overwrite that frame at the start.
    if (!output.Flush())
        throw Exception(FailureKind::Write, WriteFailed, errno);
    const std::vector<uint8_t>& tag = result.tagFrame;
    if (!tag.empty() && !WriteAllAt(outputHandle, tag.data(), tag.size(), start))
        throw Exception(FailureKind::LastWrite, LastWriteFailed, errno);
    // Handed over last, so a stopped or failed encode leaves the caller's loudness as it was.
    if (pieces)
        *options.loudness = pieces->Take();
    return SplitEncodeResult::Whole;
}

SplitEncodeResult EncodeSourceSplit(const AudioSource& source, int outputHandle,
                                    const TEncodeProgressEvent& onProgress,
                                    const TEncoderConfig& config, const SplitOptions& options)
{
    const SplitEncodeResult result = EncodeSplitPieces(source, outputHandle, onProgress, config, options);
    if (result != SplitEncodeResult::Whole)
        return result;
    // Every piece read its frames; what the whole file declares is judged as
    // for one stream.
    const SourceLayout& layout = source.Layout();
    const Completeness verdict = JudgeSourceEnd(source.End(layout.frames), layout.sampleRate);
    if (!verdict.Complete())
        throw EEncodeFailed(FailureKind::CutShort, verdict.failure);
    // Only the proof is filled in here; the delivered amount keeps the caller's value.
    if (options.reading)
        options.reading->unproven = verdict.unproven;
    return SplitEncodeResult::Whole;
}
