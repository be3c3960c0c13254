// The program's batch path: files from ZOTA_AUTOENCODE_FILES encoded without a
// display, with the stored settings; the program ends by itself afterwards.
#include "RunFixture.h"

#include "Mp3Frames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <sndfile.h>
#include <csignal>
#include <sys/stat.h>

namespace {

// Starts the program on the offscreen platform with these files queued.
bool StartProgram(const std::string& files, QProcess& program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOTA_AUTOENCODE_FILES"), QString::fromStdString(files));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer's tracer crashes at the exit of the whole GUI program (a
    // tool fault, exit status 1); the same code is leak-checked in-process by
    // the window tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
#endif
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZOTA_PROGRAM_PATH), {});
    return program.waitForStarted();
}

// Runs the program as StartProgram does; false when it had to be killed.
bool RunProgram(const std::string& files, QProcess& program)
{
    if (!StartProgram(files, program))
        return false;
    if (program.waitForFinished(60000))
        return true;
    program.kill();
    program.waitForFinished();
    return false;
}

} // namespace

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

// A start that fails (the size of a damaged WMA file cannot be read) leaves
// no run to end the program: it ends all the same, with the failure logged.
TEST_F(RunTest, ProgramEndsWhenTheAutomaticRunCannotStart)
{
    const std::string damaged = WmaCopy("truncated_header.wma");
    if (damaged.empty())
        GTEST_SKIP() << "WMA support not available";
    QProcess program;
    ASSERT_TRUE(RunProgram(damaged, program)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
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
    const std::string wav = Tone("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 600.0, 440);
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
