/*
 * Gives each test a temporary folder and runs zota-cli there as a child process. SetUp makes
 * config and in below that folder, and Environment points XDG_CONFIG_HOME at config, where
 * StoreSettings writes. Cli is Start followed by Finish, which waits, kills a process that
 * overruns and collects the exit code and both streams. A test can call the two itself to act on
 * the process in between.
 */
#include "CliFixture.h"

#include "TestAudio.h"

#include <sndfile.h>

#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

void CliFixture::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    fs::create_directories(Path("config"));
    fs::create_directories(Path("in"));
}

std::string CliFixture::Path(const std::string& name) const
{
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string CliFixture::Tone(const std::string& name, double seconds, int channels,
                             double frequency)
{
    const std::string path = Path(name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(zota::test::WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels,
                                      seconds, frequency));
    return path;
}

void CliFixture::StoreSettings(const std::string& body)
{
    fs::create_directories(Path("config/Tarnvale"));
    // The temporary stream closes at the end of the statement, so the text is flushed before a
    // later Start. A second call replaces the earlier settings.
    std::ofstream(Path("config/Tarnvale/MP3 Encoder.conf")) << "[General]\n" << body;
}

QProcessEnvironment CliFixture::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Path("config")));
    return env;
}

void CliFixture::Start(QProcess& process, const QStringList& args) const
{
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral(ZOTA_CLI_PATH), args);
}

CliRun CliFixture::Finish(QProcess& process, int timeoutMs)
{
    const bool finished = process.waitForFinished(timeoutMs);
    EXPECT_TRUE(finished) << "zota-cli still running after " << timeoutMs << " ms";
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    // exitCode() means nothing after a crash, so a crash or a timeout gives -1, which no normal
    // exit yields.
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

CliRun CliFixture::Cli(const QStringList& args, int timeoutMs) const
{
    QProcess process;
    Start(process, args);
    return Finish(process, timeoutMs);
}

std::string CliFixture::Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
