/*
 * Serialises dialog questions as coroutines. An asker takes the free slot in Showing, or queues a
 * Waiter and suspends on its Turn; once shown, it suspends on Answered until Complete sets the
 * index. It then hides its dialog and frees the slot, which ServeNext hands to the oldest waiter.
 * The coroutines hold the shared State and not the queue, so they can finish after it is
 * destroyed.
 */
#include "DialogQueue.h"

#include "common/Tasks.h"

#include <QCoroSignal>

namespace Ostrel::App::Views {

struct DialogQueue::Waiter {
    int CancelIndex = 0;
    Detail::Completion Turn;
    Detail::Completion Answered;
    std::optional<int> Index;
};

DialogQueue::DialogQueue()
    : m_state(std::make_shared<State>())
{
}

DialogQueue::~DialogQueue()
{
    Close();
}

bool DialogQueue::IsShowing() const
{
    return m_state->Showing != nullptr;
}

bool DialogQueue::IsClosed() const
{
    return m_state->Closed;
}

int DialogQueue::Waiting() const
{
    return static_cast<int>(m_state->Waiters.size());
}

QCoro::Task<int> DialogQueue::AskAsync(int cancelIndex, std::function<void()> show, std::function<void(int)> hide)
{
    return Ask(m_state, cancelIndex, std::move(show), std::move(hide));
}

QCoro::Task<int> DialogQueue::Ask(std::shared_ptr<State> state, int cancelIndex, std::function<void()> show,
    std::function<void(int)> hide)
{
    if (state->Closed)
        co_return cancelIndex;
    auto waiter = std::make_shared<Waiter>();
    waiter->CancelIndex = cancelIndex;
    if (state->Showing || !state->Waiters.empty()) {
        state->Waiters.push_back(waiter);
        if (!waiter->Turn.IsDone())
            co_await qCoro(&waiter->Turn, &Detail::Completion::completed);
        // Close fires Turn as well, so waking up is no proof that the slot is this waiter's.
        if (state->Closed || state->Showing != waiter)
            co_return cancelIndex;
    } else {
        state->Showing = waiter;
    }
    if (show)
        show();
    if (!waiter->Answered.IsDone())
        co_await qCoro(&waiter->Answered, &Detail::Completion::completed);
    const int index = waiter->Index.value_or(cancelIndex);
    // After Close the hide callback is skipped, and the closing window has to reset its dialog
    // itself.
    if (hide && !state->Closed)
        hide(index);
    if (state->Showing == waiter) {
        state->Showing.reset();
        ServeNext(*state);
    }
    co_return index;
}

bool DialogQueue::Complete(int index)
{
    const std::shared_ptr<Waiter>& showing = m_state->Showing;
    // A set Index marks the question as answered, so a second click cannot change the result
    // before the asker resumes.
    if (!showing || showing->Index)
        return false;
    showing->Index = index;
    // Resumes the asker from the event loop, never inside a click or a key.
    showing->Answered.PostComplete();
    return true;
}

bool DialogQueue::CompleteWithCancel()
{
    return m_state->Showing && Complete(m_state->Showing->CancelIndex);
}

void DialogQueue::Close()
{
    if (m_state->Closed)
        return;
    m_state->Closed = true;
    CompleteWithCancel();
    while (!m_state->Waiters.empty()) {
        const std::shared_ptr<Waiter> next = m_state->Waiters.front();
        m_state->Waiters.pop_front();
        next->Turn.PostComplete();
    }
}

void DialogQueue::ServeNext(State& state)
{
    if (state.Waiters.empty())
        return;
    // The slot is filled before the waiter resumes, so a question asked in between queues up
    // instead of showing over it.
    state.Showing = state.Waiters.front();
    state.Waiters.pop_front();
    state.Showing->Turn.PostComplete();
}

} // namespace Ostrel::App::Views
