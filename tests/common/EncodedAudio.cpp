// Test fixtures: a tone encoded by FFmpeg's own encoders into many containers.
#include "EncodedAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace zota::test {
namespace {

// Frees a muxer context on every way out, early failures included. avformat_free_context does not
// close the file, so that comes first; after a successful avio_closep the pointer is null and the
// file is not closed twice.
struct OutputCloser {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
// FFmpeg's free functions take the address of a pointer and set it to null. Here that is the
// parameter, a local copy, which is enough because unique_ptr forgets its own.
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

EncodeOutcome Fail(std::string why)
{
    return {false, std::move(why)};
}

// Sends frame (nullptr flushes) and hands every packet the encoder gives to the muxer.
int EncodeAndWrite(AVCodecContext* codec, AVFrame* frame, AVFormatContext* format,
                   AVStream* stream, AVPacket* packet)
{
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0)
        return rc;
    // One frame may yield no packet or several, as encoders hold samples back. Emptying the
    // encoder each time also leaves it ready to accept the next frame.
    while ((rc = avcodec_receive_packet(codec, packet)) >= 0) {
        // The muxer may have replaced the stream's time base when it wrote the header. With a
        // codec base of 1/48000 and a stream base of 1/1000, a timestamp of 48000 becomes 1000.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the loop can fill
        // the same one again.
        if ((rc = av_interleaved_write_frame(format, packet)) < 0)
            return rc;
    }
    // EAGAIN means the encoder wants more input and EOF that a flush is complete; both are the
    // normal end of the loop.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : rc;
}

// Containers such as MP4 store the codec's setup data once in their header instead of in the
// packets. The encoder has to know this before it is opened, so both open functions ask here
// first.
bool MuxerWantsGlobalHeader(const AVFormatContext* format)
{
    return (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

// An open encoder for the tone; experimental encoders (DTS, native Opus) are allowed.
CodecPtr OpenAudioEncoder(const EncodedKind& kind, const AVFormatContext* format,
                          std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(kind.codec.c_str());
    if (!codec) {
        error = "no encoder " + kind.codec;
        return nullptr;
    }
    CodecPtr context(avcodec_alloc_context3(codec));
    context->sample_rate = kind.rate;
    av_channel_layout_default(&context->ch_layout, kind.channels);
    if (!kind.sampleFormat.empty())
        context->sample_fmt = av_get_sample_fmt(kind.sampleFormat.c_str());
    else
        context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // av_get_sample_fmt answers an unknown name with this value, so a misspelt format in a fixture
    // ends here with its name in the error.
    if (context->sample_fmt == AV_SAMPLE_FMT_NONE) {
        error = "unknown sample format " + kind.sampleFormat;
        return nullptr;
    }
    // One tick is one sample, which lets WriteTone use the sample index as the timestamp.
    context->time_base = {1, kind.rate};
    context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (codec->id == AV_CODEC_ID_ALAC || codec->id == AV_CODEC_ID_WAVPACK
        || codec->id == AV_CODEC_ID_FLAC || codec->id == AV_CODEC_ID_TTA) {
        // Lossless codecs choose their own size; a modest one keeps fixtures small.
    } else if (context->bit_rate == 0) {
        // Reached just when the encoder's defaults leave the bit rate at zero.
        context->bit_rate = 128000;
    }
    if (MuxerWantsGlobalHeader(format))
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(context.get(), codec, nullptr); rc < 0) {
        error = "open " + kind.codec + ": " + AvError(rc);
        return nullptr;
    }
    return context;
}

// Opens an encoder for tiny pictures. Both sides are even because 4:2:0 halves them for colour,
// 64x48 to 32x24, and the time base of a tenth of a second is what WritePictures counts in.
CodecPtr OpenVideoEncoder(const AVFormatContext* format, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
        error = "no MPEG-4 video encoder";
        return nullptr;
    }
    CodecPtr context(avcodec_alloc_context3(codec));
    context->width = 64;
    context->height = 48;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 10};
    context->framerate = {10, 1};
    context->gop_size = 10;
    if (MuxerWantsGlobalHeader(format))
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(context.get(), codec, nullptr); rc < 0) {
        error = "open mpeg4: " + AvError(rc);
        return nullptr;
    }
    return context;
}

// The track owns its encoder, but the stream belongs to the format context and is gone once that
// is freed.
struct Track {
    CodecPtr codec;
    AVStream* stream = nullptr;
};

