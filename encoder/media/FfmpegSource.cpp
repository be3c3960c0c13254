#include "FfmpegSource.h"

#include "DecodeAhead.h"

#include "encoder/source/DeclaredAudio.h"
#include "support/RegularFile.h"
#include "platform/wmvcore/FfmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int IoBufferBytes = 64 * 1024;

// The demuxers of files that hold their own audio. Lists, playlists and
// image sequences (concat, hls, dash, image2, ...) name other files, which
// would make a source of something it only points to.
constexpr const char* AudioContainers =
    "mov,matroska,webm,wv,ape,tta,mpc,mpc8,ac3,eac3,dts,dtshd,aac,loas,mp3,ogg,caf,dsf,iff,"
    "avi,asf,flv,mpegts,mpeg,wav,w64,aiff,flac,truehd,mlp,au,amr,tak,shn,rm,nut,ircam,voc";

// Demuxers whose header declares the stream's exact sample count (a length
// FFmpeg takes from the stream, not from the bit rate): a file that decodes to
// less is cut. CAF is not among them: its packet table rounds up to whole
// packets.
constexpr const char* DeclaringDemuxers[] = {"tta", "wv", "ape", "dsf", "iff", "flac", "tak",
                                             "wav", "w64", "aiff", "mov,mp4,m4a,3gp,3g2,mj2"};

// Demuxers of a bare stream of frames: its packets are the file, up to the
// tags players skip, so any other byte left over is audio nobody read (a
// second file appended, a damaged tail).
constexpr const char* BareStreamDemuxers[] = {"tta", "wv", "ape", "flac", "tak", "mp3", "aac",
                                              "ac3", "eac3", "dts", "dtshd", "truehd", "mlp",
                                              "mpc", "mpc8", "shn", "amr", "loas"};

bool Named(const char* name, const auto& names)
{
    for (const char* candidate : names) {
        if (std::strcmp(name, candidate) == 0)
            return true;
    }
    return false;
}

// What FFmpeg logs while a source reads on this thread: its first error is
// damage the source must answer for (a skipped Matroska cluster, a resync in a
// stream), and its messages go to zota.log, escaped and named by the file,
// instead of raw to standard error.
struct LogCapture {
    const std::string* path = nullptr;
    std::string firstError;
    std::vector<std::string> lines;
};
constexpr size_t MostLoggedLines = 8;

// The last error FFmpeg logged on this thread: its words name a failure that
// a bare error code does not ("partial file", "invalid frame size").
thread_local std::string lastLogged;
thread_local LogCapture* capture = nullptr;

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

void KeepErrors(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return;
    if (capture && capture->path && capture->lines.size() < MostLoggedLines)
        capture->lines.push_back(*capture->path + ": FFmpeg: " + Escaped(text));
    if (level > AV_LOG_ERROR)
        return;
    if (capture && capture->firstError.empty())
        capture->firstError = text;
    lastLogged = std::move(text);
}

// Reading under a capture: FFmpeg's messages of that time are the source's.
class CaptureScope {
public:
    explicit CaptureScope(LogCapture& mine) : saved_(capture) { capture = &mine; }
    ~CaptureScope() { capture = saved_; }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    LogCapture* saved_;
};

// FFmpeg writes to stderr by default; its words go into our reasons instead.
void QuietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&KeepErrors); });
}

std::string ErrorWords(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    std::string words = text;
    if (!lastLogged.empty() && lastLogged != words)
        words += " (" + lastLogged + ")";
    return words;
}

// The bytes of the tags (ID3v2, ID3v1, APEv2) at the start of data.
size_t LeadingTagBytes(const uint8_t* data, size_t size)
{
    size_t at = 0;
    for (;;) {
        const uint8_t* p = data + at;
        const size_t left = size - at;
        size_t tag = 0;
        if (left >= 10 && std::memcmp(p, "ID3", 3) == 0 && !((p[6] | p[7] | p[8] | p[9]) & 0x80))
            tag = 10 + (size_t(p[6]) << 21 | size_t(p[7]) << 14 | size_t(p[8]) << 7 | p[9]) +
                  ((p[5] & 0x10) ? 10 : 0);
        else if (left >= 128 && std::memcmp(p, "TAG", 3) == 0)
            tag = 128;
        else if (left >= 32 && std::memcmp(p, "APETAGEX", 8) == 0)
            tag = 32 + (size_t(p[12]) | size_t(p[13]) << 8 | size_t(p[14]) << 16 | size_t(p[15]) << 24);
        if (tag == 0 || tag > left)
            return at;
        at += tag;
    }
}

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    const int fd = *static_cast<const int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        return n == 0 ? AVERROR_EOF : int(n);
    }
}

// A file may name others (a playlist, a concatenation, a reference movie):
// only the file given is ever opened, never what its contents point to.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

