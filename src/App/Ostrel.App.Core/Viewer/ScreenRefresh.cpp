#include "App/Ostrel.App.Core/Viewer/ScreenRefresh.h"

namespace Ostrel::App::Core::Realtime {

void ScreenRefresh::ImageShown(int64_t now)
{
    if (RequestedAt != 0 && now >= RequestedAt)
        RequestedAt = 0;
}

bool ScreenRefresh::ShouldReopen(int64_t now)
{
    // Written as a difference compared with the delay, so that no sum overflows.
    if (RequestedAt == 0 || now < RequestedAt || now - RequestedAt < ReopenAfterMilliseconds)
        return false;
    RequestedAt = 0;
    return true;
}

} // namespace Ostrel::App::Core::Realtime
