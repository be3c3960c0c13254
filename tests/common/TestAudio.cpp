/*
 * Writes audio files for tests, decodes files back to samples and measures the result. The writers
 * go through libsndfile, except for the silent WAV, whose header is built by hand. DecodeAudio
 * uses FFmpeg to turn a file's best audio stream into interleaved floats, and Channel takes one
 * channel out of them. DominantFrequency and AudibleSeconds treat their input as a single channel,
 * so decoded stereo has to pass through Channel first. The writers report failure as false,
 * DecodeAudio as an error text.
 */
#include "TestAudio.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>

namespace zota::test {
namespace {

// These deleters let unique_ptr own the C handles, so that every early return releases them.
// FFmpeg's functions want the address of the pointer and set it to null; here that is only the
// parameter's own copy.
struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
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

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// In-place radix-2 transform. The size must be a power of two, which DominantFrequency sees to;
// the result is not scaled.
void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the values in bit-reversed order. j counts up from the top bit: with n = 8, i = 1, 2, 3
    // give j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 values into one of len, with w stepping
    // through the roots of unity.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / double(len);
        const std::complex<double> wlen(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const auto u = a[i + j];
                const auto v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

} // namespace

// frames counts per channel, and all channels carry the same sine at half of full scale. Zero
// frames still make a file.
bool WriteToneFrames(const std::string& path, int sfFormat, int rate, int channels,
                     int64_t frames, double frequencyHz)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sfFormat;
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        return false;
    // Full-scale float input must not clip in integer formats.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Writing in blocks keeps memory use the same however long the tone is.
    constexpr int64_t block = 4096;
    std::vector<double> buffer(size_t(block * channels));
    for (int64_t start = 0; start < frames; start += block) {
        const int64_t count = std::min(block, frames - start);
        for (int64_t i = 0; i < count; ++i) {
            // Time is taken from the start of the file, not of the block, so the phase runs on
            // smoothly across blocks.
            const double t = double(start + i) / rate;
            const double v = 0.5 * std::sin(2 * std::numbers::pi * frequencyHz * t);
            for (int c = 0; c < channels; ++c)
                buffer[size_t(i * channels + c)] = v;
        }
        if (sf_writef_double(file.get(), buffer.data(), count) != count)
            return false;
    }
    // Closed by hand to see whether the final writes succeeded; release() keeps the deleter from
    // closing the file a second time.
    return sf_close(file.release()) == 0;
}

// Rounds to the nearest frame, so a product that lands just below a whole number does not lose
// one.
bool WriteTone(const std::string& path, int sfFormat, int rate, int channels, double seconds,
               double frequencyHz)
{
    return WriteToneFrames(path, sfFormat, rate, channels, int64_t(std::llround(seconds * rate)),
                           frequencyHz);
}

// Noise under a three-note chord, plus a high tone that differs by channel (1760 and 1960 Hz in
// stereo), so the channels are not alike. The peak stays within 0.15 + 4 * 0.12 = 0.63, clear of
// clipping.
bool WriteMusic(const std::string& path, int rate, int channels, double seconds)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        return false;
    // The fixed seed makes each run write the same samples.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto frames = sf_count_t(seconds * rate);
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0.15 * noise(random);
            for (const double hz : {220.0, 277.2, 329.6, 1760.0 + 200 * c})
                v += 0.12 * std::sin(2 * std::numbers::pi * hz * t);
            samples[size_t(i * channels + c)] = float(v);
        }
    }
    if (sf_writef_float(file.get(), samples.data(), frames) != frames)
        return false;
    return sf_close(file.release()) == 0;
}

