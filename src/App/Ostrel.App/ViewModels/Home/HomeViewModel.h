#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "contracts/App/SignInRecords.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <cstdint>

namespace Ostrel::App::ViewModels {

class AppearanceOptionsViewModel;
class CameraOptionsViewModel;
class LanguageOptionsViewModel;
class Navigator;
class NetworkStatusViewModel;
class OptionsViewModel;
class ScreenOptionsViewModel;
class SupportPanelViewModel;
class TeamViewModel;
class UpdateOptionsViewModel;

// The sections of the home page; the view passes their numbers.
enum class HomeSection : std::int32_t { Sessions = 0, Devices = 1, Team = 2, Network = 3, Account = 4, Options = 5 };

// The signed-in home page: one view model per section, the visible section
// and the periodic work of the shown one (the team every ten seconds, the
// audio and camera lists every three), the account header, the sidebar's
// state and the sign-out. Made by the navigator, which disposes it when it
// leaves the page. UI thread only.
class HomeViewModel : public PageViewModel {
    Q_OBJECT
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Options/AppearanceOptionsViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Options/CameraOptionsViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Options/LanguageOptionsViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Options/OptionsViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Team/TeamViewModel.h")
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Updates/UpdateOptionsViewModel.h")
    Q_PROPERTY(Ostrel::App::ViewModels::SupportPanelViewModel* Support READ Support CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::NetworkStatusViewModel* Network READ Network CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::TeamViewModel* Team READ Team CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::OptionsViewModel* Options READ Options CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ScreenOptionsViewModel* ScreenOptions READ ScreenOptions CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::CameraOptionsViewModel* CameraOptions READ CameraOptions CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::LanguageOptionsViewModel* Language READ Language CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::UpdateOptionsViewModel* Updates READ Updates CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AppearanceOptionsViewModel* Appearance READ Appearance CONSTANT)
    Q_PROPERTY(QString DisplayName READ DisplayName CONSTANT)
    Q_PROPERTY(QString Email READ Email CONSTANT)
    Q_PROPERTY(QString OrganizationName READ OrganizationName CONSTANT)
    Q_PROPERTY(QString RoleLabel READ RoleLabel CONSTANT)
    Q_PROPERTY(QString Summary READ Summary CONSTANT)
    Q_PROPERTY(QString Initials READ Initials CONSTANT)
    Q_PROPERTY(bool FromDirectory READ FromDirectory CONSTANT)
    // The section's number; a write is ShowSection.
    Q_PROPERTY(int Section READ SectionNumber WRITE SetSectionNumber NOTIFY SectionChanged)
    Q_PROPERTY(bool IsSessions READ IsSessions NOTIFY IsSessionsChanged)
    Q_PROPERTY(bool IsDevices READ IsDevices NOTIFY IsDevicesChanged)
    Q_PROPERTY(bool IsTeam READ IsTeam NOTIFY IsTeamChanged)
    Q_PROPERTY(bool IsNetwork READ IsNetwork NOTIFY IsNetworkChanged)
    Q_PROPERTY(bool IsAccount READ IsAccount NOTIFY IsAccountChanged)
    Q_PROPERTY(bool IsOptions READ IsOptions NOTIFY IsOptionsChanged)
    Q_PROPERTY(QString SectionTitle READ SectionTitle NOTIFY SectionTitleChanged)
    Q_PROPERTY(bool IsSidebarCollapsed READ IsSidebarCollapsed NOTIFY IsSidebarCollapsedChanged)
    Q_PROPERTY(QString SidebarToggleTip READ SidebarToggleTip NOTIFY SidebarToggleTipChanged)
    Q_PROPERTY(bool IsSigningOut READ IsSigningOut NOTIFY IsSigningOutChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ToggleSidebarCommand READ ToggleSidebarCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ShowSectionCommand READ ShowSectionCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SignOutCommand READ SignOutCommand CONSTANT)
public:
    // Builds every section and starts the support panel, then the network
    // page. The navigator is required; what the shell and the computer
    // give comes from its HomeParts.
    HomeViewModel(Navigator* navigator, Contracts::App::AppUserProfile profile, QObject* parent = nullptr);
    ~HomeViewModel() override;

    Navigator* GetNavigator() const { return m_navigator; }
    const Contracts::App::AppUserProfile& Profile() const { return m_profile; }

