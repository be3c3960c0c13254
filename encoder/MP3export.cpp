#include "MP3export.h"

#include "Exception.h"
#include "SndFile.h"
#include "SplitEncoder.h"
#include "platform/io/WholeIo.h"
#include "lame_enc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <memory>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t ReportEveryChunks = 128;
constexpr off_t WavHeaderSize = 44;

using namespace EncodeLoopText;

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
    explicit StreamGuard(HBE_STREAM stream) : stream_(stream) {}
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;
    ~StreamGuard() { Close(); }
    HBE_STREAM Get() const { return stream_; }
    void Close()
    {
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
    for (uint32_t f = 0; f < frames; ++f, in += sourceChannels) {
        if (encoderChannels == 1) {
            int32_t sum = 0;
            for (uint32_t c = 0; c < sourceChannels; ++c)
                sum += in[c];
            *out++ = int16_t(sum / int32_t(sourceChannels));
        } else if (sourceChannels == 1) {
            *out++ = in[0];
            *out++ = in[0];
        } else {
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

// Reads up to `frames` frames of the source's own layout into `into`; returns
// the frames read (fewer only at the end of the data) or -1 on failure.
using FrameReader = std::function<int64_t(int16_t* into, uint32_t frames)>;

// Seconds of PCM bytes as text, or the bytes when the rate is unknown.
std::string Amount(uint64_t bytes, uint64_t bytesPerSecond)
{
    char text[48];
    if (bytesPerSecond == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.2f s", double(bytes) / double(bytesPerSecond));
    return text;
}

struct LoopInput {
    uint64_t total;          // 16-bit PCM bytes the source announces
    uint32_t channels;       // of the source
    uint64_t bytesPerSecond; // of the source's 16-bit PCM; 0 when unknown
    int handle;              // for the reports; -1 for libsndfile
};

bool EncodeLoop(const BE_CONFIG& record, const LoopInput& input, int outputHandle,
                const TEncodeProgressEvent& onProgress, const FrameReader& read)
{
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM handle = nullptr;
    if (beInitStream(&record, &samples, &bufferSize, &handle) != BE_ERR_SUCCESSFUL)
        return false;
    StreamGuard stream(handle);

    const uint32_t sourceChannels = input.channels;
    const uint64_t total = input.total;
    const uint32_t encoderChannels = record.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const uint32_t chunkFrames = samples / encoderChannels;
    const bool remix = sourceChannels != encoderChannels;
    const uint32_t frameBytes = sourceChannels * 2;
    const uint32_t chunkBytes = chunkFrames * frameBytes;
    std::vector<int16_t> pcm(samples);
    std::vector<int16_t> sourcePcm(remix ? size_t(chunkFrames) * sourceChannels : 0);
    std::vector<uint8_t> mp3(bufferSize);

    bool stop = false;
    bool ended = false;
    uint64_t position = 0;
    uint32_t chunks = 0;
    while (position < total && !stop) {
        const auto bytes = uint32_t(std::min<uint64_t>(total - position, chunkBytes));
        int16_t* const target = remix ? sourcePcm.data() : pcm.data();
        const int64_t frames = read(target, bytes / frameBytes);
        if (frames < 0) {
            stream.Close();
            throw Exception(ReadFailed);
        }
        // Fewer frames than asked: the data ends before its announced length.
        ended = uint64_t(frames) * frameBytes < bytes;
        if (remix)
            Remix(sourcePcm.data(), sourceChannels, pcm.data(), encoderChannels, uint32_t(frames));
        uint32_t written = 0;
        if (beEncodeChunk(stream.Get(), uint32_t(frames) * encoderChannels, pcm.data(), mp3.data(),
                          &written) != BE_ERR_SUCCESSFUL) {
            stream.Close();
            throw Exception(EncodeFailed);
        }
        if (WriteAll(outputHandle, mp3.data(), written) != written) {
            const int error = errno;
            stream.Close();
            throw Exception(WriteFailed, error);
        }
        position += ended ? uint64_t(frames) * frameBytes : bytes;
        if (ended)
            break;
        if (++chunks % ReportEveryChunks == 0 && onProgress)
            onProgress(position, total, input.handle, outputHandle, stop);
    }

    uint32_t written = 0;
    if (beDeinitStream(stream.Get(), mp3.data(), &written) != BE_ERR_SUCCESSFUL) {
        stream.Close();
        throw Exception(FlushFailed);
    }
    if (WriteAll(outputHandle, mp3.data(), written) != written) {
        const int error = errno;
        stream.Close();
        throw Exception(LastWriteFailed, error);
    }
    stream.Close();
    if (ended)
        throw EEncodeFailed("the audio ends after " + Amount(position, input.bytesPerSecond) +
                            " of the " + Amount(total, input.bytesPerSecond) +
                            " its header announces");
    return !stop;
}

uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct WavLayout {
    uint32_t channels = 0; // 0 when the header is not a canonical 16-bit PCM one
    uint32_t rate = 0;
};

WavLayout ReadWavLayout(int fd)
{
    uint8_t header[WavHeaderSize];
    if (!ReadAllAt(fd, header, sizeof header, 0))
        return {};
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0 ||
        ReadLE16(header + 20) != 1 || ReadLE16(header + 34) != 16)
        return {};
    return {ReadLE16(header + 22), ReadLE32(header + 24)};
}

int64_t ReadFd(int fd, int16_t* into, uint32_t frames, uint32_t channels)
{
    const ssize_t got = ReadAll(fd, into, size_t(frames) * channels * 2);
    if (got < 0)
        return -1;
    const size_t samples = size_t(got) / 2;
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < samples; ++i)
            into[i] = int16_t(uint16_t(into[i]) >> 8 | uint16_t(into[i]) << 8);
    }
    return int64_t(samples / channels);
}

// libsndfile's frames as 16-bit PCM in the source's own channel layout; -1 on
// a read or decoder error.
class SndFrameReader {
public:
    SndFrameReader(SNDFILE* file, const SF_INFO& info)
        : file_(file), channels_(info.channels > 0 ? uint32_t(info.channels) : 1)
    {
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        floats_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    }

    uint32_t Channels() const { return channels_; }

    int64_t Read(int16_t* into, uint32_t frames)
    {
        sf_count_t got = 0;
        if (floats_) {
            // libsndfile's own float-to-short path either truncates to near
            // silence or, with SFC_SET_SCALE_FLOAT_INT_READ, scales to the
            // file's peak and changes its loudness: convert at full scale
            // ourselves instead. Sized by the first chunk; no later one is larger.
            if (floatBuffer_.size() < size_t(frames) * channels_)
                floatBuffer_.resize(size_t(frames) * channels_);
            got = sf_readf_float(file_, floatBuffer_.data(), frames);
            for (size_t i = 0; got > 0 && i < size_t(got) * channels_; ++i)
                into[i] = Clip16(int32_t(std::lrint(floatBuffer_[i] * 32767.0f)));
        } else {
            got = sf_readf_short(file_, into, frames);
        }
        // A decoder error (a FLAC frame failing its checksum) can come with a
        // full count of substituted samples.
        if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
            return -1;
        return int64_t(got);
    }

private:
    SNDFILE* file_;
    uint32_t channels_;
    bool floats_ = false;
    std::vector<float> floatBuffer_;
};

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
    const BE_CONFIG record = MakeRecord(config);
    struct stat info{};
    if (::fstat(inputHandle, &info) != 0)
        throw Exception(ReadFailed);
    const uint32_t modeChannels = config.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const WavLayout layout = ReadWavLayout(inputHandle);
    const uint32_t channels = layout.channels > 0 ? layout.channels : modeChannels;
    const uint64_t dataBytes = info.st_size > WavHeaderSize ? uint64_t(info.st_size - WavHeaderSize) : 0;
    // Whole frames only: a torn last frame is no sign of a short input.
    const uint64_t total = dataBytes - dataBytes % (channels * 2);
    if (total > 0 && ::lseek(inputHandle, WavHeaderSize, SEEK_SET) != WavHeaderSize)
        throw Exception(ReadFailed);
    const LoopInput input{total, channels, uint64_t(layout.rate) * channels * 2, inputHandle};
    return EncodeLoop(record, input, outputHandle, onProgress,
                      [inputHandle, channels](int16_t* into, uint32_t frames) {
                          return ReadFd(inputHandle, into, frames, channels);
                      });
}

