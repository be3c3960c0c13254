// zota-cli's encoder settings against the lame command's for the same options.
#include "CliFixture.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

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
        ASSERT_TRUE(WriteMusic(Path("in/stereo.wav"), 44100, 2, 4.0));
        ASSERT_TRUE(WriteMusic(Path("in/mono.wav"), 44100, 1, 4.0));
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
