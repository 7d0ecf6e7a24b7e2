#pragma once

#include <QCoroTask>

#include <chrono>

namespace Ostrel::App::Views {

// The screen viewer's windows and tabs, as far as the shell needs them.
class ScreenViewerView {
public:
    ScreenViewerView() = delete;

    // Closes every viewer and stops every session shown in tabs; completes
    // when all have stopped or the limit is over, and never fails on it.
    static QCoro::Task<void> CloseAllAsync(std::chrono::milliseconds limit);
};

} // namespace Ostrel::App::Views
