#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Ostrel::App::ViewModels {

template <class Signature> class Operation;

// A std::function that the panel binds to one request and hands to a view,
// shared by every copy, so that records holding it compare by identity: two
// copies of one operation are equal, two operations made apart are not. An
// empty one stands for an operation that is absent.
template <class Result, class... Args> class Operation<Result(Args...)> {
public:
    using Function = std::function<Result(Args...)>;

    Operation() = default;
    Operation(std::nullptr_t) { }
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Operation> && std::is_constructible_v<Function, F>)
        Operation(F&& function)
    {
        Function made(std::forward<F>(function));
        if (made)
            m_function = std::make_shared<const Function>(std::move(made));
    }

    explicit operator bool() const { return m_function != nullptr; }
    // Calling an absent operation throws std::bad_function_call.
    Result operator()(Args... args) const
    {
        if (!m_function)
            throw std::bad_function_call();
        return (*m_function)(std::forward<Args>(args)...);
    }

    bool operator==(const Operation& other) const { return m_function == other.m_function; }

private:
    std::shared_ptr<const Function> m_function;
};

} // namespace Ostrel::App::ViewModels
