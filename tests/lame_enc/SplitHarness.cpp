/*
 * Makes test signals, encodes them in two ways and measures the results. A synthetic Pcm goes
 * through LAME's stream interface in one run, or through split::EncodeSplit in pieces that each
 * read the shared samples through a reader of their own. Both ways end in a finished MP3 file,
 * header frame included, and Compare decodes the two files and holds them against the source. The
 * Pcm must stay alive and unchanged while an encode runs, because the readers refer to it without
 * copying.
 */
#include "SplitHarness.h"

#include "TestAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>

namespace zota::test {

namespace {

// Serves one piece from its own position in the shared samples. Readers on several threads don't
// disturb each other, since they only read the Pcm and share no position.
class VectorReader : public split::PcmReader {
public:
    VectorReader(const Pcm& pcm, uint64_t first) : pcm_(pcm), position_(first) {}
    uint32_t Read(int16_t* into, uint32_t frames) override
    {
        // The inner minimum keeps the unsigned subtraction from wrapping: with 100 frames and a
        // position of 120 it gives 100 - 100 = 0. At the end of the input Read therefore returns a
        // short count, then 0.
        const auto left = uint64_t(pcm_.Frames()) - std::min<uint64_t>(position_, pcm_.Frames());
        const auto count = uint32_t(std::min<uint64_t>(frames, left));
        std::memcpy(into, pcm_.samples.data() + position_ * pcm_.channels,
                    size_t(count) * pcm_.channels * 2);
        position_ += count;
        return count;
    }

private:
    const Pcm& pcm_;
    uint64_t position_;
};

// Ratio in decibels. The lower bounds keep silence and a perfect match finite: signal 1 with noise
// 0 gives 200 dB, and 0 with 0 gives 0 dB.
double Snr(double signal, double noise)
{
    return 10 * std::log10(std::max(signal, 1e-20) / std::max(noise, 1e-20));
}

} // namespace

// Mixes four slowly drifting tones, a noise floor and short noise bursts into 16-bit samples. All
// random values come from one generator started with seed, so the same arguments give the same
// signal again within a build.
Pcm MusicLike(int rate, int channels, double seconds, uint32_t seed)
{
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    const auto frames = int64_t(seconds * rate);
    pcm.samples.resize(size_t(frames * channels));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double base[] = {110.0, 220.0 * 1.26, 440.0 * 1.5, 880.0 * 1.12};
    double hit = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // Twice a second there is a 70 % chance of a new burst. The random number is drawn on
        // those frames only, so changing this condition shifts all the noise that follows.
        if (i % (rate / 2) == 0 && uniform(random) < 0.7)
            hit = 1.0;
        // The burst fades by the same factor on each frame, whatever the rate: after a tenth of a
        // second e^-3, or about 5 %, is left.
        hit *= std::exp(-30.0 / rate);
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int k = 0; k < 4; ++k) {
                const double f = base[k] * (1 + 0.01 * std::sin(2 * std::numbers::pi * 0.2 * (k + 1) * t));
                // Adding c here and in the tone's phase makes the right channel differ from the
                // left, so joint stereo has a real difference to encode.
                const double env = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.13 * (k + 1) * t + c);
                v += env * 0.12 * (std::sin(2 * std::numbers::pi * f * t + c * 0.3) +
                                   0.3 * std::sin(4 * std::numbers::pi * f * t));
            }
            v += 0.02 * noise(random) + hit * 0.25 * noise(random);
            // The noise has no upper limit, so loud peaks are clipped; otherwise the conversion to
            // 16 bits could wrap around.
            pcm.samples[size_t(i * channels + c)] =
                int16_t(std::clamp(std::lrint(v * 32767.0), -32768L, 32767L));
        }
    }
    return pcm;
}

// Clears the frames before the given one; that frame itself keeps its sound, so the step falls
// exactly on it. The position must lie within the signal.
void SilenceUntil(Pcm& pcm, int64_t frame)
{
    std::fill(pcm.samples.begin(), pcm.samples.begin() + long(frame * pcm.channels), int16_t(0));
}

