#include "Mp3Proof.h"

#include "DecodedMp3.h"
#include "encoder/media/MediaModule.h"
#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include "platform/lame_enc/split/LameTag.h"
#include "platform/lame_enc/split/Mp3Frame.h"
#include "platform/lame_enc/split/SplitEncoder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr size_t MaxFrameBytes = 2881; // MPEG-1 layer III at 320 kbit/s and 32 kHz, padded

Mp3Proof Fault(Mp3Fault fault, std::string reason)
{
    return {fault, std::move(reason)};
}

// "2:14", or "1:02:14" past an hour.
std::string Clock(double seconds)
{
    const auto whole = int64_t(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600, int(whole / 60 % 60), int(whole % 60));
    else
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d", whole / 60, int(whole % 60));
    return text;
}

// "1.3 s shorter than its source", or in samples for less than a tenth of a second.
std::string LengthGap(int64_t samples, uint32_t rate)
{
    const char* way = samples < 0 ? "shorter" : "longer";
    const int64_t gap = samples < 0 ? -samples : samples;
    char text[64];
    if (rate && double(gap) / rate >= 0.1)
        std::snprintf(text, sizeof text, "%.1f s %s than its source", double(gap) / rate, way);
    else
        std::snprintf(text, sizeof text, "%" PRId64 " sample%s %s than its source", gap, gap == 1 ? "" : "s", way);
    return text;
}

// What the bytes of the stream say of themselves: where its ID3 tags end,
// its header frame's figures, and whether its audio bytes match them.
struct StreamBytes {
    std::optional<split::TagFigures> figures; // none without a header frame
    bool id3v2 = false; // an ID3v2 tag in front
    bool id3v1 = false; // an ID3v1 tag at the end
    std::string damage; // empty when the checksums and the length hold
};

uint32_t SyncSafe(const uint8_t* p)
{
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
           uint32_t(p[3] & 0x7F);
}

StreamBytes ReadStreamBytes(const std::string& path)
{
    StreamBytes stream;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        stream.damage = "it cannot be read";
        return stream;
    }
    const auto size = uint64_t(status.st_size);
    uint8_t head[10] = {};
    uint64_t front = 0;
    stream.id3v2 = size >= sizeof head && ReadAllAt(file.get(), head, sizeof head, 0) && head[0] == 'I' &&
                   head[1] == 'D' && head[2] == '3';
    if (stream.id3v2)
        front = sizeof head + SyncSafe(head + 6);
    uint64_t end = size;
    uint8_t tail[3] = {};
    stream.id3v1 = size >= front + 128 && ReadAllAt(file.get(), tail, 3, off_t(size - 128)) && tail[0] == 'T' &&
                   tail[1] == 'A' && tail[2] == 'G';
    if (stream.id3v1)
        end -= 128;
    std::vector<uint8_t> frame(size_t(std::min<uint64_t>(MaxFrameBytes, end > front ? end - front : 0)));
    std::optional<split::FrameHeader> header;
    if (frame.size() >= 4 && ReadAllAt(file.get(), frame.data(), frame.size(), off_t(front)))
        header = split::ParseHeader(frame.data());
    if (!header || header->FrameBytes() > frame.size()) {
        stream.damage = "its first frame is damaged";
        return stream;
    }
    frame.resize(header->FrameBytes());
    if (!split::IsTagFrame(*header, frame.data(), frame.size()))
        return stream; // no header frame (LAME writes none at 8 kbit/s): nothing to check against
    stream.figures = split::ReadTagFigures(frame);
    if (!stream.figures || !stream.figures->extension)
        return stream;
    if (!stream.figures->tagCrcMatches) {
        stream.damage = "its header frame is damaged";
        return stream;
    }
    if (front + stream.figures->musicLength != end) {
        stream.damage = "its audio does not end where its header frame says";
        return stream;
    }
    std::vector<uint8_t> block(1 << 16);
    uint16_t crc = 0;
    for (uint64_t at = front + frame.size(); at < end;) {
        const size_t n = size_t(std::min<uint64_t>(block.size(), end - at));
        if (!ReadAllAt(file.get(), block.data(), n, off_t(at))) {
            stream.damage = "it cannot be read";
            return stream;
        }
        crc = split::MusicCrc(crc, block.data(), n);
        at += n;
    }
    if (crc != stream.figures->musicCrc)
        stream.damage = "its audio does not match its header frame's checksum";
    return stream;
}

