// The program's batch path: files from ZOTA_AUTOENCODE_FILES encoded without a
// display, with the stored settings; the program ends by itself afterwards.
#include "RunFixture.h"

#include "Mp3Frames.h"
#include "TestAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sndfile.h>
#include <csignal>
#include <sys/stat.h>


TEST_F(RunTest, ProgramEncodesQueuedFilesOffscreenAndEnds)
{
    WriteStore({{QStringLiteral("EnableVBR"), QStringLiteral("1")},
                {QStringLiteral("VBRQuality"), QStringLiteral("2")},
                {QStringLiteral("SMode"), QStringLiteral("2")}});
    const std::string wav = Tone("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, 440);
    std::string files = wav;
    const std::string wma = WmaCopy("v2_stereo_44100.wma");
    if (!wma.empty())
        files += "\n" + wma;

    QProcess program;
    ASSERT_TRUE(RunProgram(files, program)) << "the program did not end after its automatic run";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    std::vector<std::string> outputs = {Work("tone.mp3")};
    if (!wma.empty())
        outputs.push_back(Work("v2_stereo_44100.mp3"));
    for (const std::string& mp3 : outputs) {
        SCOPED_TRACE(mp3);
        EXPECT_NEAR(ToneOf(mp3), 440, 13);
        const auto scan = zota::test::ScanMp3(mp3);
        EXPECT_TRUE(scan.hasTag);
        EXPECT_FALSE(scan.tagIsInfo) << "VBR gives a Xing header";
        EXPECT_EQ(scan.channels, 1) << "SMode 2 is mono";
    }
    EXPECT_EQ(StoredValue(QStringLiteral("EnableVBR")), QStringLiteral("1"));
}

// A damaged WMA file (its size cannot be read) used to leave no run to end
// the program; it ends all the same, with the failure logged and told by
// its exit status.
TEST_F(RunTest, ProgramEndsWhenTheAutomaticRunCannotStart)
{
    const std::string damaged = WmaCopy("truncated_header.wma");
    if (damaged.empty())
        GTEST_SKIP() << "WMA support not available";
    QProcess program;
    ASSERT_TRUE(RunProgram(damaged, program)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_FALSE(LogText().isEmpty());
    EXPECT_FALSE(FileExists(Work("truncated_header.mp3")));
}

// A FIFO named like a WAV file used to hang the program in its first probe.
TEST_F(RunTest, ProgramEndsOnAFifoAndEncodesTheRest)
{
    const std::string fifo = Work("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string wav = Tone("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
    QProcess program;
    ASSERT_TRUE(RunProgram(fifo + "\n" + wav, program)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NEAR(ToneOf(Work("tone.mp3")), 440, 13);
    EXPECT_FALSE(FileExists(Work("pipe.mp3")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("FIFO"))) << LogText().toStdString();
}

// A signal used to end the program at once, leaving the hidden temporary MP3
// behind; the earlier MP3 must survive a stopped run as well.
TEST_F(RunTest, ProgramStopsOnSigintKeepingTheEarlierMp3AndNoTemporaryFile)
{
    // Three hours: no machine, however loaded, encodes them before the stop.
    const std::string wav = Work("long.wav");
    ASSERT_TRUE(zota::test::WriteSilentWav(wav, 3 * 3600));
    const std::string earlier = Work("long.mp3");
    {
        QFile mp3(QString::fromStdString(earlier));
        ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
        mp3.write("an earlier MP3");
    }
    QProcess program;
    ASSERT_TRUE(StartProgram(wav, program));
    const QDir folder(QString::fromStdString(Work("")));
    const auto temporaries = [&] {
        return folder.entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".zota-"));
    };
    ASSERT_TRUE(WaitFor([&] { return !temporaries().isEmpty(); }, 30000)) << "the encode never began";
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not stop";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + SIGINT);
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();
    QFile mp3(QString::fromStdString(earlier));
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    EXPECT_EQ(mp3.readAll(), QByteArray("an earlier MP3"));
    EXPECT_TRUE(FileExists(wav));
}

// One damaged WMA ended the whole run before anything was encoded, and the
// program still ended with status 0.
TEST_F(RunTest, ProgramEncodesAroundAGarbageWmaAndEndsWithStatusOne)
{
    const std::string a = Tone("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
    const std::string b = Work("b.wma");
    {
        QFile garbage(QString::fromStdString(b));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        garbage.write(bytes);
    }
    const std::string c = Tone("c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 660);
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(RunProgram(a + "\n" + b + "\n" + c, program)) << "the program did not end";
    const QString said = QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1) << said.toStdString();
    double seconds = 0;
    EXPECT_NEAR(ToneOf(Work("a.mp3"), &seconds), 440, 13);
    EXPECT_NEAR(seconds, 1.0, 0.1);
    EXPECT_NEAR(ToneOf(Work("c.mp3"), &seconds), 660, 13);
    EXPECT_NEAR(seconds, 1.0, 0.1);
    EXPECT_FALSE(FileExists(Work("b.mp3")));
    EXPECT_TRUE(FileExists(b)) << "the source stays";
    EXPECT_TRUE(said.contains(QString::fromStdString(b))) << said.toStdString();
    EXPECT_TRUE(LogText().contains(QString::fromStdString(b))) << LogText().toStdString();
}

// Started from a package, with no settings file and an empty home: the log
// went into the folder the program was started from and nothing was stored.
TEST_F(RunTest, ProgramWithAnEmptyHomeStoresItsSettingsAndLeavesTheCurrentFolderAlone)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString cwd = root.filePath(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(cwd));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    const std::string good = Tone("good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
    const std::string bad = Work("bad.wav");
    {
        QFile file(QString::fromStdString(bad));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF but not really");
    }

    const QString settings = home + QStringLiteral("/.config/Tarnvale/MP3 Encoder.conf");
    const QString data = home + QStringLiteral("/.local/share/zota");
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        QProcess program;
        program.setWorkingDirectory(cwd);
        ASSERT_TRUE(RunProgram(good + "\n" + bad, program, env)) << "the program did not end";
        EXPECT_EQ(program.exitCode(), 1) << "a file failed";
        EXPECT_NEAR(ToneOf(Work("good.mp3")), 440, 13);
        ASSERT_TRUE(QFileInfo::exists(settings));
        EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("Default")).toString(), data);
        EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("MWidth")).toString(),
                  QStringLiteral("793"));
        QFile log(data + QStringLiteral("/zota.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().count(QByteArray(bad.c_str())) > 0, true);
        EXPECT_EQ(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList());
    }
}
