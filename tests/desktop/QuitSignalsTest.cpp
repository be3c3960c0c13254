// SIGINT, SIGTERM and SIGHUP: known at once, acted on by the GUI thread.
#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

// The program's exit status reads Received() after its event loop: a signal
// that came as the run ended, before the loop could hand it on, used to end
// the program with status 0.
TEST(QuitSignals, EachSignalIsKnownBeforeTheEventLoopHandsItOn)
{
    std::vector<int> handed;
    const QuitSignals quitSignals([&](int signal) { handed.push_back(signal); });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        handed.clear();
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(QuitSignals::Received(), signal) << "the program was not ended";
        EXPECT_TRUE(handed.empty()) << "only the event loop hands a signal on";
        QElapsedTimer clock;
        clock.start();
        while (handed.empty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(handed, std::vector<int>{signal});
    }
}

} // namespace
