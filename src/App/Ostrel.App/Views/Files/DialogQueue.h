#pragma once

#include <QCoroTask>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::Views {

// The commander window's questions, shown one at a time in the order they
// were asked. Once the window closed, the one showing and every one queued or
// asked later answers its cancel index at once: a copy waiting on a conflict
// holds its direction's lock, so no question may stay unanswered. UI thread
// only.
class DialogQueue {
public:
    DialogQueue();
    ~DialogQueue();
    DialogQueue(const DialogQueue&) = delete;
    DialogQueue& operator=(const DialogQueue&) = delete;

    // Waits for its turn, shows the dialog, waits for Complete or Close and
    // hides it through `hide` (before the next one shows); returns the index.
    QCoro::Task<int> AskAsync(int cancelIndex, std::function<void()> show, std::function<void(int)> hide);

    // Ends the dialog showing with this index; false when none shows or it
    // already ended (later clicks and keys find it done).
    bool Complete(int index);
    bool CompleteWithCancel();
    // The window closed.
    void Close();

    bool IsShowing() const;
    bool IsClosed() const;
    int Waiting() const;

private:
    struct Waiter;
    // Shared with the askers, which may resume after the window went.
    struct State {
        bool Closed = false;
        std::shared_ptr<Waiter> Showing;
        std::deque<std::shared_ptr<Waiter>> Waiters;
    };
    static QCoro::Task<int> Ask(std::shared_ptr<State> state, int cancelIndex, std::function<void()> show,
        std::function<void(int)> hide);
    static void ServeNext(State& state);

    std::shared_ptr<State> m_state;
};

} // namespace Ostrel::App::Views
