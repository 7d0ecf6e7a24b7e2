#include "ScreenViewerView.h"

namespace Ostrel::App::Views {

QCoro::Task<void> ScreenViewerView::CloseAllAsync(std::chrono::milliseconds)
{
    // No viewer window exists yet: nothing to wait for.
    co_return;
}

} // namespace Ostrel::App::Views
