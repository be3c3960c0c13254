/*
 * Posts a step to the GUI thread's event queue and blocks the calling worker until the step has
 * finished or the hand-off is released. Both sides share the call's record and the state by
 * pointer, so either may leave first. A QuestionTurn holds new hand-offs back while a question is
 * open. The released flag of either class wakes its waiters and stays set until Renew.
 */
#include "GuiHandOff.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>

QuestionTurn::Holder::Holder(QuestionTurn& owner) : turn(owner)
{
    std::unique_lock lock(turn.mutex_);
    turn.changed_.wait(lock, [&] { return !turn.held_ || turn.released_; });
    if (!turn.released_) {
        turn.held_ = true;
        held = true;
    }
}

QuestionTurn::Holder::~Holder()
{
    // A holder let through by a release never took the turn, and must not clear it for the thread
    // that has it.
    if (!held)
        return;
    {
        std::lock_guard lock(turn.mutex_);
        turn.held_ = false;
    }
    turn.changed_.notify_all();
}

bool QuestionTurn::WaitForFree() const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held_ || released_; });
    return !released_;
}

void QuestionTurn::Release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void QuestionTurn::Renew()
{
    std::lock_guard lock(mutex_);
    released_ = false;
}

GuiHandOff::GuiHandOff(QObject* context, std::shared_ptr<QuestionTurn> turn)
    : context_(context), turn_(std::move(turn))
{
}

bool GuiHandOff::Run(const std::function<void()>& step)
{
    // A step queued from the GUI thread could not run while that same thread waited for it.
    if (QThread::currentThread() == context_->thread()) {
        step();
        return true;
    }
    if (turn_)
        turn_->WaitForFree();
    struct Call {
        bool finished = false;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->released)
            return false;
    }
    QMetaObject::invokeMethod(
        context_,
        [call, state, step] {
            {
                // Checked again, as the release may come between posting and running. The lock is
                // dropped before the step, which may itself call Release and would block on it.
                std::lock_guard lock(state->mutex);
                if (state->released)
                    return;
            }
            std::exception_ptr error;
            // The exception must not escape into Qt's event loop; it is kept for the waiting
            // worker to rethrow.
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(state->mutex);
                call->finished = true;
                call->error = error;
            }
            state->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return call->finished || state->released; });
    if (call->error)
        std::rethrow_exception(call->error);
    return call->finished;
}

void GuiHandOff::Release()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->done.notify_all();
}

void GuiHandOff::Renew()
{
    std::lock_guard lock(state_->mutex);
    state_->released = false;
}