    SupportPanelViewModel* Support() const { return m_support; }
    NetworkStatusViewModel* Network() const { return m_network; }
    TeamViewModel* Team() const { return m_team; }
    OptionsViewModel* Options() const { return m_options; }
    ScreenOptionsViewModel* ScreenOptions() const { return m_screenOptions; }
    CameraOptionsViewModel* CameraOptions() const { return m_cameraOptions; }
    LanguageOptionsViewModel* Language() const { return m_language; }
    UpdateOptionsViewModel* Updates() const { return m_updates; }
    AppearanceOptionsViewModel* Appearance() const { return m_appearance; }

    const QString& DisplayName() const { return m_profile.DisplayName; }
    const QString& Email() const { return m_profile.Email; }
    const QString& OrganizationName() const { return m_profile.OrganizationName; }
    const QString& RoleLabel() const { return m_profile.RoleLabel; }
    const QString& Summary() const { return m_summary; }
    const QString& Initials() const { return m_initials; }
    bool FromDirectory() const { return m_profile.FromDirectory; }

    HomeSection Section() const { return m_section; }
    // Equal does nothing; else the section's eight names announce the
    // change around the store and the section's work.
    void SetSection(HomeSection section);
    int SectionNumber() const { return static_cast<int>(m_section); }
    void SetSectionNumber(int section) { SetSection(static_cast<HomeSection>(section)); }
    bool IsSessions() const { return m_section == HomeSection::Sessions; }
    bool IsDevices() const { return m_section == HomeSection::Devices; }
    bool IsTeam() const { return m_section == HomeSection::Team; }
    bool IsNetwork() const { return m_section == HomeSection::Network; }
    bool IsAccount() const { return m_section == HomeSection::Account; }
    bool IsOptions() const { return m_section == HomeSection::Options; }
    QString SectionTitle() const { return TitleOf(m_section); }
    // The section's title in the current language; an unknown one is the sessions'.
    static QString TitleOf(HomeSection section);

    bool IsSidebarCollapsed() const { return m_collapseSet ? m_collapsed : m_narrow; }
    QString SidebarToggleTip() const;
    bool IsSigningOut() const { return m_signingOut; }

    void ShowSection(HomeSection section) { SetSection(section); }
    // The technician's own choice, kept until the page changes side of the width.
    void ToggleSidebar();
    // The view's width test (below 1000); a change drops the technician's choice.
    void SetNarrow(bool narrow);
    // The navigator's sign-out, with IsSigningOut set first and never cleared.
    QCoro::Task<void> SignOutAsync();

    RelayCommand* ToggleSidebarCommand();
    // Its parameter: a HomeSection or its number; anything else does nothing.
    RelayCommand* ShowSectionCommand();
    // Not executable while a sign-out runs.
    AsyncRelayCommand* SignOutCommand();

    // The header's initials: the same rule as the team rows'.
    static QString GetInitials(const QString& name);

signals:
    void SectionChanged();
    void IsSessionsChanged();
    void IsDevicesChanged();
    void IsTeamChanged();
    void IsNetworkChanged();
    void IsAccountChanged();
    void IsOptionsChanged();
    void SectionTitleChanged();
    void IsSidebarCollapsedChanged();
    void SidebarToggleTipChanged();
    void IsSigningOutChanged();

protected:
    void OnDispose() override;

private:
    void OnSectionChanged(HomeSection section);
    void ShowSectionParameter(const QVariant& parameter);
    void SidebarChanged();

    Navigator* m_navigator;
    Contracts::App::AppUserProfile m_profile;
    QString m_summary;
    QString m_initials;
    OptionsViewModel* m_options = nullptr;
    ScreenOptionsViewModel* m_screenOptions = nullptr;
    AppearanceOptionsViewModel* m_appearance = nullptr;
    CameraOptionsViewModel* m_cameraOptions = nullptr;
    SupportPanelViewModel* m_support = nullptr;
    LanguageOptionsViewModel* m_language = nullptr;
    UpdateOptionsViewModel* m_updates = nullptr;
    NetworkStatusViewModel* m_network = nullptr;
    TeamViewModel* m_team = nullptr;
    HomeSection m_section = HomeSection::Sessions;
    bool m_narrow = false;
    bool m_collapseSet = false;
    bool m_collapsed = false;
    bool m_signingOut = false;
    RelayCommand* m_toggleSidebar = nullptr;
    RelayCommand* m_showSection = nullptr;
    AsyncRelayCommand* m_signOut = nullptr;
};

} // namespace Ostrel::App::ViewModels

Q_DECLARE_METATYPE(Ostrel::App::ViewModels::HomeSection)
