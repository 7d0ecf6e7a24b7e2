#pragma once

namespace Ostrel::App::ViewModels {

// A page or section that holds timers, subscriptions or loops; its owner
// calls Dispose when it lets it go.
class IDisposable {
public:
    virtual ~IDisposable() = default;
    virtual void Dispose() = 0;
};

} // namespace Ostrel::App::ViewModels