int64_t SeekTo(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status{};
        return ::fstat(fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

class FfmpegSource final : public AudioSource {
public:
    explicit FfmpegSource(bool decodeAhead) : decodeAhead_(decodeAhead) {}
    // The decoding thread goes before what it decodes from.
    ~FfmpegSource() override { ahead_.reset(); }

    // Empty reason: ready to read.
    std::string Open(const std::string& path, bool checkCut, bool& recognised);

    int64_t Read(int16_t* into, uint32_t frames) override;
    std::string Error() const override
    {
        const std::lock_guard lock(decoding_);
        return error_;
    }
    std::unique_ptr<AudioSource> OpenAt(uint64_t) const override { return nullptr; }
    bool ReadsFromAnyPosition() const override { return false; }
    SourceEnd End(uint64_t framesRead) const override;
    std::vector<std::string> TakeMessages() override
    {
        const std::lock_guard lock(decoding_);
        return std::exchange(log_.lines, {});
    }

private:
    uint32_t Fill(int16_t* into, uint32_t frames, int64_t& ended);
    bool DecodeMore();
    bool Convert(const AVFrame& frame);
    bool Fail(std::string words);
    std::string JudgeStructure(bool checkCut);

    std::string path_;
    UniqueFd file_;
    int fd_ = -1; // the I/O callbacks' view of file_
    IoContextPtr io_;
    FormatContextPtr format_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    ResamplerPtr resampler_;
    int stream_ = -1;
    int inChannels_ = 0;
    int inFormat_ = -1;
    std::vector<int16_t> pending_;
    size_t pendingAt_ = 0; // samples of pending_ already handed out
    bool draining_ = false;
    bool finished_ = false;
    std::string error_;
    LogCapture log_;
    // What the file declares and how far its packets reached.
    uint64_t declaredFrames_ = 0;
    bool declares_ = false;
    bool containerDeclares_ = false;
    uint64_t packetsEnd_ = 0;
    bool bareStream_ = false;
    bool mpegAudio_ = false;
    std::string unprovable_;
    std::string structureFailure_;
    // Held while a fill decodes: what it writes of the log, the error and the
    // packets' end is read on the reader's thread.
    mutable std::mutex decoding_;
    const bool decodeAhead_;
    std::unique_ptr<DecodeAhead> ahead_;
};

std::string FfmpegSource::Open(const std::string& path, bool checkCut, bool& recognised)
{
    recognised = false;
    QuietLibraries();
    lastLogged.clear();
    path_ = path;
    log_ = LogCapture{&path_, {}, {}};
    const CaptureScope scope(log_);
    std::string error;
    file_ = OpenRegularFile(path, error);
    if (!file_.valid())
        return error;
    if (const auto container = FindDeclaredAudio(file_.get())) {
        // The container declares its audio's size: a cut between two
        // packets shows there, whatever the codec tells.
        containerDeclares_ = container->declared > 0;
        SourceEnd end;
        ReportContainer(end, *container);
        // A known container cut short: its own words are better.
        if (const Completeness verdict = JudgeSourceEnd(end, 0); checkCut && !verdict.Complete()) {
            recognised = true;
            return verdict.failure;
        }
    }
    fd_ = file_.get();
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    if (!buffer)
        return "out of memory";
    io_.reset(avio_alloc_context(buffer, IoBufferBytes, 0, &fd_, &ReadPacket, nullptr, &SeekTo));
    if (!io_) {
        av_free(buffer);
        return "out of memory";
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return "out of memory";
    format->pb = io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &RefuseOtherFiles;
    // The name only lends its extension to the format probe; the file is ours.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", AudioContainers, 0);
    const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return "the format is not recognised: " + ErrorWords(opened);
    format_.reset(format);
    recognised = true;
    if (std::string failure = JudgeStructure(checkCut); !failure.empty())
        return failure;
    if (const int result = avformat_find_stream_info(format, nullptr); result < 0)
        return "the file cannot be read: " + ErrorWords(result);

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream_ < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream_ = int(i);
        else
            stream->discard = AVDISCARD_ALL;
    }
    if (stream_ < 0)
        return "the file has no audio stream";
    AVStream* stream = format->streams[stream_];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return std::string("no decoder for its audio (") +
               avcodec_get_name(stream->codecpar->codec_id) + ")";
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_)
        return "out of memory";
    if (avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0)
        return "out of memory";
    codec_->pkt_timebase = stream->time_base;
    // A damaged frame fails the file instead of being concealed.
    codec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    if (const int result = avcodec_open2(codec_.get(), decoder, nullptr); result < 0)
        return std::string("the ") + decoder->name + " decoder refuses the audio: " +
               ErrorWords(result);
    inChannels_ = codec_->ch_layout.nb_channels;
    if (codec_->sample_rate <= 0 || inChannels_ <= 0)
        return "the audio stream gives no sample rate or channel count";

    layout_.sampleRate = uint32_t(codec_->sample_rate);
    layout_.channels = uint32_t(std::min(inChannels_, 2));
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        layout_.frames = uint64_t(av_rescale_q(stream->duration, stream->time_base,
                                               AVRational{1, codec_->sample_rate}));
    else if (format->duration > 0)
        layout_.frames = uint64_t(av_rescale(format->duration, codec_->sample_rate, AV_TIME_BASE));
    // Containers tell their length in many ways, some only estimated: the
    // decoder's end is the length; End reports what the file declares.
    layout_.exactLength = false;
    const char* demuxer = format->iformat->name;
    bareStream_ = Named(demuxer, BareStreamDemuxers);
    mpegAudio_ = std::strcmp(demuxer, "mp3") == 0;
    if (Named(demuxer, DeclaringDemuxers) &&
        format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && layout_.frames > 0) {
        declares_ = true;
        declaredFrames_ = layout_.frames;
    }
    if (OpenSizeWavBytes(file_.get()))
        unprovable_ = "its header leaves the size of its audio open";
    else if (!declares_ && !containerDeclares_ && unprovable_.empty() &&
             std::strcmp(demuxer, "ogg") != 0 && std::strcmp(demuxer, "matroska,webm") != 0)
        unprovable_ = "its format declares no length";
    // Errors of the open (the probe's guesses) are no damage; the reading's are.
    log_.firstError.clear();
    return {};
}

// What the file's own structure tells before any decoding: MPEG audio's
// frames against its header frame, Ogg's streams all ended, Matroska's segment
// of a known size.
std::string FfmpegSource::JudgeStructure(bool checkCut)
{
    const char* demuxer = format_->iformat->name;
    SourceEnd end;
    if (std::strcmp(demuxer, "mp3") == 0) {
        const MpegFrameCount frames = CountMpegFrames(file_.get());
        if (checkCut && frames.cut)
            return "the file is cut short: its last frame has " + std::to_string(frames.cut->held) +
                   " of its " + std::to_string(frames.cut->declared) + " bytes";
        if (frames.hasHeaderFrame) {
            declares_ = true; // in frames of the stream, judged here
            // Some encoders count the header frame itself among the frames.
            end.declared.push_back({DeclaredLength::Unit::Frames, frames.declared, frames.held + 1,
                                    "its header frame"});
        }
    } else if (std::strcmp(demuxer, "ogg") == 0) {
        if (!WalkOggChain(file_.get()).allEnded)
            end.unaccounted = "the file is cut short: a stream of it lacks its last page";
    } else if (std::strcmp(demuxer, "matroska,webm") == 0) {
        if (!MatroskaSegmentSized(file_.get()))
            unprovable_ = "its segment declares no size";
    }
    if (!checkCut)
        return {};
    return JudgeSourceEnd(end, 0).failure;
}

SourceEnd FfmpegSource::End(uint64_t framesRead) const
{
    const std::lock_guard lock(decoding_);
    SourceEnd end;
    end.damage = log_.firstError;
    if (declaredFrames_ > 0)
        end.declared.push_back({DeclaredLength::Unit::Frames, declaredFrames_, framesRead, "its header"});
    if (bareStream_ && !OnlyTagsFollow(file_.get(), packetsEnd_)) {
        struct stat status {};
        const uint64_t size = ::fstat(file_.get(), &status) == 0 ? uint64_t(status.st_size) : 0;
        end.bytesAfterEnd = size > packetsEnd_ ? size - packetsEnd_ : 0;
    }
    end.unprovable = unprovable_;
    return end;
}

bool FfmpegSource::Fail(std::string words)
{
    error_ = std::move(words);
    return false;
}

// Converts one decoded frame into pending_, mixing more than two channels to stereo.
bool FfmpegSource::Convert(const AVFrame& frame)
{
    if (frame.sample_rate != int(layout_.sampleRate) || frame.ch_layout.nb_channels != inChannels_ ||
        (inFormat_ >= 0 && frame.format != inFormat_))
        return Fail("the audio changes its sample rate, channels or sample format");
    if (!resampler_) {
        AVChannelLayout in{};
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, inChannels_);
        else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0)
            return Fail("out of memory");
        AVChannelLayout out{};
        av_channel_layout_default(&out, int(layout_.channels));
        SwrContext* resampler = nullptr;
        const int result = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, frame.sample_rate,
                                               &in, AVSampleFormat(frame.format), frame.sample_rate,
                                               0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        resampler_.reset(resampler);
        if (result < 0 || swr_init(resampler) < 0)
            return Fail("cannot convert the decoded audio: " + ErrorWords(result));
        inFormat_ = frame.format;
    }
    const int capacity = swr_get_out_samples(resampler_.get(), frame.nb_samples);
    if (capacity < 0)
        return Fail("cannot convert the decoded audio");
    pending_.resize(size_t(capacity) * layout_.channels);
    auto* out = reinterpret_cast<uint8_t*>(pending_.data());
    const int got = swr_convert(resampler_.get(), &out, capacity,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got < 0)
        return Fail("cannot convert the decoded audio: " + ErrorWords(got));
    pending_.resize(size_t(got) * layout_.channels);
    pendingAt_ = 0;
    return true;
}

