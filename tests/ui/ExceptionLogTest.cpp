// The exception log seen from the window: questions on the GUI thread, No ends
// the program, escaped exceptions become records.
#include "UiFixture.h"

#include "Debug.h"
#include "Exception.h"
#include "GuiQuestion.h"
#include "app/ZotaApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// The defaults mean that no box appeared. The object must outlive the polling timer, which writes
// to it by reference.
struct SeenBox {
    bool seen = false;
    bool onGuiThread = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
};

// Answers the next question box with the given button, noting what it showed.
void AnswerNextBox(SeenBox& seen, QMessageBox::StandardButton button)
{
    // A modal box runs its own event loop inside the asking call, so the answer has to come from a
    // timer that fires within that loop.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.seen = true;
        seen.onGuiThread = box->thread() == qApp->thread() &&
                           QThread::currentThread() == qApp->thread();
        seen.icon = box->icon();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        // The box must contain this button, since button() gives null for one it lacks.
        box->button(button)->click();
        // Deleted later because the timer is still inside its own timeout handler.
        poll->deleteLater();
    });
    poll->start(10);
}

// Keeps the event loop running while waiting, since a blocked GUI thread could never show the
// worker's question. After about 10 seconds it gives up and returns the flag as it stands.
bool WaitFor(const std::atomic<bool>& flag)
{
    QElapsedTimer timer;
    timer.start();
    while (!flag && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return flag;
}

class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw EConvertError("'x' is not a valid integer value");
        return QObject::event(e);
    }
};

} // namespace

TEST_F(UiTest, ReportFromAnotherThreadIsAskedOnTheGuiThread)
{
    WriteStore();
    auto window = OpenWindow();
    // With this handler the question becomes a real message box for the timer to click, instead of
    // an entry in questions.
    InstallGuiQuestionHandler();
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::Yes);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        ReportError("report from the worker");
        // Reached only after ReportError returns, so done also means that the question was
        // answered.
        done = true;
    });
    // The result is kept so that join comes before the assertion: a failed ASSERT returns at once,
    // and destroying a joinable std::thread ends the program.
    const bool finished = WaitFor(done);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(seen.seen);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.caption, QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("The program encountered with an exception.\n")));
    EXPECT_TRUE(window->isVisible()) << "Yes goes on";
    EXPECT_EQ(LogText(), QStringLiteral("report from the worker\r\n"));
}

TEST_F(UiTest, NoStopsTheRunAndEndsWithoutTheCloseQuestion)
{
    WriteStore();
    auto window = OpenWindow();
    FakeRun run;
    window->Session().SetWorker(&run);
    answer = false;

    std::atomic<bool> done{false};
    std::thread worker([&] {
        ReportError("failure on the worker");
        done = true;
    });
    ASSERT_TRUE(WaitFor(done));
    worker.join();
    EXPECT_TRUE(run.terminated) << "the stop request is set at once";
    QElapsedTimer timer;
    timer.start();
    // The window closes through the event loop, so events are processed until it is hidden or 5
    // seconds have passed.
    while (window->isVisible() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(questions.size(), 1u) << "only the log's question, not the close question";
    window.reset();
    EXPECT_NE(StoredValue(QStringLiteral("MWidth")), QStringLiteral("<missing>"))
        << "the window's destruction work still runs";
}

// A run that ends when its worker thread does.
class JoiningRun : public EncodeRun {
public:
    explicit JoiningRun(std::thread& worker) : worker_(worker) {}
    // Does nothing, so the worker can end only once its question is answered.
    void Terminate() override {}
    // Blocks the GUI thread until the worker ends, so the pending question must be released before
    // this or without the event loop. The test relies on this join and has none of its own.
    void WaitForEnd() override { worker_.join(); }

private:
    std::thread& worker_;
};

TEST_F(UiTest, DestructionDuringAWorkersQuestionDoesNotDeadlock)
{
    WriteStore();
    auto window = OpenWindow();
    InstallGuiQuestionHandler();
    std::atomic<bool> asked{false};
    std::atomic<bool> yes{false};
    std::thread worker([&] {
        asked = true;
        yes = AskQuestion("caption", "question from the worker");
    });
    JoiningRun run(worker);
    window->Session().SetWorker(&run);
    // Spins without processing events. The flag is set just before AskQuestion, so destruction may
    // begin before or after the question is actually pending.
    while (!asked)
        std::this_thread::yield();
    // The GUI thread never serves the question: it goes straight to destruction.
    window.reset();
    // Safe to read here because the join during destruction has let the worker finish its
    // assignment.
    EXPECT_TRUE(yes) << "the worker goes on and sees its stop request";
    // Gives a box request still in the queue its chance to run; it must find the question settled
    // and show nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box for an answered question";
}

TEST_F(UiTest, ExceptionEscapingAnEventHandlerLeavesARecord)
{
    WriteStore();
    auto window = OpenWindow();
    ThrowingObject receiver;
    QEvent event(QEvent::User);
    const ExceptionHandler handler = [&window](const std::exception& e) {
        window->ApplicationEventsException(e);
    };
    // An event whose handler threw counts as not handled, hence false.
    EXPECT_FALSE(NotifyReportingExceptions(*qApp, &receiver, &event, handler));
    ASSERT_EQ(questions.size(), 1u);

    const QString log = LogText();
    // Anchored at both ends, so the log must hold this one record and nothing else. The time may
    // be any text on its line, but the address needs eight uppercase hex digits: 004A1F3C matches,
    // 4a1f3c does not.
    const QRegularExpression record(
        QStringLiteral("^---Exception info---\r\n DateTime: [^\r\n]+\r\n Exception: EConvertError\r\n"
                       " Msg:'x' is not a valid integer value\r\n Address: [0-9A-F]{8}\r\n"
                       "---Excepiton info---\r\n\r\n$"));
    EXPECT_TRUE(record.match(log).hasMatch()) << log.toStdString();
}

TEST_F(UiTest, EventsWithoutExceptionsAreDeliveredAsUsual)
{
    // A plain QObject does not handle QEvent::User, so the returned value says little; the test
    // checks that neither the handler nor a question was triggered.
    QObject receiver;
    QEvent event(QEvent::User);
    bool handled = false;
    NotifyReportingExceptions(*qApp, &receiver, &event, [&](const std::exception&) { handled = true; });
    EXPECT_FALSE(handled);
    EXPECT_TRUE(questions.empty());
}
