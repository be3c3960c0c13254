/*
 * Drives the main window through encoding runs and examines what they leave behind. A test opens a
 * TRecordingMain, queues sources from the work folder and starts a run; WaitFor then keeps the
 * event loop going until a condition holds, and the session's worker turning null marks the end.
 * During the run, ShowRunProgress snapshots the widgets and passes control to a hook, so a test
 * can act between two steps. The free functions measure the finished MP3, or run the whole program
 * as a child process set up through its environment.
 */
#include "RunFixture.h"

#include "JobItem.h"
#include "LibraryLookup.h"
#include "TestAudio.h"
#include "encoder/wma/asfread.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLocale>
#include <QProcess>
#include <QTreeWidget>

#include <sys/stat.h>

#include <memory>

void TRecordingMain::ShowRunProgress(int itemIndex, int64_t position, int64_t total)
{
    // The base updates the window first; a snapshot taken earlier would show the state of the
    // previous step.
    TZOTAMain::ShowRunProgress(itemIndex, position, total);
    // Filled by position: the order must match the fields of ShownAtProgress, and swapping two of
    // the bools would still compile.
    shown.push_back({Named<QAction>(*this, "EncodeAction")->isEnabled(),
                     Named<QAction>(*this, "StopEncoding")->isEnabled(),
                     Named<QFrame>(*this, "StatisticsPanel")->isVisible(), windowTitle(), ApplicationTitle(), itemIndex,
                     position, total});
    if (onProgress)
        onProgress(*this, static_cast<int>(shown.size()));
}

void RunTest::SetUpTestSuite()
{
#ifdef ASFREAD_LIBRARY_PATH
    LoadAsfreadFrom(ASFREAD_LIBRARY_PATH);
#endif
}

void RunTest::TearDownTestSuite()
{
    EndAsfreadBinding();
}

void RunTest::SetUp()
{
    UiTest::SetUp();
    ASSERT_TRUE(work_.isValid());
    WriteStore();
}

bool RunTest::WmaAvailable()
{
    return AsfreadAvailable() && HasWindowsMediaCore9();
}

std::unique_ptr<TRecordingMain> RunTest::OpenRecordingWindow()
{
    auto window = std::make_unique<TRecordingMain>();
    // Qt reports a child of a hidden window as not visible, so statisticsVisible would stay false
    // without this.
    window->show();
    return window;
}

std::string RunTest::Work(const std::string& name) const
{
    return work_.filePath(QString::fromStdString(name)).toStdString();
}

std::string RunTest::Tone(const std::string& name, int sfFormat, int rate, int channels,
                          double seconds, double frequency)
{
    const std::string path = Work(name);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the path is
    // returned even if writing failed.
    EXPECT_TRUE(zota::test::WriteTone(path, sfFormat, rate, channels, seconds, frequency)) << path;
    return path;
}

std::string RunTest::WmaCopy(const std::string& fixture)
{
    if (!WmaAvailable())
        return {};
    const std::string path = Work(fixture);
    QFile::copy(QStringLiteral(ZOTA_WMA_FIXTURES "/") + QString::fromStdString(fixture),
                QString::fromStdString(path));
    return path;
}

bool RunTest::WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Sleeping instead would leave this thread's queued signals and timers undelivered. The 10
        // ms cap brings the loop back to the condition and the clock even under a steady flow of
        // events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool RunTest::StartRunAndWaitForProgress(TRecordingMain& window, const std::string& source)
{
    // Shared with the hook, which outlives this call.
    const auto running = std::make_shared<bool>(false);
    window.onProgress = [running](TRecordingMain&, int) { *running = true; };
    window.Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window.EncodeActionExecute();
    return WaitFor([&] { return *running; });
}

bool RunTest::WaitForRunEnd(TZOTAMain& window, int timeoutMs)
{
    // A window that never started a run also has no worker and passes at once, so start the run
    // first.
    return WaitFor([&] { return window.Session().Worker() == nullptr; }, timeoutMs);
}

QTreeWidgetItem* RunTest::RowNamed(const TZOTAMain& window, const QString& name)
{
    for (int i = 0; i < window.Jobs().JobCount(); ++i) {
        if (window.Jobs().JobAt(i)->text(NameColumn) == name)
            return window.Jobs().JobAt(i);
    }
    return nullptr;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // stat follows links: a folder counts as existing, a dangling link does not.
    return ::stat(path.c_str(), &st) == 0;
}

double ToneOf(const std::string& mp3, double* seconds, int* rate)
{
    const auto audio = zota::test::DecodeAudio(mp3);
    // On this path seconds and rate keep the caller's values.
    if (!audio.ok || audio.frames == 0)
        return 0.0;
    if (seconds)
        *seconds = audio.Seconds();
    if (rate)
        *rate = audio.sampleRate;
    return zota::test::DominantFrequency(audio.Channel(0), audio.sampleRate);
}

QString Localized(const QString& text)
{
    QString localized = text;
    return localized.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

bool StartProgram(const std::string& files, QProcess& program, QProcessEnvironment env)
{
    env.insert(QStringLiteral("ZOTA_AUTOENCODE_FILES"), QString::fromStdString(files));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer's tracer crashes at the exit of the whole GUI program (a
    // tool fault, exit status 1); the same code is leak-checked in-process by
    // the window tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
#endif
    program.setProcessEnvironment(env);
    // Only the default mode is changed, to let the program's errors reach the test output; a mode
    // the caller chose stays.
    if (program.processChannelMode() == QProcess::SeparateChannels)
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZOTA_PROGRAM_PATH), {});
    return program.waitForStarted();
}

bool RunProgram(const std::string& files, QProcess& program, const QProcessEnvironment& env)
{
    if (!StartProgram(files, program, env))
        return false;
    // True means only that the program ended, whatever its exit code; the caller checks that.
    if (program.waitForFinished(60000))
        return true;
    program.kill();
    program.waitForFinished();
    return false;
}

