// Hundreds of later starts handing their files to the window, also while a
// window is starting and while it closes: each hand-off is taken, or finds
// nobody listening and may serve itself, and nothing crashes.
#include "DesktopFixture.h"

#include "Main.h"
#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int HandOffs = 300;
constexpr int SenderThreads = 3;
constexpr int Windows = 12;
constexpr int HandOffsPerWindow = 20;

struct Tally {
    std::atomic<int> handed{0};
    std::atomic<int> noListener{0};
    std::atomic<int> unanswered{0};
    std::atomic<bool> stop{false};
};

} // namespace

// A later start whose message a closing window had accepted but not answered
// ended with "did not take the files" instead of going to the next window.
TEST_F(DesktopTest, HundredsOfHandOffsWhileWindowsStartAndClose)
{
    WriteStore();
    const QStringList files = {Wav(QStringLiteral("a.wav")), Wav(QStringLiteral("b.wav"))};
    const QString folder = PrivateRuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString socketPath = SingleInstance(folder).SocketPath();

    Tally tally;
    std::vector<std::unique_ptr<QThread>> senders;
    for (int s = 0; s < SenderThreads; ++s) {
        senders.emplace_back(QThread::create([&tally, &socketPath, &files, s] {
            while (!tally.stop.load()) {
                switch (HandOver(socketPath, {files[s % files.size()]}, SingleInstance::TimeoutMs)) {
                case Handover::Handed:
                    ++tally.handed;
                    break;
                case Handover::NoListener:
                    // Between two windows: a real start would serve itself now.
                    ++tally.noListener;
                    QThread::msleep(1);
                    break;
                case Handover::Unanswered:
                case Handover::Dropped:
                    ++tally.unanswered;
                    break;
                }
            }
        }));
        senders.back()->start();
    }

    // Windows come and go as in the program's main: the socket serves before
    // the window exists, and goes only after the window has closed.
    int windows = 0;
    const QDeadlineTimer deadline(120000);
    while ((tally.handed.load() < HandOffs || windows < Windows) && !deadline.hasExpired()) {
        std::optional<SingleInstance> instance(std::in_place, folder);
        TZOTAMain* target = nullptr;
        QStringList early;
        const auto start = instance->HandOverOrServe({}, [&](const QStringList& paths) {
            if (target)
                target->OpenPaths(paths);
            else
                early << paths;
        });
        ASSERT_EQ(start, SingleInstance::Start::Serving);
        QTest::qWait(1); // hand-offs while the window is being made
        auto window = std::make_unique<TZOTAMain>();
        target = window.get();
        window->show();
        window->OpenPaths(std::exchange(early, {}));
        const int goal = tally.handed.load() + HandOffsPerWindow;
        while (tally.handed.load() < goal && !deadline.hasExpired())
            QTest::qWait(1);
        window->close();
        QTest::qWait(1); // hand-offs while it closes
        target = nullptr;
        instance.reset();
        window.reset();
        ++windows;
    }
    tally.stop = true;
    for (auto& sender : senders)
        ASSERT_TRUE(sender->wait(30000));

    EXPECT_GE(tally.handed.load(), HandOffs);
    EXPECT_GE(windows, Windows);
    EXPECT_EQ(tally.unanswered.load(), 0) << "a sender was left without an answer";
}
