// zota-cli --replaygain: track and album gain against libebur128 on the
// source itself and against loudgain, in the tags and the LAME header frame.
#include "CliFixture.h"
#include "GainFrames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/replaygain.h>
}
#include <ebur128.h>
#include <sndfile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Synthesizes tones of known level, converts them with zota-cli, and compares the gain and peak it
// wrote with independent measurements of the sources. WriteSource makes the input, Reference
// measures it with libebur128, and Loudgain gives a second opinion where that program is
// installed. GainFrames and HeaderGainDb read the results back from the MP3's two places, the
// ID3v2 TXXX frames and the LAME header. Values that are absent turn into NAN or an empty
// optional, and a NAN fails every EXPECT_NEAR, so a missing figure cannot pass as a match.
struct Level {
    double left;  // dBFS of a 997 Hz sine; NAN for silence
    double right; // ignored for mono
};

// A 16-bit WAV whose level moves every 0.37 s around level, so that measuring
// on a wrong block grid shows.
bool WriteSource(const std::string& path, int rate, int channels, double seconds, Level level,
                 int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = int64_t(seconds * rate);
    std::vector<short> pcm(size_t(frames) * size_t(channels));
    // Length of one level step in frames, 16317 at 44100 Hz. Integer arithmetic keeps the steps on
    // whole frames.
    const int run = rate * 37 / 100;
    for (int64_t i = 0; i < frames; ++i) {
        const double swing = ((i / run) % 3) * -4.0; // 0, -4, -8 dB
        const double sine = std::sin(2 * std::numbers::pi * 997 * double(i) / rate);
        for (int c = 0; c < channels; ++c) {
            const double db = c == 0 ? level.left : level.right;
            // The level becomes an amplitude by 10^(dB/20): at -12 dB with a swing of -4, the
            // exponent is -0.8 and the sine peaks near 5193 of 32767. NAN is tested first because
            // lrint has no defined result for it.
            pcm[size_t(i * channels + c)] =
                std::isnan(db) ? 0 : short(std::lrint(32767 * std::pow(10, (db + swing) / 20) * sine));
        }
    }
    const bool ok = sf_writef_short(file, pcm.data(), frames) == frames;
    // sf_close stands first so that the file is closed even after a short write, and its own
    // failure counts too.
    return sf_close(file) == 0 && ok;
}

// What libebur128 finds in the files taken together, read straight from them.
struct Figures {
    double gainDb = NAN;
    double peak = NAN;
};

// Keeps one libebur128 state per file, because the files may differ in rate and channels while the
// loudness is taken over all of them at the end. One path gives track figures, several give album
// figures. A file that does not open yields NAN for both.
Figures Reference(const std::vector<std::string>& paths)
{
    std::vector<ebur128_state*> states;
    // The peak starts at 0 rather than its default NAN, since std::max would keep a NAN first
    // argument against any real peak.
    Figures figures{NAN, 0};
    for (const std::string& path : paths) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
            return {};
        ebur128_state* state = ebur128_init(unsigned(info.channels), unsigned(info.samplerate),
                                            EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        std::vector<short> pcm(size_t(4096 * info.channels));
        // Counts are in frames, not samples, and the last chunk may be short: six seconds at 44100
        // Hz are 264600 frames, 64 full chunks and one of 2456. Only the frames actually read are
        // passed on.
        for (sf_count_t got; (got = sf_readf_short(file, pcm.data(), 4096)) > 0;)
            ebur128_add_frames_short(state, pcm.data(), size_t(got));
        sf_close(file);
        for (int c = 0; c < info.channels; ++c) {
            double peak = 0;
            ebur128_true_peak(state, unsigned(c), &peak);
            // The highest true peak over all channels and files, as a linear value where 1.0 is
            // full scale.
            figures.peak = std::max(figures.peak, peak);
        }
        states.push_back(state);
    }
    double loudness = NAN;
    // Gates and averages the blocks of all states together. This is not the mean of the files'
    // loudness values, so an album gain cannot be derived from its track gains. The states must
    // live until this call, hence the separate loop that destroys them.
    ebur128_loudness_global_multiple(states.data(), states.size(), &loudness);
    // The gain that brings the loudness to the -18 LUFS reference: a source at -23 LUFS gets +5
    // dB, one at -10 gets -8 dB.
    figures.gainDb = -18 - loudness;
    for (ebur128_state* state : states)
        ebur128_destroy(&state);
    return figures;
}


