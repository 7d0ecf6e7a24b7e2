#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "client/Stores/OptionStores.h"

#include <memory>

namespace Ostrel::App::ViewModels {

// The screen page of the options: whether each support session's screen
// opens in a window of its own or as a tab of the shared tabs window. A
// change is saved at once. UI thread only.
class ScreenOptionsViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(bool WindowPerSupport READ WindowPerSupport WRITE SetWindowPerSupport NOTIFY WindowPerSupportChanged)
public:
    // A null store is refused.
    explicit ScreenOptionsViewModel(std::shared_ptr<const Client::ScreenOptionsStore> store, QObject* parent = nullptr);

    // As last loaded or saved; read when a screen opens, so screens already
    // open stay where they are.
    const Client::ScreenOptions& Options() const { return m_options; }

    bool WindowPerSupport() const { return m_windowPerSupport; }
    void SetWindowPerSupport(bool on);

signals:
    void WindowPerSupportChanged();

private:
    std::shared_ptr<const Client::ScreenOptionsStore> m_store;
    Client::ScreenOptions m_options;
    bool m_windowPerSupport = false;
    bool m_loading = false;
};

} // namespace Ostrel::App::ViewModels
