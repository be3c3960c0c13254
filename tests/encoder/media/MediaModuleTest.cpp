// The media module (FFmpeg and TagLib) is loaded only for the sources that
// need it, only from the program's own library folder, and when it is missing
// just those sources fail, saying so.
#include "EncodedAudio.h"
#include "encoder/media/MediaModule.h"
#include "TestAudio.h"

#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class MediaModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    // A 16-bit WAV whose INFO list holds the given strings (none: no list at all).
    std::string Wave(const std::string& name, const std::map<int, std::string>& strings = {})
    {
        const std::string path = Path(name);
        EXPECT_TRUE(zota::test::WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440));
        EXPECT_TRUE(strings.empty() || zota::test::SetSndStrings(path, strings));
        return path;
    }

    std::string M4a(const std::string& name)
    {
        const std::string path = Path(name);
        const auto written = zota::test::WriteEncodedAudio(path, zota::test::EncodedFixtureNamed("AacM4a").kind, 0.5, 440);
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    static std::string Title(const std::string& mp3)
    {
        const TagLib::FileRef file(mp3.c_str());
        return file.isNull() || !file.tag() ? std::string() : file.tag()->title().to8Bit(true);
    }

    static std::string Run(const QString& program, const QStringList& args, const QString& config,
                           int& exitCode)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), config);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(config);
        process.start(program, args);
        // A bound against a hang only; nothing here is timed.
        const bool finished = process.waitForFinished(120000);
        EXPECT_TRUE(finished);
        if (!finished)
            process.kill();
        exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
    }

    QTemporaryDir dir_;
};

// Steps of one process, in order: what each source's encode gives and which
// media libraries are mapped after it (they stay mapped). Verifying each MP3
// loads no more: its decoder, libmpg123, is one libsndfile maps anyway, and
// the tag reader is asked only to read back a tag that was written.
TEST_F(MediaModuleTest, LoadedOnlyOnceASourceNeedsIt)
{
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        struct Step {
            std::string source;
            std::string line; // the probe's line for it
        };
        const std::string all = "libavformat,libtag.so,libzota_media.so";
        const std::vector<Step> steps = {
            {Wave("plain.wav"), "plain.wav complete -"},
            // A converter naming itself (ISFT) carries nothing into the MP3.
            {Wave("software.wav", {{SF_STR_SOFTWARE, "some converter"}}), "software.wav complete -"},
            {Wave("titled.wav", {{SF_STR_TITLE, "Light"}}), "titled.wav complete " + all},
            {M4a("song.m4a"), "song.m4a complete " + all},
        };
        const std::string out = Path(verify ? "verified" : "out");
        fs::create_directories(out);
        QStringList args{QString::fromStdString(out)};
        if (verify)
            args.prepend(QStringLiteral("--verify"));
        for (const Step& step : steps)
            args << QString::fromStdString(step.source);
        int exitCode = -1;
        const std::string output = Run(QStringLiteral(MAPS_PROBE_PATH), args, dir_.path(), exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        std::istringstream lines(output);
        for (const Step& step : steps) {
            std::string line;
            std::getline(lines, line);
            EXPECT_EQ(line, step.line) << output;
        }
        EXPECT_EQ(Title(out + "/titled.mp3"), "Light");
    }
}

TEST_F(MediaModuleTest, RefusesAFolderWithoutTheRightModule)
{
    fs::create_directories(Path("empty"));
    fs::create_directories(Path("other"));
    // Another library under the module's name: it loads but offers no table.
    fs::copy_file(fs::path(BUILD_LIBRARY_DIR) / "libzota_com.so", Path("other/libzota_media.so"));
    struct Case {
        std::string folder;
        std::string error;
    };
    const std::vector<Case> cases = {
        {Path("empty"), "libzota_media.so (the FFmpeg and TagLib readers) cannot be loaded"},
        {Path("other"), "belongs to another build of the program"},
        {"relative/lib", "was not found beside the program"},
        {"", "was not found beside the program"},
    };
    for (const Case& c : cases) {
        const MediaModule module(c.folder);
        EXPECT_EQ(module.Entries(), nullptr) << c.folder;
        EXPECT_NE(module.Error().find(c.error), std::string::npos) << c.folder << ": " << module.Error();
    }
    const MediaModule built(BUILD_LIBRARY_DIR);
    EXPECT_NE(built.Entries(), nullptr) << built.Error();
}

// The program beside its libraries but without the module, as after a partial
// install: the sources that need it fail naming it, the others are encoded.
TEST_F(MediaModuleTest, MissingModuleFailsOnlyTheSourcesThatNeedIt)
{
    fs::create_directories(Path("tree/bin"));
    fs::create_directories(Path("tree/lib"));
    fs::copy_file(ZOTA_CLI_PATH, Path("tree/bin/zota-cli"));
    for (const auto& entry : fs::directory_iterator(BUILD_LIBRARY_DIR))
        if (entry.path().filename() != "libzota_media.so")
            fs::create_symlink(entry.path(), Path("tree/lib") / entry.path().filename());

    struct Case {
        std::string source;
        std::string mp3;
        bool encoded;
    };
    const std::vector<Case> cases = {
        {Wave("plain.wav"), "out/plain.mp3", true},
        {Wave("titled.wav", {{SF_STR_TITLE, "Light"}}), "out/titled.mp3", false},
        {M4a("song.m4a"), "out/song.mp3", false},
    };
    QStringList args{QStringLiteral("-o"), QString::fromStdString(Path("out"))};
    for (const Case& c : cases)
        args << QString::fromStdString(c.source);
    int exitCode = -1;
    const std::string output = Run(QString::fromStdString(Path("tree/bin/zota-cli")), args, dir_.path(), exitCode);
    EXPECT_NE(exitCode, 0) << output;
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(Path(c.mp3)), c.encoded) << c.source << "\n" << output;
        if (c.encoded)
            continue;
        // One line names the file and the missing module.
        const std::string name = fs::path(c.source).filename().string();
        bool named = false;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            named = named || (line.find(name) != std::string::npos &&
                              line.find("libzota_media.so") != std::string::npos);
        EXPECT_TRUE(named) << name << "\n" << output;
    }
    EXPECT_EQ(zota::test::LeftoverTemporaries(Path("out")), 0);
}

} // namespace