// The track gain in the LAME header frame, as FFmpeg's MP3 reader finds it.
std::optional<double> HeaderGainDb(const std::string& mp3)
{
    AVFormatContext* context = nullptr;
    // On failure FFmpeg frees the context itself, so there is nothing to close on this path. Later
    // exits all pass through avformat_close_input.
    if (avformat_open_input(&context, mp3.c_str(), nullptr, nullptr) != 0)
        return std::nullopt;
    std::optional<double> gain;
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams > 0) {
        // The gain is stream side data, present only if the reader found it in the header. The
        // size is checked before the bytes are read as a struct, and track_gain is divided by
        // 100000 to get dB: -650000 is -6.5 dB.
        size_t size = 0;
        if (const uint8_t* data = av_stream_get_side_data(context->streams[0], AV_PKT_DATA_REPLAYGAIN, &size);
            data && size >= sizeof(AVReplayGain))
            gain = reinterpret_cast<const AVReplayGain*>(data)->track_gain / 100000.0;
    }
    avformat_close_input(&context);
    return gain;
}

// loudgain's track gain and true peak for path; nothing when it is not there.
std::optional<Figures> Loudgain(const std::string& path)
{
    // A missing program is a normal outcome here; the caller decides whether that is a failure.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("loudgain"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, {QStringLiteral("-s"), QStringLiteral("s"), QStringLiteral("-O"),
                            QString::fromStdString(path)});
    process.waitForFinished(60000);
    std::istringstream lines(process.readAllStandardOutput().toStdString());
    std::string line;
    std::getline(lines, line); // the heading
    if (!std::getline(lines, line))
        return std::nullopt;
    // The result line is split at tabs. Column 8, counted from 0, is the gain and column 3 the
    // linear true peak, so fewer than nine columns means there is nothing usable.
    std::vector<std::string> columns;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');)
        columns.push_back(cell);
    if (columns.size() < 9)
        return std::nullopt;
    // std::stod reads the leading number and ignores what follows, so a unit after the value does
    // no harm.
    return Figures{std::stod(columns[8]), std::stod(columns[3])};
}

// Takes the number in front of a tag value such as "-6.50 dB". Empty text, which the callers pass
// for an absent frame, gives NAN instead of the exception std::stod would throw.
double ValueOf(const std::string& text)
{
    return text.empty() ? NAN : std::stod(text);
}

// Peaks are compared in dB so that one tolerance suits quiet and loud files alike: 0.5 is about
// -6.02 dB, and 0.1 dB is the same ratio at any level.
double Db(double linear)
{
    return 20 * std::log10(linear);
}

class ReplayGainCliTest : public CliFixture {};

TEST_F(ReplayGainCliTest, TrackGainMatchesTheSourcesLoudness)
{
    struct Case {
        const char* name;
        int rate, channels;
        double seconds;
        // The cases cover gains of both signs, a silent channel, mono, and rates other than 44100
        // Hz. The mono case's second level is never used.
        Level level;
    } const cases[] = {
        {"quiet.wav", 44100, 2, 6, {-38, -38}},
        {"loud.wav", 44100, 2, 6, {-3, -3}},
        {"one-side.wav", 44100, 2, 6, {-12, NAN}},
        {"mono.wav", 48000, 1, 6, {-20, 0}},
        {"high-rate.wav", 96000, 2, 6, {-15, -18}},
    };
    // Only the presence of CI counts, not its value. There a missing loudgain is a failure;
    // elsewhere that comparison is left out.
    const bool ci = std::getenv("CI") != nullptr;
    for (const Case& c : cases) {
        const std::string source = Path(std::string("in/") + c.name);
        ASSERT_TRUE(WriteSource(source, c.rate, c.channels, c.seconds, c.level));
        const CliRun run = Cli({QStringLiteral("--replaygain"), QStringLiteral("track"), QStringLiteral("-o"),
                                Q(Path("out")), Q(source)});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        const std::string mp3 = Path("out/" + fs::path(c.name).stem().string() + ".mp3");
        const std::map<std::string, std::string> frames = GainFrames(mp3);
        const double gain = ValueOf(frames.count("REPLAYGAIN_TRACK_GAIN") ? frames.at("REPLAYGAIN_TRACK_GAIN") : "");
        const double peak = ValueOf(frames.count("REPLAYGAIN_TRACK_PEAK") ? frames.at("REPLAYGAIN_TRACK_PEAK") : "");
        // Measured on the source, not the MP3, so the tags must describe the audio that went into
        // the encoder.
        const Figures reference = Reference({source});
        EXPECT_NEAR(gain, reference.gainDb, 0.1) << c.name;
        EXPECT_NEAR(Db(peak), Db(reference.peak), 0.1) << c.name;
        // Track mode must not write album frames, even though a single file could pass as an
        // album.
        EXPECT_FALSE(frames.count("REPLAYGAIN_ALBUM_GAIN")) << c.name;
        // The header holds tenths of a dB.
        const std::optional<double> header = HeaderGainDb(mp3);
        // Must stop the test here, as the next line dereferences the optional.
        ASSERT_TRUE(header) << c.name;
        // Rounding to a tenth moves the gain by at most 0.05 dB, for example -6.54 to -6.5. The
        // remaining 0.001 absorbs floating-point error.
        EXPECT_NEAR(*header, gain, 0.051) << c.name;
        if (const std::optional<Figures> other = Loudgain(source)) {
            EXPECT_NEAR(gain, other->gainDb, 0.1) << c.name << " against loudgain";
            EXPECT_NEAR(Db(peak), Db(other->peak), 0.1) << c.name << " against loudgain";
        } else if (ci) {
            ADD_FAILURE() << "loudgain is missing; scripts/deps installs it";
        }
    }
}