// Decodes until pending_ holds samples or the stream has ended.
bool FfmpegSource::DecodeMore()
{
    const CaptureScope scope(log_);
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received == 0) {
            const bool corrupt = frame_->flags & AV_FRAME_FLAG_CORRUPT || frame_->decode_error_flags;
            const bool converted = !corrupt && Convert(*frame_);
            av_frame_unref(frame_.get());
            if (corrupt)
                return Fail("the decoder found damaged audio");
            if (!converted)
                return false;
            if (!pending_.empty())
                return true;
            continue;
        }
        if (received == AVERROR_EOF) {
            finished_ = true;
            return true;
        }
        if (received != AVERROR(EAGAIN))
            return Fail("the decoder failed: " + ErrorWords(received));
        if (draining_) {
            finished_ = true;
            return true;
        }
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read == AVERROR_EOF) {
            if (io_->error < 0)
                return Fail("the file cannot be read: " + ErrorWords(io_->error));
            draining_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (read < 0)
            return Fail("the file cannot be read: " + ErrorWords(read));
        if (packet_->stream_index == stream_ && packet_->pos >= 0)
            packetsEnd_ = std::max(packetsEnd_, uint64_t(packet_->pos) + uint64_t(packet_->size));
        // MP3s one after the other (joined chapters, `cat a.mp3 b.mp3`): the
        // demuxer hands the inner file's tag over with its first frame, as
        // players skip it.
        if (packet_->stream_index == stream_ && mpegAudio_) {
            const size_t tag = LeadingTagBytes(packet_->data, size_t(packet_->size));
            packet_->data += tag;
            packet_->size -= int(tag);
            if (packet_->size == 0) {
                av_packet_unref(packet_.get());
                continue;
            }
        }
        if (packet_->stream_index == stream_ && !(packet_->flags & AV_PKT_FLAG_CORRUPT)) {
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return Fail("the decoder failed: " + ErrorWords(sent));
        } else {
            const bool corrupt = packet_->stream_index == stream_;
            av_packet_unref(packet_.get());
            if (corrupt)
                return Fail("the file holds a damaged packet");
        }
    }
}

