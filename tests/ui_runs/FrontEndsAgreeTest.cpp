// One batch of good and bad sources through the window's start without a
// display and through zota-cli: both run it on the same engine, so the same
// files are encoded, the same fail, and for the same reasons.
#include "RunFixture.h"

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sndfile.h>

#include <fstream>
#include <map>

#include <unistd.h>

namespace {

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

struct Outcome {
    std::string verdict; // "encoded" or "failed"
    std::string reason;  // with the folder's path left out
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        return out << o.verdict << " (" << o.reason << ")";
    }
};

std::string WithoutFolder(std::string text, const std::string& folder)
{
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.erase(at, folder.size());
    return text;
}

} // namespace

TEST_F(RunTest, WindowAndCliGiveTheSameOutcomesAndReasons)
{
#ifndef ZOTA_CLI_PATH
    GTEST_SKIP() << "zota-cli is not built";
#else
    // good.flac meets good.wav on one MP3: a clash.
    const std::vector<std::string> names = {"good.wav", "cut.wav", "garbage.wav", "empty.wav",
                                            "text.flac", "good.flac", "tune.flac"};
    std::map<std::string, std::string> folders;
    for (const char* side : {"window", "cli"}) {
        const std::string folder = Work(side) + "/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        folders[side] = folder;
        Tone(std::string(side) + "/good.wav", Wav16, 44100, 2, 0.5, 440);
        for (const char* flac : {"/good.flac", "/tune.flac"})
            Tone(side + std::string(flac), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 660);
        // A header that declares a second of audio over a file cut after a quarter.
        const std::string cut = Tone(std::string(side) + "/cut.wav", Wav16, 44100, 2, 1.0, 550);
        ASSERT_EQ(::truncate(cut.c_str(), 44100), 0);
        std::ofstream(folder + "garbage.wav", std::ios::binary) << "RIFF but not really";
        std::ofstream(folder + "empty.wav", std::ios::binary);
        std::ofstream(folder + "text.flac", std::ios::binary) << "not audio at all";
    }

    // The window: each failure is reported by its source's path, on standard error.
    std::string queued;
    for (const std::string& name : names)
        queued += folders["window"] + name + "\n";
    QProcess window;
    window.setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(RunProgram(queued, window)) << "the window did not end";
    EXPECT_EQ(window.exitCode(), 1) << "a batch with failed files did not succeed";
    std::map<std::string, Outcome> shown;
    for (const QByteArray& line : window.readAll().split('\n')) {
        const std::string text = line.toStdString();
        for (const std::string& name : names)
            if (text.rfind(folders["window"] + name + ": ", 0) == 0)
                shown[name] = {"failed", WithoutFolder(text, folders["window"])};
    }
    for (const std::string& name : names) {
        std::string mp3 = name.substr(0, name.rfind('.')) + ".mp3";
        if (!shown.count(name) && FileExists(folders["window"] + mp3))
            shown[name] = {"encoded", ""};
    }

    // zota-cli, one JSON object a file.
    QStringList args = {QStringLiteral("--json")};
    for (const std::string& name : names)
        args << QString::fromStdString(folders["cli"] + name);
    QProcess cli;
    cli.start(QStringLiteral(ZOTA_CLI_PATH), args);
    ASSERT_TRUE(cli.waitForFinished(60000)) << "zota-cli did not end";
    EXPECT_EQ(cli.exitCode(), 1);
    std::map<std::string, Outcome> printed;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        const QJsonObject file = QJsonDocument::fromJson(line).object();
        const std::string source = file.value(QStringLiteral("source")).toString().toStdString();
        if (source.empty())
            continue;
        printed[WithoutFolder(source, folders["cli"])] = {
            file.value(QStringLiteral("verdict")).toString().toStdString(),
            WithoutFolder(file.value(QStringLiteral("reason")).toString().toStdString(),
                          folders["cli"])};
    }

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shown.count(name)) << "the window gave no outcome";
        ASSERT_TRUE(printed.count(name)) << "zota-cli gave no outcome";
        EXPECT_EQ(shown[name], printed[name]);
    }
    EXPECT_EQ(printed["good.wav"].verdict, "encoded");
    EXPECT_EQ(printed["tune.flac"].verdict, "encoded");
    for (const char* name : {"cut.wav", "good.flac"})
        EXPECT_EQ(printed[name].verdict, "failed") << name;
#endif
}
