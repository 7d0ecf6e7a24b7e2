#pragma once

#include <QObject>

#include <functional>

namespace Ostrel::Transport {

// Runs the action on the target's thread, after the current event there;
// dropped when the target is destroyed first. Safe to call from any thread
// while the caller keeps the target alive.
void PostTo(QObject* target, std::function<void()> action);

} // namespace Ostrel::Transport