// Writes only the 44-byte header and lets the file system supply the samples: growing a file fills
// it with zeros, which is silence in 16-bit PCM. Long files thus cost hardly any time.
bool WriteSilentWav(const std::string& path, uint32_t seconds)
{
    constexpr uint32_t Rate = 44100, Channels = 2, FrameBytes = Channels * 2;
    const uint64_t dataBytes = uint64_t(Rate) * FrameBytes * seconds;
    // RIFF sizes are 32 bits wide. At 176400 bytes a second, 24347 seconds still fit and 24348 are
    // refused.
    if (36 + dataBytes > UINT32_MAX)
        return false;
    std::string header;
    // Appends the lowest byte first: 44100 in four bytes becomes 44 AC 00 00.
    const auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.push_back(char(v >> (8 * i)));
    };
    header += "RIFF";
    // The RIFF size leaves out the first eight bytes of the file, so 36 of the header's 44 count.
    le(uint32_t(36 + dataBytes), 4);
    header += "WAVEfmt ";
    le(16, 4);
    le(1, 2); // PCM
    le(Channels, 2);
    le(Rate, 4);
    le(Rate * FrameBytes, 4);
    le(FrameBytes, 2);
    le(16, 2);
    header += "data";
    le(uint32_t(dataBytes), 4);
    {
        // The block closes the stream, so the header is in the file before it is resized.
        std::ofstream wav(path, std::ios::binary | std::ios::trunc);
        if (!wav.write(header.data(), std::streamsize(header.size())))
            return false;
    }
    std::error_code error;
    std::filesystem::resize_file(path, header.size() + dataBytes, error);
    return !error;
}

// Takes every channels-th sample: channel 1 of stereo is samples 1, 3, 5 and so on. A channel
// number that is too high gives an empty result.
std::vector<float> DecodedAudio::Channel(int channel) const
{
    std::vector<float> out;
    if (channels <= 0 || channel >= channels)
        return out;
    out.reserve(size_t(frames));
    for (int64_t i = 0; i < frames; ++i)
        out.push_back(samples[size_t(i * channels + channel)]);
    return out;
}