// Decodes into into until frames frames or the end (ended 0) or a failure
// (ended BadAudio), keeping the frames decoded before it.
uint32_t FfmpegSource::Fill(int16_t* into, uint32_t frames, int64_t& ended)
{
    const std::lock_guard lock(decoding_);
    const size_t channels = layout_.channels;
    uint32_t done = 0;
    while (done < frames) {
        if (pendingAt_ < pending_.size()) {
            const size_t take =
                std::min(size_t(frames - done), (pending_.size() - pendingAt_) / channels);
            std::memcpy(into + size_t(done) * channels, pending_.data() + pendingAt_,
                        take * channels * sizeof(int16_t));
            pendingAt_ += take * channels;
            done += uint32_t(take);
            continue;
        }
        if (finished_) {
            ended = 0;
            break;
        }
        pending_.clear();
        pendingAt_ = 0;
        if (!DecodeMore()) {
            ended = BadAudio;
            break;
        }
    }
    return done;
}

int64_t FfmpegSource::Read(int16_t* into, uint32_t frames)
{
    if (decodeAhead_) {
        if (!ahead_) {
            // What FFmpeg last said on this thread words the decoder's errors
            // as if they came here.
            auto fill = [this, said = lastLogged, first = true](int16_t* block, uint32_t count,
                                                                int64_t& ended) mutable {
                if (std::exchange(first, false))
                    lastLogged = said;
                return Fill(block, count, ended);
            };
            ahead_ = std::make_unique<DecodeAhead>(layout_.channels, std::move(fill));
        }
        return ahead_->Read(into, frames);
    }
    int64_t ended = DecodeAhead::More;
    const uint32_t done = Fill(into, frames, ended);
    return ended < 0 ? ended : int64_t(done);
}

} // namespace

OpenedSource media::OpenFfmpegSource(const std::string& path, bool checkCut, bool decodeAhead,
                                     bool& recognised)
{
    auto source = std::make_unique<FfmpegSource>(decodeAhead);
    std::string reason = source->Open(path, checkCut, recognised);
    if (!reason.empty())
        return {nullptr, std::move(reason)};
    return {std::move(source), {}};
}
