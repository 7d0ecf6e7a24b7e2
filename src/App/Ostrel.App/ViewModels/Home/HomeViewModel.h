#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "contracts/App/SignInRecords.h"

namespace Ostrel::App::ViewModels {

class Navigator;

// The signed-in home page: who is signed in, and signing out.
class HomeViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SignOutCommand READ SignOutCommand CONSTANT)
public:
    HomeViewModel(Navigator* navigator, Contracts::App::AppUserProfile profile, QObject* parent = nullptr);

    Navigator* GetNavigator() const { return m_navigator; }
    const Contracts::App::AppUserProfile& Profile() const { return m_profile; }
    QString DisplayName() const { return m_profile.DisplayName; }
    AsyncRelayCommand* SignOutCommand();

    // The header's initials: the same rule as the team rows'.
    static QString GetInitials(const QString& name);

private:
    Navigator* m_navigator;
    Contracts::App::AppUserProfile m_profile;
    AsyncRelayCommand* m_signOut = nullptr;
};

} // namespace Ostrel::App::ViewModels
