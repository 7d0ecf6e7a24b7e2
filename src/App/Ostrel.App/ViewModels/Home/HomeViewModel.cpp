#include "HomeViewModel.h"

#include "App/Ostrel.App/ViewModels/Navigator.h"

namespace Ostrel::App::ViewModels {

HomeViewModel::HomeViewModel(Navigator* navigator, Contracts::App::AppUserProfile profile, QObject* parent)
    : ViewModelBase(parent)
    , m_navigator(navigator)
    , m_profile(std::move(profile))
{
}

AsyncRelayCommand* HomeViewModel::SignOutCommand()
{
    if (!m_signOut) {
        m_signOut = new AsyncRelayCommand(
            [this](QVariant) -> QCoro::Task<void> { co_await m_navigator->SignOutAsync(); }, {}, this);
    }
    return m_signOut;
}

} // namespace Ostrel::App::ViewModels