void ClickAt(Pcm& pcm, int64_t frame)
{
    for (int c = 0; c < pcm.channels; ++c)
        pcm.samples[size_t(frame * pcm.channels + c)] = 32767;
}

BE_LHV1 Settings(int rate, int mode, int kbps, bool vbr, int vbrQuality)
{
    // Fields not set below stay zero, among them the resampling rate, which a caller can fill in
    // afterwards.
    BE_LHV1 c{};
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof(BE_CONFIG);
    c.dwSampleRate = uint32_t(rate);
    c.nMode = mode;
    c.dwBitrate = uint32_t(kbps);
    c.nPreset = LQP_NORMAL_QUALITY;
    // Asked for in CBR as well, because the header frame carries the delay and padding a decoder
    // needs to trim to the source length.
    c.bWriteVBRHeader = 1;
    c.bCopyright = c.bOriginal = 1;
    if (vbr) {
        c.bEnableVBR = 1;
        c.nVBRQuality = vbrQuality;
    }
    return c;
}

bool EncodeSingle(const BE_LHV1& lhv1, const Pcm& pcm, const std::string& path)
{
    BE_CONFIG config{};
    config.dwConfig = BE_CONFIG_LAME;
    config.LHV1 = lhv1;
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM stream = nullptr;
    if (beInitStream(&config, &samples, &bufferSize, &stream) != BE_ERR_SUCCESSFUL)
        return false;
    std::vector<uint8_t> out(bufferSize);
    std::ofstream file(path, std::ios::binary);
    const uint32_t channels = lhv1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    // A channel mismatch skips the encoding, yet the stream is still closed further down.
    bool ok = channels == uint32_t(pcm.channels);
    // The encoder counts samples over all channels, not frames, so at steps through the
    // interleaved data directly. The last chunk may be shorter.
    for (size_t at = 0; ok && at < pcm.samples.size(); at += samples) {
        const auto count = uint32_t(std::min<size_t>(samples, pcm.samples.size() - at));
        uint32_t written = 0;
        ok = beEncodeChunk(stream, count, pcm.samples.data() + at, out.data(), &written) ==
             BE_ERR_SUCCESSFUL;
        file.write(reinterpret_cast<const char*>(out.data()), written);
    }
    uint32_t written = 0;
    // Fetches the frames the encoder still holds. After an earlier error the call is skipped and
    // written stays 0, so the write below adds nothing.
    ok = ok && beDeinitStream(stream, out.data(), &written) == BE_ERR_SUCCESSFUL;
    file.write(reinterpret_cast<const char*>(out.data()), written);
    beCloseStream(stream);
    // The file must be closed first, since beWriteVBRHeader opens it again by its path to fill in
    // the header frame.
    file.close();
    // No header frame at all is LAME's choice when a frame is too small for one.
    const BE_ERR header = beWriteVBRHeader(path.c_str());
    return ok && file && (header == BE_ERR_SUCCESSFUL || header == BE_ERR_INVALID_HANDLE);
}

SplitRun EncodeSplitFile(const BE_LHV1& config, const Pcm& pcm, const std::string& path,
                         unsigned threads, double minPieceSeconds, double maxPieceSeconds,
                         unsigned startThreads, std::function<unsigned(unsigned)> moreThreads)
{
    std::vector<uint8_t> bytes;
    split::SplitRequest request;
    request.config = config;
    request.totalFrames = uint64_t(pcm.Frames());
    request.threads = threads;
    request.minPieceSeconds = minPieceSeconds;
    request.maxPieceSeconds = maxPieceSeconds;
    request.startThreads = startThreads;
    request.moreThreads = std::move(moreThreads);
    SplitRun run;
    std::mutex opened;
    // Worker threads may open pieces at the same time, so the list is locked while one is added.
    // The callbacks refer to locals of this function and are good only while EncodeSplit runs.
    request.open = [&pcm, &run, &opened](const split::PieceInput& piece) {
        {
            const std::lock_guard lock(opened);
            run.pieces.push_back(piece);
        }
        return std::make_unique<VectorReader>(pcm, piece.firstFrame);
    };
    // Appends without a lock, so it depends on the calls coming one at a time and in stream order.
    request.write = [&bytes](const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
    };
    run.result = split::EncodeSplit(request);
    // Pieces are listed in the order they were opened, which depends on the threads; sorting gives
    // the tests input order.
    std::sort(run.pieces.begin(), run.pieces.end(),
              [](const auto& a, const auto& b) { return a.ownFrom < b.ownFrom; });
    if (run.result.outcome != split::SplitOutcome::Complete)
        return run;
    // The final header frame is known only after all pieces are encoded. It replaces the first
    // bytes of the stream, so the length stays the same.
    const std::vector<uint8_t>& tag = run.result.tagFrame;
    if (!tag.empty() && tag.size() <= bytes.size())
        std::copy(tag.begin(), tag.end(), bytes.begin());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    // Closing before the check lets a failed flush count as a failed write.
    file.close();
    run.written = bool(file);
    return run;
}

