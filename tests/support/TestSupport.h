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

} // namespace OstrelTest
