#pragma once

#include <chrono>
#include <exception>

namespace Ostrel::App::Core::Links {

// The reconnect policy of the file link and the screen session.
class LinkRetry {
public:
    // The wait after `attempt` failures in a row: 2, 5, 15, then 30 s; below 1
    // counts as 1, above 4 as 4.
    static std::chrono::milliseconds Delay(int attempt);
    // False for a refusal of the server (exactly an AppApiException), an
    // outdated client and anything not supported here; true for every other
    // error and for none.
    static bool ShouldRetry(std::exception_ptr error);
};

} // namespace Ostrel::App::Core::Links
