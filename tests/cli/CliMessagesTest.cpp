// What zota-cli prints on a terminal when a file fails: the file and the cause
// in plain English, never an exception class name or the window's French.
#include "CliFixture.h"
#include "FileSizeCap.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

class CliMessages : public CliFixture {
public:
    // For the cases' makers.
    using CliFixture::Path;
    using CliFixture::Q;

    // A stereo tone of seconds at in/name.
    std::string Source(const std::string& name, double seconds = 2.0)
    {
        return Tone("in/" + name, seconds, 2, 440);
    }
};

struct MessageCase {
    const char* name;
    // Makes the case's input; returns the arguments and the file the message names.
    std::function<QStringList(CliMessages&, std::string& named)> make;
    const char* words; // what happened, as the message says it
    rlim_t fileSizeCap = 0; // a full disk for zota-cli: files stop growing at this size
};

void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminalErrors : public CliMessages, public ::testing::WithParamInterface<MessageCase> {};

// A full disk printed "Exception: Erreur d'écriture" under an English locale;
// -o a/b with a missing parent "EInOutError: Cannot create folder".
TEST_P(TerminalErrors, NameTheFileAndSayWhatHappenedInEnglish)
{
    const MessageCase& c = GetParam();
    std::string named;
    const QStringList args = c.make(*this, named);
    // The log goes into the settings' data folder.
    StoreSettings("Default=" + Path("data") + "\n");
    fs::create_directories(Path("data"));
    CliRun run;
    {
        // Set only around the run: zota-cli inherits the limit, the test's own
        // fixtures are written already.
        std::optional<FileSizeCap> cap;
        if (c.fileSizeCap) {
            cap.emplace(c.fileSizeCap);
            ASSERT_TRUE(cap->Active());
        }
        run = Cli(args);
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("zota-cli: " + named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    for (const char* internal : {"Exception", "EInOutError", "EOleSysError", "Erreur", "Echec",
                                 "écriture", "No such file"})
        EXPECT_EQ(run.err.find(internal), std::string::npos) << internal << " in " << run.err;
    // zota.log had the window's designed record, "Msg:Erreur de lecture" naming no file.
    const std::string log = FileContents(Path("data/zota.log"));
    EXPECT_NE(log.find("zota-cli: " + named), std::string::npos) << log;
    EXPECT_NE(log.find(c.words), std::string::npos) << log;
    for (const char* internal : {"Exception info", "Erreur", "Echec", "écriture"})
        EXPECT_EQ(log.find(internal), std::string::npos) << internal << " in " << log;
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, TerminalErrors,
    ::testing::Values(
        MessageCase{"FullDisk",
                    [](CliMessages& t, std::string& named) {
                        named = t.Source("long.wav", 10.0);
                        return QStringList{QStringLiteral("-j1"), QStringLiteral("-o"),
                                           t.Q(t.Path("out")), t.Q(named)};
                    },
                    "file too large) while writing ", 16384},
        MessageCase{"CutFlac",
                    [](CliMessages& t, std::string& named) {
                        named = t.Path("in/cut.flac");
                        fs::create_directories(t.Path("in"));
                        EXPECT_TRUE(WriteTone(named, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 8.0, 440));
                        fs::resize_file(named, fs::file_size(named) / 2);
                        return QStringList{QStringLiteral("-o"), t.Q(t.Path("out")), t.Q(named)};
                    },
                    "read error"},
        MessageCase{"MissingParentFolder",
                    [](CliMessages& t, std::string& named) {
                        named = t.Source("a.wav");
                        return QStringList{QStringLiteral("-o"), t.Q(t.Path("no/such")),
                                           t.Q(named)};
                    },
                    "cannot create folder "},
        MessageCase{"MissingParentBelowAFolder",
                    [](CliMessages& t, std::string& named) {
                        t.Source("album/a.wav");
                        named = t.Path("in/album/a.wav");
                        return QStringList{QStringLiteral("-o"), t.Q(t.Path("no/such")),
                                           t.Q(t.Path("in/album"))};
                    },
                    "parent missing"},
        MessageCase{"OutputIsAFolder",
                    [](CliMessages& t, std::string& named) {
                        named = t.Source("b.wav");
                        fs::create_directories(t.Path("in/b.mp3"));
                        return QStringList{QStringLiteral("--existing=overwrite"),
                                           t.Q(named)};
                    },
                    "is a folder"},
        MessageCase{"NotAudio",
                    [](CliMessages& t, std::string& named) {
                        named = t.Path("in/text.wav");
                        std::ofstream(named) << "this is text";
                        return QStringList{t.Q(named)};
                    },
                    "not recognised"},
        MessageCase{"MissingSource",
                    [](CliMessages& t, std::string& named) {
                        named = t.Path("in/missing.wav");
                        return QStringList{t.Q(named)};
                    },
                    "missing.wav"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// The missing parent's words, exactly.
TEST_F(CliMessages, MissingParentSaysSo)
{
    const std::string source = Source("a.wav");
    const CliRun run = Cli({QStringLiteral("-o"), Q(Path("no/such")), Q(source)});
    EXPECT_NE(run.err.find("zota-cli: " + source + ": cannot create folder " + Path("no/such") +
                           ": parent missing"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(Path("no")));
}

// Only a complete MP3 takes the name: after the full disk, nothing is there.
TEST_F(CliMessages, FullDiskLeavesNoMp3AndTheSource)
{
    const std::string source = Source("long.wav", 10.0);
    const std::string bytes = Contents(source);
    CliRun run;
    {
        FileSizeCap cap(16384);
        ASSERT_TRUE(cap.Active());
        run = Cli({QStringLiteral("--delete-source"), Q(source)});
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("while writing " + Path("in/long.mp3")), std::string::npos) << run.err;
    EXPECT_EQ(Contents(source), bytes);
    EXPECT_FALSE(fs::exists(Path("in/long.mp3")));
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);
}

} // namespace
