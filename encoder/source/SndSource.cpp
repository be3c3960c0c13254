#include "SndSource.h"

#include "DeclaredAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int16_t Clip16(int32_t value)
{
    return int16_t(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

} // namespace

SndSource::SndSource(SndFile file) : file_(std::move(file)), handle_(file_.Handle())
{
    Describe(file_.Info());
}

SndSource::SndSource(SNDFILE* handle, const SF_INFO& info) : handle_(handle)
{
    Describe(info);
    anyPosition_ = false;
}

void SndSource::Describe(const SF_INFO& info)
{
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    floats_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Compressed streams that only seek approximately are read as one stream.
    anyPosition_ = info.seekable && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG;
    layout_.sampleRate = uint32_t(std::max(info.samplerate, 0));
    layout_.channels = info.channels > 0 ? uint32_t(info.channels) : 1;
    layout_.frames = info.frames > 0 && info.channels > 0 ? uint64_t(info.frames) : 0;
    // libsndfile counts MPEG frames from the bit rate: an estimate.
    layout_.exactLength = major != SF_FORMAT_MPEG;
}

int64_t SndSource::Read(int16_t* into, uint32_t frames)
{
    const uint32_t channels = layout_.channels;
    sf_count_t got = 0;
    if (floats_) {
        // libsndfile's own float-to-short path either truncates to near
        // silence or, with SFC_SET_SCALE_FLOAT_INT_READ, scales to the
        // file's peak and changes its loudness: convert at full scale
        // ourselves instead.
        if (floatBuffer_.size() < size_t(frames) * channels)
            floatBuffer_.resize(size_t(frames) * channels);
        got = sf_readf_float(handle_, floatBuffer_.data(), frames);
        for (size_t i = 0; got > 0 && i < size_t(got) * channels; ++i)
            into[i] = Clip16(int32_t(std::lrint(floatBuffer_[i] * 32767.0f)));
    } else {
        got = sf_readf_short(handle_, into, frames);
    }
    // A decoder error (a FLAC frame failing its checksum) can come with a
    // full count of substituted samples.
    if (got < 0 || sf_error(handle_) != SF_ERR_NO_ERROR) {
        error_ = sf_strerror(handle_);
        return ReadFailure; // the front ends word libsndfile's failures as read errors
    }
    return int64_t(got);
}

SourceEnd SndSource::End(uint64_t framesRead) const
{
    SourceEnd end;
    end.damage = error_;
    // The count libsndfile gives is the header's (the cut check at the open
    // made sure the file holds it), FLAC's STREAMINFO, or, for Ogg, the last
    // page's position, whose streams the open saw all ended.
    if (layout_.exactLength && unprovable_.empty())
        end.declared.push_back({DeclaredLength::Unit::Frames, layout_.frames, framesRead, "its header"});
    if (!layout_.exactLength)
        end.unprovable = "its format declares no length";
    else
        end.unprovable = unprovable_;
    return end;
}

std::unique_ptr<AudioSource> SndSource::OpenAt(uint64_t firstFrame) const
{
    if (!anyPosition_ || !file_.IsOpen())
        return nullptr;
    SndFile again(file_.Path());
    if (!again.IsOpen() ||
        sf_seek(again.Handle(), sf_count_t(firstFrame), SEEK_SET) != sf_count_t(firstFrame))
        return nullptr;
    auto piece = std::make_unique<SndSource>(std::move(again));
    // The piece reads what the whole file announced, not what a later open finds.
    piece->layout_ = layout_;
    return piece;
}

namespace {

// Bytes a frame of libsndfile's subtype takes in the file; 0 where it varies.
uint64_t FrameBytes(const SF_INFO& info)
{
    uint64_t sample = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
        sample = 1; break;
    case SF_FORMAT_PCM_16: sample = 2; break;
    case SF_FORMAT_PCM_24: sample = 3; break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: sample = 4; break;
    case SF_FORMAT_DOUBLE: sample = 8; break;
    default: return 0;
    }
    return sample * uint64_t(std::max(info.channels, 0));
}

// A second "fLaC" marker with its STREAMINFO block header: another stream
// appended to the first, which libsndfile stops before. The file's own may
// come after an ID3v2 tag, so markers are counted from the start. Eight bytes
// that audio frames hold by chance too rarely to matter.
bool HoldsSecondFlacStream(int fd)
{
    constexpr size_t Block = 1 << 20;
    static constexpr uint8_t Marker[2][8] = {{'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22},
                                             {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22}};
    std::vector<uint8_t> buffer(Block + 7);
    uint64_t at = 0;
    size_t carried = 0;
    int streams = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data() + carried, Block, off_t(at));
        if (got <= 0)
            return false;
        const size_t filled = carried + size_t(got);
        for (size_t i = 0; i + 8 <= filled; ++i) {
            if (buffer[i] == 'f' && (std::memcmp(&buffer[i], Marker[0], 8) == 0 ||
                                     std::memcmp(&buffer[i], Marker[1], 8) == 0) &&
                ++streams == 2)
                return true;
        }
        // The last seven bytes again with the next block: a marker across
        // the seam, never one counted twice (a whole one needs eight).
        carried = std::min<size_t>(7, filled);
        std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
        at += uint64_t(got);
    }
}