TEST_F(ReplayGainCliTest, SplitAndSingleStreamWriteTheSameGain)
{
    const std::string source = Path("in/long.wav");
    // Ten minutes of stereo, with different levels per side so that the channels cannot be mixed
    // up unnoticed.
    ASSERT_TRUE(WriteSource(source, 44100, 2, 600, {-14, -17}));
    std::map<std::string, std::string> frames[2];
    std::optional<double> header[2];
    // The value doubles as the index into both arrays: 0 runs with --no-split, 1 with -j 2.
    for (const int split : {0, 1}) {
        const QString out = Q(Path(split ? "split" : "single"));
        QStringList args{QStringLiteral("--replaygain"), QStringLiteral("track"), QStringLiteral("-o"), out,
                         Q(source)};
        args << (split ? QStringList{QStringLiteral("-j"), QStringLiteral("2")} : QStringList{QStringLiteral("--no-split")});
        const CliRun run = Cli(args, 600000);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string mp3 = (out + QStringLiteral("/long.mp3")).toStdString();
        frames[split] = GainFrames(mp3);
        header[split] = HeaderGainDb(mp3);
    }
    // Checked before the comparison, because two empty maps would be equal as well.
    ASSERT_TRUE(frames[0].count("REPLAYGAIN_TRACK_GAIN"));
    // The frames are compared as text, without tolerance: how the work was divided must not change
    // even the last digit.
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(header[1], header[0]);
    EXPECT_NEAR(ValueOf(frames[0]["REPLAYGAIN_TRACK_GAIN"]), Reference({source}).gainDb, 0.1);
}

TEST_F(ReplayGainCliTest, AnAlbumGetsOneGainAndNoneWhenAFileOfItFailed)
{
    std::vector<std::string> album;
    // The levels are up to 14 dB apart, so a file's own gain written as the album gain would show.
    for (const auto& [name, level] : {std::pair{"1.wav", -12.0}, {"2.wav", -20.0}, {"3.wav", -26.0}}) {
        album.push_back(Path(std::string("lib/Album/") + name));
        fs::create_directories(Path("lib/Album"));
        ASSERT_TRUE(WriteSource(album.back(), 44100, 2, 4, {level, level}));
    }
    fs::create_directories(Path("lib/Broken"));
    // The header announces four seconds, 705600 bytes of samples; after the cut below 1000 bytes
    // remain, 250 stereo frames.
    ASSERT_TRUE(WriteSource(Path("lib/Broken/1.wav"), 44100, 2, 4, {-10, -10}));
    // Cut inside its data: the file fails, and its album with it.
    fs::resize_file(Path("lib/Broken/1.wav"), 44 + 1000);
    // An intact neighbour of the cut file. It must still be converted, but its album can no longer
    // be measured.
    fs::copy_file(Path("lib/Album/2.wav"), Path("lib/Broken/2.wav"));

    const CliRun run = Cli({QStringLiteral("--replaygain"), QStringLiteral("album"), QStringLiteral("-r"),
                            QStringLiteral("-o"), Q(Path("out")), Q(Path("lib"))});
    // One failed file makes the whole run exit with 1, although the other albums are complete.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Figures reference = Reference(album);
    std::string albumGain;
    for (const char* name : {"1", "2", "3"}) {
        const std::map<std::string, std::string> frames = GainFrames(Path(std::string("out/Album/") + name + ".mp3"));
        ASSERT_TRUE(frames.count("REPLAYGAIN_ALBUM_GAIN")) << name;
        EXPECT_NEAR(ValueOf(frames.at("REPLAYGAIN_ALBUM_GAIN")), reference.gainDb, 0.1) << name;
        EXPECT_NEAR(Db(ValueOf(frames.at("REPLAYGAIN_ALBUM_PEAK"))), Db(reference.peak), 0.1) << name;
        EXPECT_TRUE(frames.count("REPLAYGAIN_TRACK_GAIN")) << name;
        if (!albumGain.empty()) {
            // The text must be identical in every file of the album, not merely close. The first
            // pass has nothing to compare with and just sets the value.
            EXPECT_EQ(frames.at("REPLAYGAIN_ALBUM_GAIN"), albumGain);
        }
        albumGain = frames.at("REPLAYGAIN_ALBUM_GAIN");
    }
    const std::map<std::string, std::string> survivor = GainFrames(Path("out/Broken/2.mp3"));
    // Track gain needs nothing but the file itself, so the failure next to it must not take that
    // away.
    EXPECT_TRUE(survivor.count("REPLAYGAIN_TRACK_GAIN"));
    EXPECT_FALSE(survivor.count("REPLAYGAIN_ALBUM_GAIN")) << "its album was not measured whole";
    EXPECT_EQ(zota::test::LeftoverTemporaries(Path("out")), 0);
}

