#pragma once

#include "App/Ostrel.App/ViewModels/Disposable.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "common/CancellationToken.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace Ostrel::App::ViewModels {

// What a guarded await throws once its page is disposed or deleted: a
// cancellation, so commands and launched tasks end on it without a word.
class PageClosed : public OperationCanceled {
public:
    PageClosed()
        : OperationCanceled(QStringLiteral("The page was closed."))
    {
    }
};

// Awaits an operation for an object that may be deleted meanwhile: once it
// is gone, the await ends in PageClosed, whatever the operation gave.
template <typename T> QCoro::Task<T> AwaitWhileAlive(QPointer<QObject> owner, QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!owner)
                throw PageClosed();
            throw;
        }
        if (!owner)
            throw PageClosed();
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            if (!owner)
                throw PageClosed();
            throw;
        }
        if (!owner)
            throw PageClosed();
        co_return std::move(*value);
    }
}

// Whether a page is still open (neither disposed nor deleted). A copy may
// outlive the page and still be asked.
class PageLife {
public:
    explicit operator bool() const { return m_page && !m_token.IsCancellationRequested(); }
    void ThrowIfClosed() const
    {
        if (!*this)
            throw PageClosed();
    }
    CancellationToken Token() const { return m_token; }

private:
    friend class PageViewModel;
    PageLife(QObject* page, CancellationToken token)
        : m_page(page)
        , m_token(std::move(token))
    {
    }
    QPointer<QObject> m_page;
    CancellationToken m_token;
};

// The base of the pages and sections: a cancellation of the page's own that
// Dispose cancels, awaits that stop once the page is closed, commands made
// on first use, and failures that reach the UI error hook with a trace line.
//
// In a page coroutine every await of an outside operation goes through
// Guard: once the page is closed, nothing after it runs (the run ends with
// PageClosed, which no one reports). The page's own coroutines guard their
// own awaits, so awaiting one needs no Guard. A catch-all of a page
// coroutine starts with TraceHandledFailure. UI thread only.
class PageViewModel : public ViewModelBase, public IDisposable {
    Q_OBJECT
public:
    explicit PageViewModel(QObject* parent = nullptr);
    // Cancels the page's token; a derived page with OnDispose work calls
    // Dispose from its own destructor.
    ~PageViewModel() override;

    // Cancelled by Dispose.
    CancellationToken Cancellation() const { return m_cancellation.Token(); }
    bool IsDisposed() const { return m_disposed; }
    // Once: cancels the page's token, then OnDispose.
    void Dispose() final;

    // The trace line of a failure: its type and its text.
    static QString DescribeFailure(std::exception_ptr failure);

protected:
    // The derived page's own release (timers, subscriptions); runs once.
    virtual void OnDispose() { }

    PageLife Life() { return PageLife(this, m_cancellation.Token()); }

    // Awaits the task; throws PageClosed as soon as the page is closed (the
    // task itself runs on to its end), and after it when the page closed
    // meanwhile, whatever the task's outcome.
    template <typename T>
    QCoro::Task<T> Guard(QCoro::Task<T> task)
    {
        return Guarded(std::move(task), Life());
    }

    // Call first in a catch-all of a page coroutine that maps a failure to a
    // text of its own: rethrows the page's closing and out-of-memory, leaves
    // a trace line for any other failure (not for a cancellation) and
    // returns, so that the page shows its text. Throws PageClosed when the
    // page closed meanwhile, so that nothing after it runs.
    void TraceHandledFailure() const;

    // Starts the task without awaiting it; its failure reaches the UI error
    // hook with a trace line, its cancellation nothing.
    void Launch(QCoro::Task<void> task);

    // The command in `field`, made on first use. `execute` is a member
    // function of the page or a callable, without arguments or with the
    // command's parameter. A failure leaves a trace line and reaches the UI
    // error hook (through the command); a cancellation ends it quietly.
    template <typename Field, typename F>
    Field* Command(Field*& field, F execute, RelayCommand::CanExecuteFunction canExecute = {})
    {
        static_assert(std::is_base_of_v<Field, RelayCommand>, "a RelayCommand field");
        if (!field) {
            field = new RelayCommand(
                [this, execute](const QVariant& parameter) {
                    try {
                        Invoke(execute, parameter);
                    } catch (const OperationCanceled&) {
                    } catch (...) {
                        TraceFailure(std::current_exception(), Where());
                        throw;
                    }
                },
                std::move(canExecute), this);
        }
        return field;
    }
    // The same for a task: an AsyncRelayCommand, which does not start again
    // while a run is under way.
    template <typename Field, typename F>
    Field* AsyncCommand(Field*& field, F execute, RelayCommand::CanExecuteFunction canExecute = {})
    {
        static_assert(std::is_base_of_v<Field, AsyncRelayCommand>, "a RelayCommand or AsyncRelayCommand field");
        if (!field) {
            field = new AsyncRelayCommand(
                [this, execute](QVariant parameter) { return Traced(Invoke(execute, parameter), Where()); },
                std::move(canExecute), this);
        }
        return field;
    }

private:
    template <typename T>
    static QCoro::Task<T> Guarded(QCoro::Task<T> task, PageLife life)
    {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
        try {
            if constexpr (std::is_void_v<T>)
                co_await WaitAsync(std::move(task), life.Token());
            else
                value.emplace(co_await WaitAsync(std::move(task), life.Token()));
        } catch (...) {
            life.ThrowIfClosed();
            throw;
        }
        life.ThrowIfClosed();
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*value);
    }

    template <typename F>
    decltype(auto) Invoke(F& execute, const QVariant& parameter)
    {
        using Function = std::remove_cv_t<F>;
        if constexpr (std::is_member_function_pointer_v<Function>) {
            using Page = typename MemberOf<Function>::Type;
            static_assert(std::is_base_of_v<PageViewModel, Page>, "a member function of the page");
            if constexpr (std::is_invocable_v<Function, Page*, const QVariant&>)
                return (static_cast<Page*>(this)->*execute)(parameter);
            else
                return (static_cast<Page*>(this)->*execute)();
        } else if constexpr (std::is_invocable_v<F&, const QVariant&>) {
            return execute(parameter);
        } else {
            return execute();
        }
    }

    template <typename M>
    struct MemberOf;
    template <typename R, typename C, typename... A>
    struct MemberOf<R (C::*)(A...)> {
        using Type = C;
    };
    template <typename R, typename C, typename... A>
    struct MemberOf<R (C::*)(A...) const> {
        using Type = C;
    };

    QString Where() const;
    static void TraceFailure(std::exception_ptr failure, const QString& where);
    static QCoro::Task<void> Traced(QCoro::Task<void> task, QString where);
    static QCoro::Task<void> Observed(QCoro::Task<void> task, QString where);

    CancellationTokenSource m_cancellation;
    bool m_disposed = false;
};

} // namespace Ostrel::App::ViewModels