// Measures both decodes against the source, and against each other for the peaks. On failure error
// is set and the function returns before ok is, so callers check ok first.
Fidelity Compare(const Pcm& source, const std::string& single, const std::string& splitPath,
                 const std::vector<int64_t>& joinSamples)
{
    Fidelity f;
    const DecodedAudio a = DecodeAudio(single);
    const DecodedAudio b = DecodeAudio(splitPath);
    if (!a.ok || !b.ok) {
        f.error = a.ok ? b.error : a.error;
        return f;
    }
    f.singleFrames = a.frames;
    f.splitFrames = b.frames;
    if (a.channels != source.channels || b.channels != source.channels ||
        a.sampleRate != source.rate || b.sampleRate != source.rate) {
        f.error = "rate or channels differ from the source";
        return f;
    }
    // Stops at the shortest of the three. A difference in length is no error here; callers compare
    // the frame counts themselves.
    const int64_t frames = std::min({a.frames, b.frames, source.Frames()});
    const int channels = source.channels;
    // Windows last 1/20 second and the zone around a join reaches 1/100 second to either side:
    // 2205 and 441 frames at 44100 Hz.
    const int64_t window = source.rate / 20;
    double signalAll = 0, noiseA = 0, noiseB = 0;
    f.worstWindowDb = 1e9;
    const int64_t near = source.rate / 100;
    for (int64_t start = 0; start < frames; start += window) {
        const int64_t end = std::min(frames, start + window);
        double s = 0, na = 0, nb = 0;
        for (int64_t i = start * channels; i < end * channels; ++i) {
            // Brings the 16-bit source to the scale of the decoded samples: -16384 becomes -0.5.
            const double x = source.samples[size_t(i)] / 32768.0;
            const double da = a.samples[size_t(i)] - x;
            const double db = b.samples[size_t(i)] - x;
            s += x * x;
            na += da * da;
            nb += db * db;
            // The peaks compare the two decodes with each other, so coding loss common to both
            // does not count.
            const double step = std::fabs(double(a.samples[size_t(i)]) - b.samples[size_t(i)]);
            const int64_t at = i / channels;
            const bool nearJoin = std::any_of(joinSamples.begin(), joinSamples.end(),
                                              [&](int64_t j) { return std::llabs(at - j) <= near; });
            (nearJoin ? f.joinPeak : f.elsewherePeak) =
                std::max(nearJoin ? f.joinPeak : f.elsewherePeak, step);
        }
        signalAll += s;
        noiseA += na;
        noiseB += nb;
        // Windows of near silence have no meaningful ratio.
        if (s / double((end - start) * channels) > 1e-6)
            f.worstWindowDb = std::min(f.worstWindowDb, Snr(s, nb) - Snr(s, na));
    }
    // The signal is the same in both terms, so the difference comes down to the ratio of the two
    // noises: 2 % more noise in the split stream gives about -0.09 dB.
    f.overallDb = Snr(signalAll, noiseB) - Snr(signalAll, noiseA);
    f.ok = true;
    return f;
}

} // namespace zota::test
