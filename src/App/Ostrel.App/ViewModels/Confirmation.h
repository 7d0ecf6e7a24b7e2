#pragma once

#include "App/Ostrel.App.Core/Presentation/TwoStepConfirmation.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"

#include <chrono>
#include <memory>

namespace Ostrel::App::ViewModels {

// Two clicks for a destructive button: the first arms it (its owner relabels
// it from IsArmed), a second within five seconds confirms. An armed
// confirmation falls back by itself when the five seconds are up. UI thread
// only.
class Confirmation : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(bool IsArmed READ IsArmed NOTIFY IsArmedChanged)
public:
    static constexpr std::chrono::milliseconds DisarmAfter = Core::Presentation::TwoStepConfirmation::Window;

    // The clock and the disarm timer come from `time`, which must outlive this.
    explicit Confirmation(const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);
    ~Confirmation() override;

    // True when the caller must run the action now; false when the click only armed.
    bool Click();
    void Disarm();
    bool IsArmed() const { return m_armed; }

signals:
    void IsArmedChanged();

private:
    Core::Presentation::TwoStepConfirmation m_core;
    std::unique_ptr<IUiTimer> m_timer;
    bool m_armed = false;
};

} // namespace Ostrel::App::ViewModels
