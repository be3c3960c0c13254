// Hostile WMA files through zota-cli: byte edits of a good fixture that cut,
// contradict or empty it, and a temporary folder that fills up. Each must fail
// its file with the cause in words and leave every file as it was.
#include "AsfEdit.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zota::test::Bytes;
using zota::test::LoadBytes;
using zota::test::SaveBytes;
using namespace zota::test::asf;

struct Hostile {
    const char* name;
    std::function<void(Bytes&, const Layout&)> edit;
    const char* cause;       // words stderr must hold
    int fileLimitKiB = 0;    // run under this file-size limit, 0 for none

    friend void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }
};

struct CliRun {
    int exitCode = -1; // -1 after a crash or a hang
    std::string err;
};

class WmaHostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const char* folder : {"in", "tmp", "config", "work"})
            fs::create_directory(Path(folder));
        fixture_ = LoadBytes(std::string(ZOTA_WMA_FIXTURES) + "/v2_stereo_44100.wma");
        layout_ = Parse(fixture_);
        ASSERT_TRUE(layout_.ok);
        ASSERT_GE(layout_.packets, 3u);
    }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // zota-cli with its settings, TMPDIR and log in the test's folder; under a
    // file-size limit through the shell, with the limit's signal ignored so
    // that a write past it fails with EFBIG as on a full disk.
    CliRun Cli(const QStringList& args, int fileLimitKiB = 0) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Path("config")));
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(Path("tmp")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(Path("work")));
        if (fileLimitKiB > 0) {
            const QString script = QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"")
                                       .arg(fileLimitKiB);
            process.start(QStringLiteral("/bin/sh"),
                          QStringList{QStringLiteral("-c"), script, QStringLiteral(ZOTA_CLI_PATH)} +
                              args);
        } else {
            process.start(QStringLiteral(ZOTA_CLI_PATH), args);
        }
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "zota-cli did not finish";
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardError().toStdString()};
    }

    // The names in folder, sorted.
    std::vector<std::string> Leftovers(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path(folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir_;
    Bytes fixture_;
    Layout layout_;
};

// The harness itself: the untouched fixture is encoded and its source deleted.
TEST_F(WmaHostileTest, IntactFixtureIsEncodedAndDeleted)
{
    const std::string source = Path("in/song.wma");
    ASSERT_TRUE(SaveBytes(source, fixture_));
    const CliRun run = Cli({QStringLiteral("--delete-source"), QString::fromStdString(source)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(source));
    const zota::test::DecodedAudio mp3 = zota::test::DecodeAudio(Path("in/song.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_NEAR(mp3.Seconds(), 2.0, 0.06);
}

class WmaHostile : public WmaHostileTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(WmaHostile, FailsWithItsCauseAndLeavesEveryFileAsItWas)
{
    const Hostile& c = GetParam();
    Bytes hostile = fixture_;
    c.edit(hostile, layout_);
    const std::string source = Path("in/song.wma");
    const std::string earlier = Path("in/song.mp3");
    ASSERT_TRUE(SaveBytes(source, hostile));
    const Bytes earlierBytes{'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'M', 'P', '3'};
    ASSERT_TRUE(SaveBytes(earlier, earlierBytes));

    // Overwrite asked for: the earlier MP3 is at stake, not merely skipped.
    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("--existing=overwrite"),
                            QString::fromStdString(source)},
                           c.fileLimitKiB);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("zota-cli: " + source + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_EQ(LoadBytes(source), hostile);
    EXPECT_EQ(LoadBytes(earlier), earlierBytes);
    if (c.fileLimitKiB > 0) {
        EXPECT_NE(run.err.find(Path("tmp") + "/: File too large"), std::string::npos) << run.err;
    }
    // No temporary MP3 beside the source, no PCM file in TMPDIR.
    EXPECT_EQ(Leftovers("in"), (std::vector<std::string>{"song.mp3", "song.wma"}));
    EXPECT_EQ(Leftovers("tmp"), std::vector<std::string>{});
}

const char* const Damaged = "the file is not valid WMA or its data is damaged";

INSTANTIATE_TEST_SUITE_P(
    Cases, WmaHostile,
    ::testing::Values(
        Hostile{"CutInItsData",
                [](Bytes& f, const Layout& l) { f.resize(l.data + l.dataSize / 2); },
                "the file ends before the data its header announces"},
        // The decoder knows at most two channels.
        Hostile{"ThreeChannels", [](Bytes& f, const Layout& l) { Put(f, l.Wave() + 2, 2, 3); },
                Damaged},
        Hostile{"NoByteRate", [](Bytes& f, const Layout& l) { Put(f, l.Wave() + 8, 4, 0); },
                Damaged},
        // The decoder's frames no longer fit the data: it reports errors.
        Hostile{"OtherSampleRate",
                [](Bytes& f, const Layout& l) { Put(f, l.Wave() + 4, 4, 22050); }, Damaged},
        // The header still announces two seconds: a contradiction.
        Hostile{"NoPackets", [](Bytes& f, const Layout& l) { DropPackets(f, l); }, Damaged},
        // An empty file that says so: its duration is only the preroll.
        Hostile{"NoPacketsNorDuration",
                [](Bytes& f, const Layout& l) {
                    DropPackets(f, l);
                    const uint64_t prerollMs = Get(f, l.fileProperties + 80, 8);
                    Put(f, l.fileProperties + 64, 8, prerollMs * 10000); // play duration
                    Put(f, l.fileProperties + 72, 8, 0);                  // send duration
                },
                "the file holds no audio"},
        // Passed over by the demuxer in silence; the reader finds the gap.
        Hostile{"PacketInTheMiddleUnreadable",
                [](Bytes& f, const Layout& l) { ScribblePacket(f, l, l.packets / 2); }, Damaged},
        // Nothing follows it, so only the announced duration shows the loss.
        Hostile{"LastPacketUnreadable",
                [](Bytes& f, const Layout& l) { ScribblePacket(f, l, l.packets - 1); },
                Damaged},
        // The decoded PCM (about 350 KiB) outgrows the limit; the MP3 (about
        // 35 KiB) would not.
        Hostile{"TemporaryFolderFills", [](Bytes&, const Layout&) {},
                "cannot write a temporary file in", 200}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
