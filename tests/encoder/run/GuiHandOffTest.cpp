// The one hand-off from a worker thread to the GUI thread: the step runs on
// the GUI thread, its exception comes back, a release frees the worker, and a
// held question turn holds the hand-offs back.
#include "encoder/run/GuiHandOff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

// A question that holds the turn on its own thread until it is answered.
class OpenQuestion {
public:
    // Returns only once the callback is running, so a test can count on the turn being held from
    // the next line on.
    explicit OpenQuestion(QuestionTurn& turn)
        : asker_([this, &turn] {
              turn.Take([this] {
                  asking_ = true;
                  while (!answered_)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  return true;
              });
          })
    {
        while (!asking_)
            std::this_thread::yield();
    }
    ~OpenQuestion()
    {
        // The answer must come before the join, or the asker would loop forever. Answering twice
        // is harmless, as it only sets a flag.
        Answer();
        asker_.join();
    }
    void Answer() { answered_ = true; }

private:
    std::atomic<bool> asking_{false};
    std::atomic<bool> answered_{false};
    // Declared last so that both flags are initialised before the thread that uses them starts.
    std::thread asker_;
};

// Processes events until done is set; false after timeoutMs.
bool Pump(const std::atomic<bool>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // At most about 5 ms per pass, so that the flag and the clock are looked at again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(GuiHandOff, RunsTheStepOnTheGuiThreadAndReturnsItsException)
{
    QObject context;
    GuiHandOff handOff(&context);
    const QThread* gui = QThread::currentThread();
    std::atomic<bool> done{false};
    // Plain variables are enough here: they are read only after the worker has been joined.
    const QThread* ranOn = nullptr;
    bool raised = false;
    std::thread worker([&] {
        handOff.Run([&] { ranOn = QThread::currentThread(); });
        try {
            // Thrown on the GUI thread but caught in the worker; if it did not come back through
            // Run, raised would stay false.
            handOff.Run([] { throw std::runtime_error("step"); });
        } catch (const std::runtime_error&) {
            raised = true;
        }
        done = true;
    });
    EXPECT_TRUE(Pump(done));
    worker.join();
    EXPECT_EQ(ranOn, gui);
    EXPECT_TRUE(raised);
}

TEST(GuiHandOff, ReleaseFreesAWaitingWorkerAndTheStepNeverRuns)
{
    QObject context;
    GuiHandOff handOff(&context);
    std::atomic<bool> ran{false};
    auto result = std::async(std::launch::async, [&] { return handOff.Run([&] { ran = true; }); });
    // Gives the worker time to start waiting. This thread processes no events meanwhile, so the
    // step cannot run before the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handOff.Release();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    // Delivers whatever the worker had posted; a step given up by the release must not run late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    // Later hand-offs return at once, until renewed.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return handOff.Run([] {}); }).get());
}

TEST(GuiHandOff, AHeldQuestionTurnHoldsTheHandOffsBack)
{
    QObject context;
    auto turn = std::make_shared<QuestionTurn>();
    GuiHandOff handOff(&context, turn);
    std::atomic<bool> stepDone{false};
    OpenQuestion question(*turn);
    std::thread worker([&] {
        handOff.Run([] {});
        stepDone = true;
    });
    // Events are processed for the full 200 ms, so it is the held turn and not an idle loop that
    // keeps the step back.
    EXPECT_FALSE(Pump(stepDone, 200)) << "no hand-off while the question is open";
    question.Answer();
    EXPECT_TRUE(Pump(stepDone));
    worker.join();
}

TEST(GuiHandOff, OneQuestionAtATime)
{
    QuestionTurn turn;
    std::atomic<int> open{0};
    std::atomic<int> most{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([&] {
            turn.Take([&] {
                // With turns kept, open goes 0, 1, 0 for each asker and most stays 1. The sleep
                // widens the window in which a second asker would raise open to 2.
                most = std::max(most.load(), ++open);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --open;
                return true;
            });
        });
    }
    for (std::thread& asker : askers)
        asker.join();
    EXPECT_EQ(most, 1);
}

TEST(GuiHandOff, AReleasedTurnLetsEveryoneGo)
{
    auto turn = std::make_shared<QuestionTurn>();
    OpenQuestion question(*turn);
    auto waiter = std::async(std::launch::async, [&] { return turn->WaitForFree(); });
    // The question is still unanswered at this point, so it is the release that ends the wait, and
    // the false result tells the waiter that the turn did not become free.
    turn->Release();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
}

} // namespace