class AlbumAcrossFolders : public ReplayGainCliTest, public ::testing::WithParamInterface<const char*> {};

// A two-disc album kept in CD1/ and CD2/ was two albums by default (one a folder).
TEST_P(AlbumAcrossFolders, GathersAnAlbumFromSeveralFolders)
{
    struct File {
        const char* path;
        const char* album; // "" for none
        double level;
    } const files[] = {{"lib/CD1/1.flac", "Set", -12}, {"lib/CD2/1.flac", "Set", -24}, {"lib/CD2/2.flac", "", -18}};
    std::vector<std::string> set;
    for (const File& f : files) {
        fs::create_directories(fs::path(Path(f.path)).parent_path());
        ASSERT_TRUE(WriteSource(Path(f.path), 44100, 2, 4, {f.level, f.level}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
        TagLib::FLAC::File flac(Path(f.path).c_str(), false);
        TagLib::PropertyMap map;
        map.insert("ARTIST", TagLib::StringList("Band"));
        if (*f.album)
            map.insert("ALBUM", TagLib::StringList(f.album));
        flac.xiphComment(true)->setProperties(map);
        ASSERT_TRUE(flac.save());
        if (*f.album)
            set.push_back(Path(f.path));
    }
    QStringList args = {QStringLiteral("--replaygain"), QStringLiteral("album"), QStringLiteral("-r"),
                        QStringLiteral("-o"), Q(Path("out")), Q(Path("lib"))};
    if (*GetParam())
        args << QStringLiteral("--album-by") << QLatin1String(GetParam());
    const CliRun run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto cd1 = GainFrames(Path("out/CD1/1.mp3"));
    const auto cd2 = GainFrames(Path("out/CD2/1.mp3"));
    ASSERT_TRUE(cd1.count("REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_EQ(cd1.at("REPLAYGAIN_ALBUM_GAIN"), cd2.at("REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_NEAR(ValueOf(cd1.at("REPLAYGAIN_ALBUM_GAIN")), Reference(set).gainDb, 0.1);
    // Without an album tag a file is an album of its own (by tag), or of its
    // folder's untagged files, here none but itself (auto).
    const auto loose = GainFrames(Path("out/CD2/2.mp3"));
    EXPECT_EQ(loose.at("REPLAYGAIN_ALBUM_GAIN"), loose.at("REPLAYGAIN_TRACK_GAIN"));
}

INSTANTIATE_TEST_SUITE_P(AlbumBy, AlbumAcrossFolders, ::testing::Values("tag", "auto", ""),
                         [](const auto& info) { return *info.param ? std::string(info.param) : std::string("Default"); });

TEST_F(ReplayGainCliTest, NoTagsWritesNoFramesButTheHeaderGain)
{
    const std::string source = Path("in/a.wav");
    ASSERT_TRUE(WriteSource(source, 44100, 2, 4, {-10, -10}));
    const CliRun run = Cli({QStringLiteral("--replaygain"), QStringLiteral("album"), QStringLiteral("--no-tags"),
                            QStringLiteral("-o"), Q(Path("out")), Q(source)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(GainFrames(Path("out/a.mp3")).empty());
    // A missing header gain becomes NAN and fails here. The tolerance of 0.1 leaves room for the
    // header's rounding to tenths.
    EXPECT_NEAR(HeaderGainDb(Path("out/a.mp3")).value_or(NAN), Reference({source}).gainDb, 0.1);
}

TEST_F(ReplayGainCliTest, OptionsThatCannotWorkTogetherAreUsageErrors)
{
    const std::string source = Tone("in/a.wav");
    // In order: an unknown mode, --album-by without --replaygain, and album gain combined with
    // --shard. The source itself is valid, so the exit code of 2 comes from the options.
    for (const QStringList& args :
         {QStringList{QStringLiteral("--replaygain"), QStringLiteral("loud"), Q(source)},
          QStringList{QStringLiteral("--album-by"), QStringLiteral("tag"), Q(source)},
          QStringList{QStringLiteral("--replaygain"), QStringLiteral("album"), QStringLiteral("--shard"),
                      QStringLiteral("0/2"), Q(source)}})
        EXPECT_EQ(Cli(args).exitCode, 2) << args.join(' ').toStdString();
}

} // namespace
