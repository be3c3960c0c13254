// The window going away while its worker runs: the close question, and
// destruction while the worker waits for a question box.
#include "RunFixture.h"

#include "Debug.h"
#include "GuiQuestion.h"
#include "JobItem.h"

#include <QTreeWidget>

#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

TEST_F(RunTest, ClosingMidRunAsksThenStopsAndWaitsForTheWorker)
{
    const std::string source = Tone("long.wav", Wav16, 44100, 2, 10.0, 440);
    auto window = OpenRecordingWindow();
    ASSERT_TRUE(StartRunAndWaitForProgress(*window, source));

    answer = true;
    EXPECT_TRUE(window->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(QString::fromStdString(questions[0].text), window->Texts().askForExit);
    window.reset(); // waits for the worker

    EXPECT_NEAR(ToneOf(source.substr(0, source.size() - 4) + ".mp3"), 440, 13);
    EXPECT_TRUE(FileExists(source));
}

TEST_F(RunTest, AnsweringNoToTheCloseQuestionKeepsTheRunGoing)
{
    const std::string source = Tone("tone.wav", Wav16, 44100, 2, 4.0, 440);
    auto window = OpenRecordingWindow();
    ASSERT_TRUE(StartRunAndWaitForProgress(*window, source));

    answer = false;
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(WaitForRunEnd(*window));
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ProgressColumn), Localized(QStringLiteral("100.00%")));
    // No run, no question.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(questions.size(), 1u);
}

// The worker's question goes to the GUI thread, which is busy destroying the
// window: the destruction answers it and the worker ends.
TEST_F(RunTest, DestroyingTheWindowReleasesAWorkerWaitingForAQuestion)
{
    const std::string source = Tone("tone.wav", Wav16, 44100, 2, 1.0, 440);
    InstallGuiQuestionHandler();
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false;
    bool guiIdle = false;
    SetReportObserver([&](const std::string&) {
        std::unique_lock lock(mutex);
        reported = true;
        changed.notify_all();
        // Hold the question back until the GUI thread stops taking events.
        changed.wait(lock, [&] { return guiIdle; });
    });

    auto window = OpenRecordingWindow();
    window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    // Two missing folder levels: the worker raises and reports.
    window->Jobs().JobAt(0)->setText(ResultPathColumn, QString::fromStdString(Work("no/such/tone.mp3")));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return reported;
    }));
    {
        std::lock_guard lock(mutex);
        guiIdle = true;
    }
    changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window.reset();

    SetReportObserver(nullptr);
    EXPECT_TRUE(LogText().contains(QStringLiteral("EInOutError")));
}

// No in the exception log stops the worker and closes the window without
// the close question.
TEST_F(RunTest, NoInTheExceptionLogStopsTheRunAndClosesWithoutAsking)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string second = Tone("second.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    window->onProgress = [](TRecordingMain&, int) { throw std::runtime_error("step failed"); };
    window->Jobs().AddJob(QString::fromStdString(first), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(second), QStringLiteral("44100"));
    answer = false;
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 10000));

    EXPECT_EQ(questions.size(), 1u) << "only the log's question";
    EXPECT_FALSE(FileExists(second.substr(0, second.size() - 4) + ".mp3"));
    window.reset();
}