// Needs track.codec to be open already, since the parameters copied here include setup data the
// encoder produces on opening. The time base is a wish that the muxer may change.
bool AddTrack(AVFormatContext* format, Track& track, std::string& error)
{
    track.stream = avformat_new_stream(format, nullptr);
    if (!track.stream) {
        error = "no stream";
        return false;
    }
    track.stream->time_base = track.codec->time_base;
    if (const int rc = avcodec_parameters_from_context(track.stream->codecpar, track.codec.get());
        rc < 0) {
        error = "stream parameters: " + AvError(rc);
        return false;
    }
    return true;
}

// Builds the tone as interleaved floats one frame at a time, converts each frame to the encoder's
// sample format and encodes it. The header must have been written before, as packets go straight
// to the muxer. Returns 0 or a negative FFmpeg error.
int WriteTone(const EncodedKind& kind, Track& track, AVFormatContext* format, double seconds,
              double toneHz)
{
    AVCodecContext* codec = track.codec.get();
    SwrContext* rawSwr = nullptr;
    // Layout and rate are the same on both sides, so just the sample format changes and each call
    // gives as many samples as it takes.
    int rc = swr_alloc_set_opts2(&rawSwr, &codec->ch_layout, codec->sample_fmt, codec->sample_rate,
                                 &codec->ch_layout, AV_SAMPLE_FMT_FLT, codec->sample_rate, 0,
                                 nullptr);
    std::unique_ptr<SwrContext, SwrFreer> swr(rawSwr);
    if (rc < 0 || (rc = swr_init(swr.get())) < 0)
        return rc;

    // Encoders that take any frame length, such as PCM, report 0 here.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    const int channels = codec->ch_layout.nb_channels;
    const int64_t total = std::llround(seconds * codec->sample_rate);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    std::vector<float> tone(size_t(frameSize) * size_t(channels));
    for (int64_t start = 0; start < total; start += frameSize) {
        // The last frame may be short: 3 s at 48000 Hz are 144000 samples, which in frames of 1024
        // make 140 full ones and a last one of 640.
        const int count = int(std::min<int64_t>(frameSize, total - start));
        for (int i = 0; i < count; ++i) {
            // Time runs from the start of the tone, not of the frame, so the sine goes on without
            // a jump at frame borders, which would add other frequencies.
            const double t = double(start + i) / codec->sample_rate;
            const float v = float(0.5 * std::sin(2 * std::numbers::pi * toneHz * t));
            // A negative toneChannel puts the tone on all channels; otherwise the others get
            // silence. Channel 2 of FFmpeg's default six-channel layout is the centre.
            for (int c = 0; c < channels; ++c)
                tone[size_t(i) * size_t(channels) + size_t(c)] =
                    kind.toneChannel < 0 || kind.toneChannel == c ? v : 0.0f;
        }
        // The encoder may still hold a reference to the previous buffer, so each round lets go of
        // it and gets a new one. Unreferencing also resets the fields, which is why they are all
        // set again.
        av_frame_unref(frame.get());
        frame->nb_samples = count;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        if ((rc = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout)) < 0
            || (rc = av_frame_get_buffer(frame.get(), 0)) < 0)
            return rc;
        const auto* in = reinterpret_cast<const uint8_t*>(tone.data());
        if ((rc = swr_convert(swr.get(), frame->extended_data, count, &in, count)) < 0)
            return rc;
        frame->pts = start;
        if ((rc = EncodeAndWrite(codec, frame.get(), format, track.stream, packet.get())) < 0)
            return rc;
    }
    // Without this flush the samples still held in the encoder would be missing from the end of
    // the file.
    return EncodeAndWrite(codec, nullptr, format, track.stream, packet.get());
}