bool EncodeSndFile(SNDFILE* sndFile, int outputHandle, const SF_INFO& info,
                   const TEncodeProgressEvent& onProgress, const TEncoderConfig& config)
{
    const uint64_t frames = info.frames > 0 && info.channels > 0 ? uint64_t(info.frames) : 0;
    // An empty MP3 for a source without frames would pass for its encode.
    if (frames == 0)
        throw EEncodeFailed("the file holds no audio");
    SndFrameReader reader(sndFile, info);
    const uint64_t frameBytes = uint64_t(reader.Channels()) * 2;
    const LoopInput input{frames * frameBytes, reader.Channels(),
                          info.samplerate > 0 ? uint64_t(info.samplerate) * frameBytes : 0, -1};
    return EncodeLoop(SndRecord(config), input, outputHandle, onProgress,
                      [&reader](int16_t* into, uint32_t wanted) { return reader.Read(into, wanted); });
}

namespace {

// Formats whose position libsndfile sets exactly; compressed streams that only
// seek approximately are encoded as one stream.
bool ReadsFromAnyPosition(const SF_INFO& info)
{
    const int major = info.format & SF_FORMAT_TYPEMASK;
    return info.seekable && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG;
}

// One piece's own handle on the source, in the encoder's channel layout.
class SndPieceReader : public split::PcmReader {
public:
    SndPieceReader(const std::string& path, uint64_t first, uint32_t encoderChannels)
        : file_(path), reader_(file_.Handle(), file_.Info()), encoderChannels_(encoderChannels)
    {
        if (!file_.IsOpen())
            throw Exception(ReadFailed);
        if (sf_seek(file_.Handle(), sf_count_t(first), SEEK_SET) != sf_count_t(first))
            throw Exception(ReadFailed);
    }

