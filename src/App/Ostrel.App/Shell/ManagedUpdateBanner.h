#pragma once

#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace Ostrel::App {

// Keeps the window's notice line in step with the machine-wide updater's
// state, never overwriting a notice that another part of the console set.
class ManagedUpdateBanner : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes Interval { 5 };

    // None on a per-user copy; else a running banner that has refreshed once.
    static std::unique_ptr<ManagedUpdateBanner> Start(ViewModels::MainWindowViewModel* window);
    static bool IsInstalling();

    ~ManagedUpdateBanner() override;
    void Dispose();

    // On the UI thread: at start and on every tick.
    void Refresh();
    bool IsRunning() const { return m_timer.isActive(); }

private:
    explicit ManagedUpdateBanner(ViewModels::MainWindowViewModel* window);

    QPointer<ViewModels::MainWindowViewModel> m_window;
    QTimer m_timer;
    std::optional<QString> m_lastText;
};

} // namespace Ostrel::App