// Writes plain grey pictures, ten a second, so that the file has a real video stream beside the
// tone or without one.
int WritePictures(Track& track, AVFormatContext* format, double seconds)
{
    AVCodecContext* codec = track.codec.get();
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    int rc = av_frame_get_buffer(frame.get(), 0);
    if (rc < 0)
        return rc;
    // At least one picture, even for a length that rounds to none: 0.04 s gives 0.4, which rounds
    // to 0.
    const int64_t pictures = std::max<int64_t>(1, std::llround(seconds * 10));
    for (int64_t n = 0; n < pictures; ++n) {
        // The same frame is used for all pictures. If the encoder still refers to its buffer, this
        // call moves the frame to a copy, so the drawing below does not alter a picture that is
        // waiting to be encoded.
        if ((rc = av_frame_make_writable(frame.get())) < 0)
            return rc;
        // Plane 0 is brightness at full size, the other two are colour at half size, where 128
        // means no colour. Brightness grows by 20 a picture and wraps: picture 13 gets 260 % 256 =
        // 4. Rows are filled one by one because linesize may be larger than the width.
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? codec->height : codec->height / 2;
            for (int y = 0; y < rows; ++y)
                std::fill_n(frame->data[plane] + y * frame->linesize[plane],
                            plane == 0 ? codec->width : codec->width / 2,
                            uint8_t(plane == 0 ? (n * 20) % 256 : 128));
        }
        frame->pts = n;
        if ((rc = EncodeAndWrite(codec, frame.get(), format, track.stream, packet.get())) < 0)
            return rc;
    }
    return EncodeAndWrite(codec, nullptr, format, track.stream, packet.get());
}

// Runs on the finished file, after FFmpeg has closed it. Just the cover item is set, so the tags
// the muxer wrote stay.
bool AddCover(const std::string& path, const std::string& cover, std::string& error)
{
    TagLib::MP4::File file(path.c_str());
    if (!file.isValid() || !file.tag()) {
        error = "TagLib cannot open the MP4 for its cover";
        return false;
    }
    // Data that does not begin with the PNG signature is labelled JPEG, whatever it is.
    const bool png = cover.rfind("\x89PNG", 0) == 0;
    TagLib::MP4::CoverArtList art;
    art.append(TagLib::MP4::CoverArt(png ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG,
                                     TagLib::ByteVector(cover.data(), unsigned(cover.size()))));
    file.tag()->setItem("covr", TagLib::MP4::Item(art));
    if (!file.save()) {
        error = "TagLib cannot save the cover";
        return false;
    }
    return true;
}

} // namespace

