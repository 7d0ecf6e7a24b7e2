#pragma once

#include <QtCore/qnamespace.h>

#include <exception>
#include <functional>

class QObject;

namespace Ostrel {

// Runs the action on the UI (application) thread, after the current event.
void PostToUi(std::function<void()> action);

// Runs the action on the target's thread, after the current event there; the
// call is dropped when the target is destroyed before it runs. The target must
// be alive when PostTo is called (it may go at any time after). For native
// callbacks that must not reach an object whose owner has let it go.
// Priorities are Qt's posted-event ones: high stands for the toolkit's render
// priority, low for its background priority; within one priority the posts
// keep their order. An exception that leaves the action goes to ReportUiError.
void PostTo(QObject* target, std::function<void()> action, Qt::EventPriority priority = Qt::NormalEventPriority);

// True on the application's main thread.
bool IsUiThread();

// Where exceptions that escape our code on the UI thread end up (posted
// steps, commands, event delivery): the error log and a notice, once the
// shell installs its hook. The default writes a trace line.
using UiErrorHandler = std::function<void(std::exception_ptr)>;
void SetUiErrorHandler(UiErrorHandler handler);
void ReportUiError(std::exception_ptr error);

} // namespace Ostrel