    uint32_t Read(int16_t* into, uint32_t frames) override
    {
        const uint32_t sourceChannels = reader_.Channels();
        const bool remix = sourceChannels != encoderChannels_;
        if (remix && source_.size() < size_t(frames) * sourceChannels)
            source_.resize(size_t(frames) * sourceChannels);
        const int64_t got = reader_.Read(remix ? source_.data() : into, frames);
        if (got < 0)
            throw Exception(ReadFailed);
        if (remix)
            Remix(source_.data(), sourceChannels, into, encoderChannels_, uint32_t(got));
        if (uint32_t(got) < frames)
            throw EEncodeFailed("the audio ends before the length its header announces");
        return uint32_t(got);
    }

private:
    SndFile file_;
    SndFrameReader reader_; // reads through file_
    uint32_t encoderChannels_;
    std::vector<int16_t> source_;
};

} // namespace

SplitEncodeResult EncodeSndFileSplit(const std::string& path, const SF_INFO& info,
                                     int outputHandle, const TEncodeProgressEvent& onProgress,
                                     const TEncoderConfig& config, const SplitOptions& options)
{
    if (options.threads < 2 || info.frames <= 0 || info.channels <= 0 || !ReadsFromAnyPosition(info))
        return SplitEncodeResult::NotSplit;
    const BE_CONFIG record = SndRecord(config);
    const uint32_t encoderChannels = record.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const uint64_t frameBytes = uint64_t(info.channels) * 2;
    const uint64_t total = uint64_t(info.frames) * frameBytes;
    const off_t start = ::lseek(outputHandle, 0, SEEK_CUR);
    if (start < 0)
        throw Exception(WriteFailed, errno);

    split::SplitRequest request;
    request.config = record.LHV1;
    request.totalFrames = uint64_t(info.frames);
    request.threads = options.threads;
    request.minPieceSeconds = options.minPieceSeconds;
    request.open = [&path, encoderChannels](const split::PieceInput& piece) {
        return std::make_unique<SndPieceReader>(path, piece.firstFrame, encoderChannels);
    };
    request.write = [outputHandle](const uint8_t* data, size_t size) {
        if (WriteAll(outputHandle, data, size) != size)
            throw Exception(WriteFailed, errno);
    };
    request.progress = [&](uint64_t frames) {
        bool stop = false;
        if (onProgress)
            onProgress(frames * frameBytes, total, -1, outputHandle, stop);
        return stop;
    };
    split::SplitResult result;
    try {
        result = split::EncodeSplit(request);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(std::string(EncodeFailed) + ": " + e.what());
    }
    switch (result.outcome) {
    case split::SplitOutcome::NotSplit: return SplitEncodeResult::NotSplit;
    case split::SplitOutcome::Refused: return SplitEncodeResult::Refused;
    case split::SplitOutcome::Stopped: return SplitEncodeResult::Stopped;
    case split::SplitOutcome::Complete: break;
    }
    const std::vector<uint8_t>& tag = result.tagFrame;
    if (!tag.empty() && !WriteAllAt(outputHandle, tag.data(), tag.size(), start))
        throw Exception(LastWriteFailed, errno);
    return SplitEncodeResult::Whole;
}
