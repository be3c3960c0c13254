// zota-cli's encoder settings against the lame command's for the same options.
#include "CliFixture.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Chords over noise: enough going on that VBR qualities and caps give
// clearly different rates.
void WriteMusic(const std::string& path, int channels, double seconds)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto frames = sf_count_t(seconds * info.samplerate);
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        const double t = double(i) / info.samplerate;
        for (int c = 0; c < channels; ++c) {
            double v = 0.15 * noise(random);
            for (const double hz : {220.0, 277.2, 329.6, 1760.0 + 200 * c})
                v += 0.12 * std::sin(2 * M_PI * hz * t);
            samples[size_t(i * channels + c)] = float(v);
        }
    }
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
}

struct SettingsCase {
    const char* name;
    QStringList options; // the same for zota-cli and lame
    bool mono;           // the source
    const char* mode;    // of the dry run's settings
    bool vbr;
};

void PrintTo(const SettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

// The window stored VBR within 128 to 128 kbit/s, plain stereo: what a click
// on the settings dialog leaves behind.
constexpr const char* WindowSettings =
    "Bitrate=11\nEnableVBR=1\nVBRQuality=4\nMinBitrate=11\nMaxBitrate=11\nSMode=0\n";

class SettingsFixture : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        lame_ = QStandardPaths::findExecutable(QStringLiteral("lame"));
        StoreSettings(WindowSettings);
        WriteMusic(Path("in/stereo.wav"), 2, 4.0);
        WriteMusic(Path("in/mono.wav"), 1, 4.0);
    }

    std::string Source(const SettingsCase& c) const
    {
        return Path(c.mono ? "in/mono.wav" : "in/stereo.wav");
    }

    // zota-cli's MP3 of the case's source in folder.
    std::string Encode(const SettingsCase& c, const QStringList& extra, const std::string& folder)
    {
        QStringList args = extra + c.options;
        args << QStringLiteral("-q") << QStringLiteral("--flat") << QStringLiteral("-o")
             << Q(Path(folder)) << Q(Source(c));
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return Path(folder + (c.mono ? "/mono.mp3" : "/stereo.mp3"));
    }

    QString lame_;
};

class CliSettings : public SettingsFixture, public ::testing::WithParamInterface<SettingsCase> {};

// Stored window settings made `-V 0` a 128 kbit/s file, a mono source two
// channels, and every file plain stereo.
TEST_P(CliSettings, MatchTheLameCommandForTheSameOptions)
{
    const SettingsCase& c = GetParam();
    if (lame_.isEmpty())
        GTEST_SKIP() << "the lame command is not installed (scripts/deps installs it)";
    const std::string ours = Encode(c, {}, "zota");
    const std::string theirs = Path("lame.mp3");
    QProcess lame;
    lame.start(lame_, c.options + QStringList{QStringLiteral("--quiet"), Q(Source(c)), Q(theirs)});
    ASSERT_TRUE(lame.waitForFinished(120000));
    ASSERT_EQ(lame.exitCode(), 0) << lame.readAllStandardError().toStdString();

    const Mp3Scan a = ScanMp3(ours), b = ScanMp3(theirs);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.channelMode, b.channelMode);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_NEAR(a.AverageKbps(), b.AverageKbps(), b.AverageKbps() * 0.05)
        << "lame's range " << b.minBitrateKbps << "-" << b.maxBitrateKbps << ", ours "
        << a.minBitrateKbps << "-" << a.maxBitrateKbps;
    EXPECT_EQ(a.hasTag && !a.tagIsInfo, c.vbr) << "a VBR file starts with a Xing frame";
    const DecodedAudio decoded = DecodeAudio(ours);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, b.channels);
    EXPECT_NEAR(decoded.Seconds(), 4.0, 0.05);
}

// The audio frames of an MP3 from its second frame on (the first is the
// header frame), the copyright bit of every frame header cleared: zota-cli
// sets it, lame does not. Empty when a frame header does not parse.
std::vector<uint8_t> AudioFramesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    constexpr int Kbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                 {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    constexpr int Rates[4] = {44100, 48000, 32000, 0};
    std::vector<uint8_t> audio;
    for (size_t at = 0, index = 0; at + 4 <= bytes.size(); ++index) {
        uint8_t* h = bytes.data() + at;
        const int version = h[1] >> 3 & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const bool mpeg1 = version == 3;
        const int kbps = Kbps[mpeg1 ? 0 : 1][h[2] >> 4];
        const int rate = Rates[h[2] >> 2 & 3] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        if (h[0] != 0xFF || (h[1] & 0xE6) != 0xE2 || version == 1 || kbps == 0 || rate == 0)
            return {};
        const size_t size = size_t((mpeg1 ? 144 : 72) * kbps * 1000 / rate + (h[2] >> 1 & 1));
        if (at + size > bytes.size())
            return {};
        h[3] &= 0xF7;
        if (index > 0)
            audio.insert(audio.end(), h, h + size);
        at += size;
    }
    return audio;
}

class CliLameFrames : public SettingsFixture,
                      public ::testing::WithParamInterface<SettingsCase> {};