// ok is set only once the whole stream is decoded. After a decoding error the samples up to that
// point stay in the result, so callers must look at ok first.
DecodedAudio DecodeAudio(const std::string& path)
{
    DecodedAudio result;
    AVFormatContext* rawFormat = nullptr;
    int rc = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        result.error = "open: " + AvError(rc);
        return result;
    }
    // Ownership starts only here because avformat_open_input frees the context itself when it
    // fails.
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        result.error = "stream info: " + AvError(rc);
        return result;
    }
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        result.error = "no audio stream";
        return result;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar);
    if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        result.error = "codec: " + AvError(rc);
        return result;
    }
    result.codec = codec->name;
    if (format->duration != AV_NOPTS_VALUE)
        result.containerSeconds = double(format->duration) / AV_TIME_BASE;
    // The start is counted in the stream's own time base, unlike the duration above: 1105 ticks of
    // 1/44100 are about 0.025 s.
    if (const AVStream* stream = format->streams[streamIndex]; stream->start_time != AV_NOPTS_VALUE)
        result.startSeconds = double(stream->start_time) * av_q2d(stream->time_base);
    // True when FFmpeg had to work out the duration from the bit rate, which makes
    // containerSeconds an estimate.
    result.lengthFromBitrate = format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    result.sampleRate = decoder->sample_rate;
    result.channels = decoder->ch_layout.nb_channels;

    SwrContext* rawSwr = nullptr;
    // Layout and rate are the same on both sides, so only the sample format changes, to
    // interleaved float. No rate conversion means no samples are held back, and the converter
    // needs no flush at the end.
    rc = swr_alloc_set_opts2(&rawSwr, &decoder->ch_layout, AV_SAMPLE_FMT_FLT, decoder->sample_rate,
                             &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0,
                             nullptr);
    std::unique_ptr<SwrContext, SwrFreer> swr(rawSwr);
    if (rc < 0 || swr_init(swr.get()) < 0) {
        result.error = "resampler: " + AvError(rc);
        return result;
    }

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // Takes out all frames the decoder has ready. EAGAIN (it wants more input) and EOF (it is
    // flushed) are the normal ends; other codes are errors.
    const auto drain = [&]() -> bool {
        while ((rc = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            const size_t before = result.samples.size();
            result.samples.resize(before + size_t(frame->nb_samples) * size_t(result.channels));
            // Taken after the resize, which may have moved the samples.
            auto* out = reinterpret_cast<uint8_t*>(result.samples.data() + before);
            const int got = swr_convert(swr.get(), &out, frame->nb_samples,
                                        const_cast<const uint8_t**>(frame->extended_data),
                                        frame->nb_samples);
            if (got < 0)
                return false;
            result.samples.resize(before + size_t(got) * size_t(result.channels));
            av_frame_unref(frame.get());
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Packets of other streams, such as a film's pictures, are dropped.
        if (packet->stream_index == streamIndex) {
            avcodec_send_packet(decoder.get(), packet.get());
            if (!drain()) {
                result.error = "decode: " + AvError(rc);
                return result;
            }
        }
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input is over, so it hands out the frames it still
    // holds. Without this the end of the sound could be missing.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain()) {
        result.error = "decode: " + AvError(rc);
        return result;
    }
    result.frames = result.channels ? int64_t(result.samples.size()) / result.channels : 0;
    result.ok = true;
    return result;
}

double DominantFrequency(const std::vector<float>& samples, int rate)
{
    if (samples.size() < 64 || rate <= 0)
        return 0.0;
    // The largest power of two that fits, up to 65536. For 100000 samples that is 65536, starting
    // at 17232: the middle of the sound, away from fades and padding at its ends.
    size_t n = 1;
    while (n * 2 <= samples.size() && n < 65536)
        n *= 2;
    const size_t start = (samples.size() - n) / 2;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        // A Hann window, which keeps a tone between two bins from smearing over the whole
        // spectrum.
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        a[i] = samples[start + i] * window;
    }
    Fft(a);
    // Bin 0 is the constant offset and no tone; the bins from n / 2 on mirror the lower ones for
    // real input.
    size_t peak = 1;
    for (size_t k = 2; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[peak]))
            peak = k;
    double offset = 0.0;
    if (peak + 1 < n / 2) {
        // A parabola through the peak and its neighbours places the top between bins: magnitudes
        // 2, 4, 3 give 0.5 * (2 - 3) / (2 - 8 + 3) = 0.17 of a bin. At 44100 Hz and the full 65536
        // samples, one bin is 0.67 Hz.
        const double l = std::abs(a[peak - 1]), c = std::abs(a[peak]), r = std::abs(a[peak + 1]);
        const double denom = l - 2 * c + r;
        if (denom != 0.0)
            offset = 0.5 * (l - r) / denom;
    }
    return (double(peak) + offset) * rate / double(n);
}

// A sine of amplitude 0.5 over whole periods gives about 0.354.
double Rms(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (const float s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// Measures from the first sample at or above the threshold to the last one, in either polarity.
// Silence between them counts too.
double AudibleSeconds(const std::vector<float>& samples, int rate, float threshold)
{
    const auto loud = [threshold](float s) { return std::fabs(s) >= threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end() || rate <= 0)
        return 0.0;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    // base() of the reverse iterator points just past the last loud sample, so a single loud
    // sample counts as one.
    return double(std::distance(first, last.base())) / rate;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string FileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Looks through subfolders as well and counts folders and files alike. The iterator throws when
// the folder cannot be opened.
int LeftoverTemporaries(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.path().filename().string().find(".zota-") != std::string::npos;
    return count;
}

bool SetSndStrings(const std::string& path, const std::map<int, std::string>& strings)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_RDWR, &info);
    if (!file)
        return false;
    bool set = true;
    // The call stands before "&& set", so the remaining strings are still written after one has
    // failed.
    for (const auto& [kind, text] : strings)
        set = sf_set_string(file, kind, text.c_str()) == 0 && set;
    // Closing comes first in the expression for the same reason: the handle is released even when
    // a string was refused.
    return sf_close(file) == 0 && set;
}

} // namespace zota::test
