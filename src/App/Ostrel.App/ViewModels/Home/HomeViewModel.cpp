#include "HomeViewModel.h"

#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Team/TeamMemberItem.h"

namespace Ostrel::App::ViewModels {

HomeViewModel::HomeViewModel(Navigator* navigator, Contracts::App::AppUserProfile profile, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_profile(std::move(profile))
{
}

AsyncRelayCommand* HomeViewModel::SignOutCommand()
{
    return AsyncCommand(m_signOut, [this] { return m_navigator->SignOutAsync(); });
}

QString HomeViewModel::GetInitials(const QString& name)
{
    return TeamMemberItem::GetInitials(name);
}

} // namespace Ostrel::App::ViewModels
