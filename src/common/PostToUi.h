#pragma once

#include <exception>
#include <functional>

namespace Ostrel {

// Runs the action on the UI (application) thread, after the current event.
void PostToUi(std::function<void()> action);

// True on the application's main thread.
bool IsUiThread();

// Where exceptions that escape our code on the UI thread end up (posted
// steps, commands, event delivery): the error log and a notice, once the
// shell installs its hook. The default writes a trace line.
using UiErrorHandler = std::function<void(std::exception_ptr)>;
void SetUiErrorHandler(UiErrorHandler handler);
void ReportUiError(std::exception_ptr error);

} // namespace Ostrel