// Makes the whole file in the order the muxer needs: streams and metadata first, then the header,
// packets, trailer and close, and the cover last. A failure at any step returns its reason while
// the owning pointers free what was opened; a partly written file may remain at path.
EncodeOutcome WriteEncodedAudio(const std::string& path, const EncodedKind& kind, double seconds,
                                double toneHz, const std::map<std::string, std::string>& metadata,
                                const std::string& cover)
{
    AVFormatContext* rawFormat = nullptr;
    int rc = avformat_alloc_output_context2(&rawFormat, nullptr, kind.muxer.c_str(), path.c_str());
    if (rc < 0 || !rawFormat)
        return Fail("muxer " + kind.muxer + ": " + AvError(rc));
    OutputPtr format(rawFormat);
    std::string error;

    Track audio;
    // An empty codec name means no audio stream, and with video set that makes a silent film.
    if (!kind.codec.empty()) {
        if (!(audio.codec = OpenAudioEncoder(kind, format.get(), error)) || !AddTrack(format.get(), audio, error))
            return Fail(error);
    }
    Track video;
    if (kind.video) {
        if (!(video.codec = OpenVideoEncoder(format.get(), error)) || !AddTrack(format.get(), video, error))
            return Fail(error);
    }
    for (const auto& [key, value] : metadata) {
        av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);
        // Ogg keeps its comments per stream.
        if (audio.stream && kind.muxer.find("og") != std::string::npos)
            av_dict_set(&audio.stream->metadata, key.c_str(), value.c_str(), 0);
    }

    if ((rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return Fail("create " + path + ": " + AvError(rc));
    if ((rc = avformat_write_header(format.get(), nullptr)) < 0)
        return Fail("header: " + AvError(rc));
    if (audio.codec && (rc = WriteTone(kind, audio, format.get(), seconds, toneHz)) < 0)
        return Fail("audio: " + AvError(rc));
    // The audio is already written in full here; the muxer's interleaving queue puts the packets
    // of both streams in order of time.
    if (video.codec && (rc = WritePictures(video, format.get(), seconds)) < 0)
        return Fail("pictures: " + AvError(rc));
    // Some containers are unreadable without this step: MP4, for one, writes its index here, so
    // the file must still be open.
    if ((rc = av_write_trailer(format.get())) < 0)
        return Fail("trailer: " + AvError(rc));
    // Closed by hand, although the deleter could do it, because the deleter has no way to report a
    // failed last write.
    if ((rc = avio_closep(&format->pb)) < 0)
        return Fail("close: " + AvError(rc));
    format.reset();

    if (!cover.empty() && !AddCover(path, cover, error))
        return Fail(error);
    return {true, {}};
}

// The list is built on the first call and lives until the program ends, so references to its
// entries stay valid. Names must differ, since the lookup takes the first match and tests name
// their files after them; extensions may repeat. An empty decoder marks the film without sound,
// which tests expect to be refused.
const std::vector<EncodedFixture>& StandardEncodedFixtures()
{
    static const std::vector<EncodedFixture> fixtures = {
        {"AacM4a", "m4a", {.muxer = "ipod", .codec = "aac"}, "aac"},
        {"AlacM4a", "m4a", {.muxer = "ipod", .codec = "alac", .sampleFormat = "s16p"}, "alac"},
        {"WavPack", "wv", {.muxer = "wv", .codec = "wavpack", .sampleFormat = "s16p"}, "wavpack"},
        {"Tta", "tta", {.muxer = "tta", .codec = "tta", .sampleFormat = "s16"}, "tta"},
        {"OpusWebm", "webm", {.muxer = "webm", .codec = "libopus", .rate = 48000}, "opus"},
        {"VorbisWebm", "webm", {.muxer = "webm", .codec = "libvorbis"}, "vorbis"},
        {"FlacMka", "mka", {.muxer = "matroska", .codec = "flac", .sampleFormat = "s16"}, "flac"},
        {"PcmMka", "mka", {.muxer = "matroska", .codec = "pcm_s16le"}, "pcm_s16le"},
        {"Ac3", "ac3", {.muxer = "ac3", .codec = "ac3", .rate = 48000}, "ac3"},
        {"Eac3", "eac3", {.muxer = "eac3", .codec = "eac3", .rate = 48000}, "eac3"},
        {"Mp2", "mp2", {.muxer = "mp2", .codec = "mp2"}, "mp2"},
        {"AdtsAac", "aac", {.muxer = "adts", .codec = "aac"}, "aac"},
        {"OggFlac", "oga", {.muxer = "oga", .codec = "flac", .sampleFormat = "s16"}, "flac"},
        {"AlacCaf", "caf", {.muxer = "caf", .codec = "alac", .sampleFormat = "s16p"}, "alac"},
        {"Dts", "dts", {.muxer = "dts", .codec = "dca", .rate = 48000}, "dts"},
        {"Mp4Film", "mp4", {.muxer = "mp4", .codec = "aac", .video = true}, "aac"},
        {"Mp4FilmSilent", "mp4", {.muxer = "mp4", .video = true}, {}},
        {"Ac3Centre", "ac3",
         {.muxer = "ac3", .codec = "ac3", .channels = 6, .rate = 48000, .toneChannel = 2}, "ac3"},
    };
    return fixtures;
}

// An unknown name throws instead of returning a default, so a typing error in a test cannot pass
// as some other fixture.
const EncodedFixture& EncodedFixtureNamed(const std::string& name)
{
    for (const EncodedFixture& fixture : StandardEncodedFixtures())
        if (fixture.name == name)
            return fixture;
    throw std::out_of_range("no encoded fixture " + name);
}

// Encodes one grey 8x8 picture in memory. Any failure gives an empty string, which
// WriteEncodedAudio takes as no cover wanted, so it shows up later as a missing picture and not as
// an error here.
std::string TinyJpeg()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return {};
    CodecPtr context(avcodec_alloc_context3(codec));
    context->width = 8;
    context->height = 8;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = {1, 1};
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};
    FramePtr frame(av_frame_alloc());
    frame->format = context->pix_fmt;
    frame->width = 8;
    frame->height = 8;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane == 0 ? 8 : 4); ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], plane == 0 ? 8 : 4,
                        uint8_t(plane == 0 ? 96 : 128));
    frame->pts = 0;
    PacketPtr packet(av_packet_alloc());
    // Each MJPEG picture stands alone, so one frame gives its packet at once and no flush is
    // needed.
    if (avcodec_send_frame(context.get(), frame.get()) < 0
        || avcodec_receive_packet(context.get(), packet.get()) < 0)
        return {};
    // The bytes are copied into the string before the packet that owns them is freed.
    return {reinterpret_cast<const char*>(packet->data), size_t(packet->size)};
}

} // namespace zota::test