// One thread encodes 16-bit PCM frame for frame as lame does with the same
// options; the speed work on the loop must keep it so.
TEST_P(CliLameFrames, AreTheAudioFramesOfTheLameCommand)
{
    const SettingsCase& c = GetParam();
    if (lame_.isEmpty())
        GTEST_SKIP() << "the lame command is not installed (scripts/deps installs it)";
    const std::string ours = Encode(c, {QStringLiteral("-j"), QStringLiteral("1")}, "one");
    const std::string theirs = Path("lame-frames.mp3");
    QProcess lame;
    lame.start(lame_, c.options + QStringList{QStringLiteral("--quiet"), Q(Source(c)), Q(theirs)});
    ASSERT_TRUE(lame.waitForFinished(120000));
    ASSERT_EQ(lame.exitCode(), 0) << lame.readAllStandardError().toStdString();
    const std::vector<uint8_t> a = AudioFramesOf(ours);
    const std::vector<uint8_t> b = AudioFramesOf(theirs);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "first difference at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
}

// Every settings case, each suite taking those it checks by name.
const SettingsCase AllSettingsCases[] = {
    {"Defaults", {}, false, "joint", false},
    {"Cbr128Stereo", {QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"), QStringLiteral("s")},
     false, "stereo", false},
    {"Cbr192", {QStringLiteral("-b"), QStringLiteral("192")}, false, "joint", false},
    {"MonoSource", {}, true, "mono", false},
    {"Vbr0", {QStringLiteral("-V"), QStringLiteral("0")}, false, "joint", true},
    {"Vbr0Max256", {QStringLiteral("-V"), QStringLiteral("0"), QStringLiteral("-B"), QStringLiteral("256")},
     false, "joint", true},
    {"Vbr4Min160", {QStringLiteral("-V"), QStringLiteral("4"), QStringLiteral("-b"), QStringLiteral("160")},
     false, "joint", true},
    {"MonoSourceVbr2", {QStringLiteral("-V"), QStringLiteral("2")}, true, "mono", true},
    {"StereoSourceAsMono", {QStringLiteral("-m"), QStringLiteral("m")}, false, "mono", false},
};

std::vector<SettingsCase> SettingsCases(std::initializer_list<std::string_view> names)
{
    std::vector<SettingsCase> cases;
    for (const std::string_view name : names)
        for (const SettingsCase& c : AllSettingsCases)
            if (name == c.name)
                cases.push_back(c);
    return cases;
}

std::string SettingsCaseName(const ::testing::TestParamInfo<SettingsCase>& info)
{
    return info.param.name;
}

// VBR without a maximum differed while the engine was told strict ISO off
// (its smaller frame limit) where lame leaves LAME's default. Not frame for
// frame: a stereo source encoded as mono (LAME mixes the channels in floating
// point, we in 16 bits).
INSTANTIATE_TEST_SUITE_P(Cli, CliLameFrames,
                         ::testing::ValuesIn(SettingsCases({"Defaults", "Cbr128Stereo", "Cbr192",
                                                            "MonoSource", "Vbr0", "Vbr0Max256",
                                                            "Vbr4Min160", "MonoSourceVbr2"})),
                         SettingsCaseName);

// The plan shows what each file gets, before anything is encoded.
TEST_P(CliSettings, DryRunShowsTheSettingsTheFileGets)
{
    const SettingsCase& c = GetParam();
    QStringList args = c.options;
    args << QStringLiteral("--dry-run") << QStringLiteral("--json") << Q(Source(c));
    const CliRun run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject plan = QJsonDocument::fromJson(
        QByteArray::fromStdString(run.out.substr(0, run.out.find('\n')))).object();
    const QJsonObject settings = plan.value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("mode")).toString().toStdString(), c.mode) << run.out;
    EXPECT_EQ(settings.value(QStringLiteral("vbr")).toBool(), c.vbr) << run.out;
    EXPECT_FALSE(fs::exists(Path("in/stereo.mp3")) || fs::exists(Path("in/mono.mp3")));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSettings,
                         ::testing::ValuesIn(SettingsCases({"Defaults", "Vbr0", "Vbr0Max256",
                                                            "Vbr4Min160", "Cbr192", "MonoSource",
                                                            "MonoSourceVbr2", "StereoSourceAsMono"})),
                         SettingsCaseName);

struct WindowCase {
    const char* name;
    QStringList options;
    bool mono;
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class CliWindowSettings : public SettingsFixture,
                          public ::testing::WithParamInterface<WindowCase> {};

// --window-settings gives what the window stored: VBR held at 128 kbit/s,
// plain stereo, a mono source on two channels; -V changes only the quality.
TEST_P(CliWindowSettings, GiveTheStoredOnes)
{
    const WindowCase& w = GetParam();
    const SettingsCase c{w.name, w.options, w.mono, "stereo", true};
    const Mp3Scan scan = ScanMp3(Encode(c, {QStringLiteral("--window-settings")}, "window"));
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.channels, 2);
    EXPECT_EQ(scan.channelMode, 0);
    EXPECT_TRUE(scan.hasTag && !scan.tagIsInfo) << "a VBR file starts with a Xing frame";
    // LAME's minimum is soft: a quiet frame may still go below it.
    EXPECT_EQ(scan.maxBitrateKbps, 128);
    EXPECT_NEAR(scan.AverageKbps(), 128, 128 * 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliWindowSettings,
    ::testing::Values(WindowCase{"Plain", {}, false},
                      WindowCase{"Vbr0", {QStringLiteral("-V"), QStringLiteral("0")}, false},
                      WindowCase{"MonoSource", {}, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

} // namespace