// The packets of samples a MIDI sample dump of info's frames holds, seven
// bits to a byte, 120 bytes to a packet; nothing for another sample size.
std::optional<uint64_t> SdsPacketsFor(const SF_INFO& info)
{
    uint64_t perSample = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: perSample = 2; break;
    case SF_FORMAT_PCM_16: perSample = 3; break;
    case SF_FORMAT_PCM_24: perSample = 4; break;
    default: return std::nullopt;
    }
    const uint64_t perPacket = 120 / perSample;
    const auto frames = uint64_t(std::max<sf_count_t>(info.frames, 0));
    return (frames + perPacket - 1) / perPacket;
}

// What libsndfile's view of a file needs told apart: its Ogg streams and a
// WAV's open size, each found once.
struct Walked {
    OggChain ogg;
    std::optional<uint64_t> openWavBytes;
};

Walked Walk(const SndFile& file)
{
    const int major = file.Info().format & SF_FORMAT_TYPEMASK;
    Walked walked;
    if (major == SF_FORMAT_OGG)
        walked.ogg = WalkOggChain(file.Fd());
    if (major == SF_FORMAT_WAV)
        walked.openWavBytes = OpenSizeWavBytes(file.Fd());
    return walked;
}

// Whether libsndfile would stop before the file's audio ends.
bool HoldsMoreThanRead(const SF_INFO& info, const Walked& walked)
{
    if (walked.ogg.links > 1)
        return true;
    const uint64_t frameBytes = FrameBytes(info);
    return walked.openWavBytes && frameBytes > 0 &&
           *walked.openWavBytes / frameBytes > uint64_t(std::max<sf_count_t>(info.frames, 0));
}

} // namespace

OpenedSource OpenSndSource(const std::string& path, bool checkCut, bool& sndfileRefused)
{
    SndFile file(path);
    sndfileRefused = !file.IsOpen();
    if (sndfileRefused)
        return {nullptr, file.Error()};
    const int major = file.Info().format & SF_FORMAT_TYPEMASK;
    const Walked walked = major == SF_FORMAT_MPEG ? Walked{} : Walk(file);
    if (major == SF_FORMAT_MPEG || HoldsMoreThanRead(file.Info(), walked)) {
        sndfileRefused = true;
        return {nullptr, "libsndfile does not read the whole file"};
    }
    if (!checkCut)
        return {std::make_unique<SndSource>(std::move(file)), {}};
    // libsndfile counts only what a cut file holds: a half-copied recording
    // would encode "completely" and then be deleted.
    SourceEnd end;
    const auto container = FindDeclaredAudio(file.Fd());
    if (container)
        ReportContainer(end, *container);
    if (major == SF_FORMAT_OGG && !walked.ogg.allEnded)
        end.unaccounted = "the file is cut short: a stream of it lacks its last page";
    // libsndfile delivers the samples a MIDI sample dump announces even from
    // a file cut short, and looks at no packet's checksum.
    if (major == SF_FORMAT_SDS) {
        if (const auto announced = SdsPacketsFor(file.Info())) {
            const SdsPackets packets = CheckSdsPackets(file.Fd(), *announced);
            end.declared.push_back({DeclaredLength::Unit::Bytes, *announced * SdsPacketBytes,
                                    packets.whole * SdsPacketBytes, "its header"});
            if (packets.damaged)
                end.damage = "its packet " + std::to_string(packets.whole + 1) + " fails its checksum";
            end.bytesAfterEnd = packets.unaccounted;
        }
    }
    if (major == SF_FORMAT_FLAC && HoldsSecondFlacStream(file.Fd()))
        end.unaccounted = "the file holds a second FLAC stream after the first";
    if (const Completeness verdict = JudgeSourceEnd(end, 0); !verdict.Complete())
        return {nullptr, verdict.failure};
    auto source = std::make_unique<SndSource>(std::move(file));
    // FLAC's STREAMINFO and Ogg's ended streams tell the length; of the other
    // formats only those whose container declares its audio's size do: in the
    // rest the length is the file's, and a cut is a shorter whole.
    if (walked.openWavBytes)
        source->NoDeclaredLength("its header leaves the size of its audio open");
    else if (!container && major != SF_FORMAT_FLAC && major != SF_FORMAT_OGG &&
             major != SF_FORMAT_SDS)
        source->NoDeclaredLength("its format declares no length");
    return {std::move(source), {}};
}
