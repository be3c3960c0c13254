// zota-cli on each of the program's own libmp3lame builds, frame for frame
// against the stock lame command: the x86-64-v3 build the loader prefers where
// the processor has AVX2 and FMA, and the baseline build it falls back to
// (here by masking the v3 folder, as a processor without them would). Which
// build ran is read from the loader's own report.
#include "CliFixture.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

struct FramesCase {
    const char* name;
    int rate;
    int channels;
    QStringList ours; // zota-cli's options
    QStringList lame; // the lame command's for the same settings
};

struct LoaderCase {
    const char* name;
    bool maskV3; // started through the loader with glibc-hwcaps/x86-64-v3 left out
};

using Param = std::tuple<FramesCase, LoaderCase>;

void PrintTo(const FramesCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const LoaderCase& c, std::ostream* out)
{
    *out << c.name;
}

QStringList Args(std::initializer_list<const char*> args)
{
    QStringList list;
    for (const char* a : args)
        list << QString::fromLatin1(a);
    return list;
}

// Over the bit rates (CBR 32 to 320, VBR 0 to 9), the modes, the qualities
// zota-cli offers (LAME's -q 2, its default 3 and -q 7) and the source rates
// of MPEG-1 and MPEG-2.
const FramesCase FramesCases[] = {
    {"Cbr32Mono22k", 22050, 1, Args({"-b", "32"}), Args({"-b", "32"})},
    {"Cbr128Joint32k", 32000, 2, Args({"-b", "128", "-m", "j"}), Args({"-b", "128", "-m", "j"})},
    {"Cbr320Stereo48k", 48000, 2, Args({"-b", "320", "-m", "s"}), Args({"-b", "320", "-m", "s"})},
    {"Cbr192High", 44100, 2, Args({"-b", "192", "--quality", "high"}), Args({"-b", "192", "-q", "2"})},
    {"Cbr96LowStereo48k", 48000, 2, Args({"-b", "96", "-m", "s", "--quality", "low"}),
     Args({"-b", "96", "-m", "s", "-q", "7"})},
    {"Vbr0", 44100, 2, Args({"-V", "0"}), Args({"-V", "0"})},
    {"Vbr2High32k", 32000, 2, Args({"-V", "2", "--quality", "high"}), Args({"-V", "2", "-q", "2"})},
    {"Vbr5Joint48k", 48000, 2, Args({"-V", "5", "-m", "j"}), Args({"-V", "5", "-m", "j"})},
    {"Vbr7Stereo", 44100, 2, Args({"-V", "7", "-m", "s"}), Args({"-V", "7", "-m", "s"})},
    {"Vbr9Mono22k", 22050, 1, Args({"-V", "9", "--quality", "low"}), Args({"-V", "9", "-q", "7"})},
};

const LoaderCase LoaderCases[] = {
    {"AsTheLoaderChooses", false},
    {"V3Masked", true},
};

// This program's interpreter, the dynamic loader zota-cli was linked for too.
std::string Loader()
{
    std::string loader;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_INTERP)
                    *static_cast<std::string*>(out) =
                        reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1; // the program itself comes first
        },
        &loader);
    return loader;
}

// Whether the loader searches glibc-hwcaps/x86-64-v3 on this processor, as it
// says in its own help.
bool LoaderSearchesV3(const std::string& loader)
{
    QProcess help;
    help.start(QString::fromStdString(loader), {QStringLiteral("--help")});
    if (!help.waitForFinished(30000))
        return false;
    return help.readAllStandardOutput().contains("x86-64-v3 (supported, searched)");
}

// The libmp3lame the loader started, from its LD_DEBUG=libs report.
std::string LoadedLame(const std::string& report)
{
    std::istringstream lines(report);
    const std::string marker = "calling init: ";
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(marker);
        if (at != std::string::npos && line.ends_with("/libmp3lame.so.0"))
            return line.substr(at + marker.size());
    }
    return {};
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

class LameBuildFrames : public CliFixture, public ::testing::WithParamInterface<Param> {};

TEST_P(LameBuildFrames, AreTheStockLameCommandsFrames)
{
#if !ZOTA_TUNED_LAME_BUILT
    GTEST_SKIP() << "built with the system's libmp3lame: Debian's LAME source could not be built "
                    "when the build was configured (its warning says why)";
#endif
    const auto& [c, start] = GetParam();
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty())
        GTEST_SKIP() << "the lame command is not installed (scripts/deps installs it)";
    const std::string loader = Loader();
    ASSERT_FALSE(loader.empty());

    const std::string source = Path("in/music.wav");
    ASSERT_TRUE(WriteMusic(source, c.rate, c.channels, 3.0));
    const std::string theirs = Path("lame.mp3");
    QProcess stock;
    stock.start(lame, c.lame + QStringList{QStringLiteral("--quiet"), Q(source), Q(theirs)});
    ASSERT_TRUE(stock.waitForFinished(60000));
    ASSERT_EQ(stock.exitCode(), 0) << stock.readAllStandardError().toStdString();

    QStringList args = c.ours;
    args << QStringLiteral("-j") << QStringLiteral("1") << QStringLiteral("-q") << QStringLiteral("--flat")
         << QStringLiteral("-o") << Q(Path("out")) << Q(source);
    QProcess process;
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(Q(Path("")));
    if (start.maskV3)
        process.start(Q(loader), QStringList{QStringLiteral("--glibc-hwcaps-mask"), QStringLiteral("x86-64-v2"),
                                             QStringLiteral(ZOTA_CLI_PATH)} + args);
    else
        process.start(QStringLiteral(ZOTA_CLI_PATH), args);
    const CliRun run = Finish(process, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(run.err.size() > 4000 ? run.err.size() - 4000 : 0);

    const std::string loaded = LoadedLame(run.err);
    const bool v3 = !start.maskV3 && LoaderSearchesV3(loader);
    EXPECT_TRUE(SameFile(loaded, v3 ? ZOTA_MP3LAME_V3 : ZOTA_MP3LAME_BASE))
        << "loaded " << (loaded.empty() ? "no libmp3lame" : loaded) << ", expected the "
        << (v3 ? "x86-64-v3" : "baseline") << " build";

    const std::vector<uint8_t> a = AudioFramesOf(Path("out/music.mp3"));
    const std::vector<uint8_t> b = AudioFramesOf(theirs);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "first difference at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cli, LameBuildFrames,
                         ::testing::Combine(::testing::ValuesIn(FramesCases), ::testing::ValuesIn(LoaderCases)),
                         ParamName);

} // namespace
