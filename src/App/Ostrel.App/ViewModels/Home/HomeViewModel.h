#pragma once

#include "App/Ostrel.App/ViewModels/Disposable.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "contracts/App/SignInRecords.h"

namespace Ostrel::App::ViewModels {

class Navigator;

// The signed-in home page: who is signed in, and signing out.
class HomeViewModel : public ViewModelBase, public IDisposable {
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SignOutCommand READ SignOutCommand CONSTANT)
public:
    HomeViewModel(Navigator* navigator, Contracts::App::AppUserProfile profile, QObject* parent = nullptr);

    Navigator* GetNavigator() const { return m_navigator; }
    const Contracts::App::AppUserProfile& Profile() const { return m_profile; }
    QString DisplayName() const { return m_profile.DisplayName; }
    AsyncRelayCommand* SignOutCommand();

    bool IsDisposed() const { return m_disposed; }
    void Dispose() override { m_disposed = true; }

private:
    Navigator* m_navigator;
    Contracts::App::AppUserProfile m_profile;
    AsyncRelayCommand* m_signOut = nullptr;
    bool m_disposed = false;
};

} // namespace Ostrel::App::ViewModels