const char* ChannelsText(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : "neither mono nor stereo";
}

} // namespace

Mp3Proof ProveMp3(const std::string& path, const Mp3Expectation& expected)
{
    const DecodedMp3 decoded = DecodeMp3(path);
    if (!decoded.error.empty())
        return Fault(Mp3Fault::Damaged, "decode error at " + Clock(decoded.errorSeconds) + " (" + decoded.error + ")");
    if (uint32_t(decoded.channels) != expected.channels)
        return Fault(Mp3Fault::Format, std::string("it decodes as ") + ChannelsText(decoded.channels) + ", not " +
                                           ChannelsText(int(expected.channels)));
    if (uint32_t(decoded.rate) != expected.rate)
        return Fault(Mp3Fault::Format, "it decodes at " + std::to_string(decoded.rate) + " Hz, not " +
                                           std::to_string(expected.rate) + " Hz");
    const StreamBytes stream = ReadStreamBytes(path);
    const bool exact = stream.figures && stream.figures->extension && expected.rate == expected.sourceRate;
    const auto samples = int64_t(decoded.frames);
    if (exact) {
        if (samples != int64_t(expected.sourceFrames))
            return Fault(Mp3Fault::Length, LengthGap(samples - int64_t(expected.sourceFrames), expected.rate));
    } else if (expected.sourceRate) {
        // Resampled, or without a header frame to name delay and padding:
        // LAME's resampler and the frames around the audio leave a few
        // frames' slack, never less than the source.
        const auto wanted = int64_t(std::llround(double(expected.sourceFrames) * expected.rate / expected.sourceRate));
        const int64_t frameSamples = expected.rate >= 32000 ? 1152 : 576;
        if (samples < wanted - frameSamples || samples > wanted + 4 * frameSamples)
            return Fault(Mp3Fault::Length, LengthGap(samples - wanted, expected.rate));
    }
    if (!stream.damage.empty())
        return Fault(Mp3Fault::Damaged, stream.damage);
    // Untagged, its bytes tell: the tag reader (and its libraries) are needed
    // only to read back a tag that was written.
    if (!expected.tagOptions.enabled || expected.tags.Empty()) {
        if (stream.id3v2 || stream.id3v1)
            return Fault(Mp3Fault::Tags, std::string("it holds an ") + (stream.id3v2 ? "ID3v2" : "ID3v1") +
                                             " tag that was not written");
        return {};
    }
    const MediaModule& module = TheMediaModule();
    if (!module.Entries())
        return Fault(Mp3Fault::Unchecked, "its tags cannot be read: " + module.Error());
    const std::string tags =
        module.Entries()->compareMp3Tags(path, expected.tags, expected.tagOptions, expected.gainFromFile);
    if (!tags.empty())
        return Fault(Mp3Fault::Tags, tags);
    return {};
}

Mp3Expectation ExpectationFor(const TEncoderConfig& config, uint64_t sourceFrames, uint32_t sourceRate)
{
    Mp3Expectation expected;
    expected.sourceFrames = sourceFrames;
    expected.sourceRate = sourceRate;
    expected.channels = config.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    // As the encode loop hands the block to LAME.
    TEncoderConfig asEncoded = config;
    asEncoded.dwSampleRate = sourceRate;
    asEncoded.dwReSampleRate = 0;
    asEncoded.bCRC = ConfigFalse;
    expected.rate = uint32_t(split::EncodedSampleRate(asEncoded));
    return expected;
}
