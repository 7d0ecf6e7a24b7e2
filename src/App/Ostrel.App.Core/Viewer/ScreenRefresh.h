#pragma once

#include <cstdint>

namespace Ostrel::App::Core::Realtime {

// Watches one full-image request: the view sets RequestedAt (milliseconds of
// a monotonic clock, at least 1) when it asks, and 0 when it stops waiting.
struct ScreenRefresh {
    static constexpr int64_t ReopenAfterMilliseconds = 3000;

    // 0: nothing awaited.
    int64_t RequestedAt = 0;

    // An image was shown at now: a request made at or before it is answered.
    void ImageShown(int64_t now);
    // True once, when the awaited image is 3 s late; the view then reopens the session.
    bool ShouldReopen(int64_t now);
};

} // namespace Ostrel::App::Core::Realtime
