#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace Ostrel::App::Core::Presentation {

// Arm-then-confirm for a dangerous button: the first click arms it, a second
// click within five seconds confirms.
class TwoStepConfirmation {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds Window{ 5 };

    // The clock defaults to the system's monotonic clock.
    explicit TwoStepConfirmation(Clock clock = {});

    bool IsArmed() const;
    // True when this click confirms (and disarms); otherwise arms and returns false.
    bool Click();
    // Forgets an arming click.
    void Disarm();

private:
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_armedAt;
};

} // namespace Ostrel::App::Core::Presentation
