#pragma once

#include <functional>

namespace Ostrel {

// Runs the action on the UI (application) thread, after the current event.
void PostToUi(std::function<void()> action);

// True on the application's main thread.
bool IsUiThread();

} // namespace Ostrel
