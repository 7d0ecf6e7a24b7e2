#pragma once

#include "common/Errors.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <functional>

namespace OstrelTest {

// Runs the event loop until the task completes and returns its result or
// rethrows its exception (QCoro's own waitFor never returns on an exception).
template <typename T>
T Run(QCoro::Task<T>&& task)
{
    struct Outcome {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
        std::exception_ptr error;
    };
    auto wrapper = [](QCoro::Task<T> inner, Outcome* out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                out->value.emplace(co_await std::move(inner));
        } catch (...) {
            out->error = std::current_exception();
        }
    };
    Outcome outcome;
    QCoro::waitFor(wrapper(std::move(task), &outcome));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// What a hostile input cost a child process: its exit, the growth of its
// resident memory over the start (peak minus start), and the wall time.
struct ChildCost {
    bool Exited = false;   // ran to its end (not killed, not crashed)
    int ExitCode = -1;     // the body's result: 0 passed
    long long PeakGrowthKiB = 0;
    std::chrono::milliseconds Elapsed{};
    QString Text() const;
};

// Runs the body in a forked child and measures it; the child is killed after
// `limit`. The body returns 0 when its own expectations held. For code that
// needs no event loop of the parent's.
ChildCost RunInChild(const std::function<int()>& body, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// The parameter an ArgumentError names, or "<no error>" when the call succeeds.
template <typename F>
QString ArgumentErrorOf(F&& call)
{
    try {
        call();
    } catch (const Ostrel::ArgumentError& error) {
        return error.Parameter();
    }
    return QStringLiteral("<no error>");
}

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& bytes);

// Sets an environment variable until the end of the scope, then puts back
// what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace OstrelTest
