// A call from a worker thread that runs on the GUI thread while the worker
// waits: the worker's synchronised steps and its questions both go through it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Shared by the hand-offs of parallel workers and their questions: while one
// question is open, no other question is asked and no other hand-off starts.
class QuestionTurn {
public:
    // Waits for the turn, runs ask on the calling thread, gives the turn back.
    template <typename Ask>
    auto Take(Ask&& ask)
    {
        Holder holder(*this);
        return ask();
    }
    // Waits while another thread holds the turn; false once released.
    bool WaitForFree() const;
    // Every waiter goes on; nobody waits until Renew.
    void Release();
    void Renew();

private:
    struct Holder {
        explicit Holder(QuestionTurn& turn);
        ~Holder();
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        QuestionTurn& turn;
        bool held = false;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

class GuiHandOff {
public:
    // context lives on the GUI thread; turn, when given, pauses the hand-offs
    // while another worker's question is open.
    explicit GuiHandOff(QObject* context, std::shared_ptr<QuestionTurn> turn = nullptr);

    // Runs step on the GUI thread and waits for it; an exception of the step
    // is raised here. False when the hand-off was released before the step
    // ran: it then never runs. A step already running when the release comes
    // (a box's own event loop) ends after Run returned, so it must own what
    // it writes. GUI thread: runs the step at once.
    bool Run(const std::function<void()>& step);

    // The waiting and every later hand-off return at once without the step.
    void Release();
    // Hand-offs wait again.
    void Renew();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool released = false;
    };
    QObject* context_;
    std::shared_ptr<QuestionTurn> turn_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
