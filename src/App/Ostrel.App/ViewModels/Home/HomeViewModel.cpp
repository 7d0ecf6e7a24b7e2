/*
 * Builds the signed-in page from child view models and hands each its store, devices or shell
 * action from HomeParts, with a default where a part is empty. The visible section then steers
 * them: a change from the view, the command or the support panel's signals passes through
 * SetSection, which stores it and lets OnSectionChanged start or stop the periodic work. The
 * support panel's requests also supply the predicate given to the language and update pages.
 * Teardown depends on order: dispose first, then delete the children while the profile still
 * exists.
 */
#include "HomeViewModel.h"

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeParts.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/AppearanceOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/CameraOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/LanguageOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/OptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/ScreenOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "App/Ostrel.App/ViewModels/Team/TeamMemberItem.h"
#include "App/Ostrel.App/ViewModels/Team/TeamViewModel.h"
#include "App/Ostrel.App/ViewModels/Updates/UpdateOptionsViewModel.h"
#include "client/Stores/ChatHistoryStore.h"
#include "client/Stores/OptionStores.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace Ostrel::App::ViewModels {

using Texts::ShellTexts;

namespace {

// The unobserved-task hook's name for the refreshes a section change starts.
const QString RefreshSource = QStringLiteral("page d'accueil");

// No customer's agent connected to any of the panel's requests; asked anew at each call.
std::function<bool()> NoAgentConnected(SupportPanelViewModel* panel)
{
    // The weak pointer lets the predicate outlive the panel; once the panel is gone no request can
    // hold an agent, so the answer is true.
    return [panel = QPointer<SupportPanelViewModel>(panel)] {
        if (!panel)
            return true;
        for (const SupportRequestItemViewModel* tile : panel->Requests())
            if (tile->HasAgent())
                return false;
        return true;
    };
}

std::function<void()> OrNothing(std::function<void()> action)
{
    // Calling an empty std::function throws, so an absent action becomes one that does nothing and
    // the receiver need not test it.
    return action ? std::move(action) : [] {};
}

} // namespace

HomeViewModel::HomeViewModel(Navigator* navigator, Contracts::App::AppUserProfile profile, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_profile(std::move(profile))
{
    // Tested before the navigator is first used; a throw here leaves no child behind, and the
    // destructor does not run.
    if (!navigator)
        throw ArgumentError(QStringLiteral("navigator"));
    const HomeParts& parts = navigator->GetHomeParts();
    Core::AppServices& services = navigator->Services();

    m_summary = m_profile.RoleLabel + QStringLiteral(" \u00B7 ") + m_profile.OrganizationName;
    m_initials = GetInitials(m_profile.DisplayName);

    m_options = new OptionsViewModel(
        std::make_shared<const Client::AudioOptionsStore>(Client::AudioOptionsStore::DefaultFilePath()),
        parts.AudioDevices ? parts.AudioDevices : OptionsViewModel::DefaultLister(), services.Time(), this);
    m_screenOptions = new ScreenOptionsViewModel(
        std::make_shared<const Client::ScreenOptionsStore>(Client::ScreenOptionsStore::DefaultFilePath()), this);
    // A copy, because the parts are read-only here and an empty member must be replaced before the
    // page takes it.
    AppearanceOptionsViewModel::Apply apply = parts.ApplyAppearance;
    if (!apply)
        apply = [](const Client::AppearanceOptions&) {};
    m_appearance = new AppearanceOptionsViewModel(
        std::make_shared<const Client::AppearanceOptionsStore>(Client::AppearanceOptionsStore::DefaultFilePath()),
        std::move(apply), this);
    m_cameraOptions = new CameraOptionsViewModel(
        std::make_shared<const Client::CameraOptionsStore>(Client::CameraOptionsStore::DefaultFilePath()),
        parts.Cameras ? parts.Cameras : CameraOptionsViewModel::DefaultLister(), services.Time(), this);

    // The panel asks for the audio options at each call, so it sees later changes; if the audio
    // page is already gone it gets default options.
    QPointer<OptionsViewModel> audio(m_options);
    m_support = new SupportPanelViewModel(
        navigator, Client::ChatHistoryStores::CreateDefault(m_profile.Id), &m_profile,
        [audio] { return audio ? audio->Options() : Client::AudioOptions {}; }, this);

    Client::ApiClient* api = &services.Api();
    // Made after the support panel because NoAgentConnected takes the pointer's value now: a null
    // one would make the predicate true for good. The same holds for the update page below.
    m_language = new LanguageOptionsViewModel(
        &services.Language(),
        [api](std::optional<QString> code) {
            // No chosen code travels as a null string, and the fresh token means that this page
            // cannot cancel the call.
            return api->SetLanguageAsync(code.value_or(QString()), CancellationToken());
        },
        NoAgentConnected(m_support), OrNothing(parts.Restart), this);

    std::shared_ptr<const Core::AppUpdate> update = parts.Update;
    if (!update)
        update = std::make_shared<const Core::AppUpdate>(Core::AppUpdate::Shipped());
    m_updates = new UpdateOptionsViewModel(NoAgentConnected(m_support), OrNothing(parts.Close),
        std::make_shared<Core::ErrorLog>(Core::ErrorLog::DefaultPath()), std::move(update), services.Time(), this);

    connect(
        m_support, &SupportPanelViewModel::DeviceSessionStarted, this, [this] { SetSection(HomeSection::Sessions); });
    connect(
        m_support, &SupportPanelViewModel::TransferOfferArrived, this, [this] { SetSection(HomeSection::Sessions); });

    m_network = new NetworkStatusViewModel(navigator, parts.NetworkChanges.data(), parts.Relays, this);
    m_team = new TeamViewModel(navigator, this);

    // Started only when every child exists and the two signals are connected, so a signal raised
    // at start-up meets a complete page.
    m_support->Start();
    m_network->Start();
}

HomeViewModel::~HomeViewModel()
{
    // Needed here because a virtual call made from the base destructor would no longer reach this
    // class's OnDispose.
    Dispose();
    // The panel reads the profile, which goes before the children would.
    delete m_team;
    // Deleting a child by hand also takes it off the parent's list, so QObject does not delete it
    // a second time.
    delete m_network;
    delete m_updates;
    delete m_language;
    delete m_support;
    delete m_cameraOptions;
    delete m_appearance;
    delete m_screenOptions;
    delete m_options;
}

// Covers the two pages the constructor starts and the three with a refresh timer; the other
// children are only deleted.
void HomeViewModel::OnDispose()
{
    m_support->Dispose();
    m_network->Dispose();
    m_team->Dispose();
    m_options->Dispose();
    m_cameraOptions->Dispose();
}

void HomeViewModel::SetSection(HomeSection section)
{
    // Choosing the shown section again neither refreshes its lists nor restarts its timers.
    if (section == m_section)
        return;
    static const char* const names[]
        = { "Section", "IsSessions", "IsDevices", "IsTeam", "IsNetwork", "IsAccount", "IsOptions", "SectionTitle" };
    for (const char* name : names)
        OnPropertyChanging(name);
    m_section = section;
    // Runs between the store and the change notices, so the timers already match the section when
    // the bindings read it.
    OnSectionChanged(section);
    for (const char* name : names)
        OnPropertyChanged(name);
}

// Each timer has a start and a stop branch, so no memory of the former section is needed: Team to
// Options stops the team timer and starts the audio and camera ones, and Sessions stops all three.
void HomeViewModel::OnSectionChanged(HomeSection section)
{
    if (section == HomeSection::Network)
        m_network->Shown();

    if (section == HomeSection::Team) {
        // Refreshes at once instead of leaving the old list up until the timer's first tick.
        FireAndForget(m_team->RefreshAsync(), RefreshSource);
        m_team->StartRefreshTimer();
    } else {
        m_team->StopRefreshTimer();
    }

    if (section == HomeSection::Options) {
        FireAndForget(m_options->RefreshAsync(), RefreshSource);
        m_options->StartRefreshTimer();
    } else {
        m_options->StopRefreshTimer();
    }

    if (section == HomeSection::Options) {
        FireAndForget(m_cameraOptions->RefreshAsync(), RefreshSource);
        m_cameraOptions->StartRefreshTimer();
        // The predicate behind this command is only polled, and its answer may have changed while
        // the options were hidden, so the view is told to ask again.
        m_language->RestartCommand()->NotifyCanExecuteChanged();
        m_updates->RefreshInstall();
    } else {
        m_cameraOptions->StopRefreshTimer();
    }
}

QString HomeViewModel::TitleOf(HomeSection section)
{
    // Without a default label a compiler can warn when a new section has no title.
    switch (section) {
    case HomeSection::Devices:
        return ShellTexts::Devices();
    case HomeSection::Team:
        return ShellTexts::Team();
    case HomeSection::Network:
        return ShellTexts::Network();
    case HomeSection::Account:
        return ShellTexts::Account();
    case HomeSection::Options:
        return ShellTexts::Options();
    case HomeSection::Sessions:
        break;
    }
    return ShellTexts::SessionsTitle();
}

QString HomeViewModel::SidebarToggleTip() const
{
    return IsSidebarCollapsed() ? ShellTexts::ExpandMenu() : ShellTexts::CollapseMenu();
}

void HomeViewModel::ToggleSidebar()
{
    // Must be read before m_collapseSet changes. In a narrow window with no choice made it is true
    // through m_narrow, so the toggle stores false and the sidebar opens.
    const bool collapsed = IsSidebarCollapsed();
    m_collapseSet = true;
    m_collapsed = !collapsed;
    SidebarChanged();
}

void HomeViewModel::SetNarrow(bool narrow)
{
    // Resizing from 1200 to 1100 stays on the same side, so the technician's choice survives.
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    m_collapseSet = false;
    m_collapsed = false;
    SidebarChanged();
}

void HomeViewModel::SidebarChanged()
{
    OnPropertyChanged("IsSidebarCollapsed");
    OnPropertyChanged("SidebarToggleTip");
}

QCoro::Task<void> HomeViewModel::SignOutAsync()
{
    SetProperty(m_signingOut, true, "IsSigningOut");
    // The navigator shows the sign-in page, which disposes this one: nothing here after it.
    co_await m_navigator->SignOutAsync();
}

RelayCommand* HomeViewModel::ToggleSidebarCommand()
{
    return Command(m_toggleSidebar, &HomeViewModel::ToggleSidebar);
}

RelayCommand* HomeViewModel::ShowSectionCommand()
{
    return Command(m_showSection, &HomeViewModel::ShowSectionParameter);
}

AsyncRelayCommand* HomeViewModel::SignOutCommand()
{
    return AsyncCommand(m_signOut, &HomeViewModel::SignOutAsync);
}

void HomeViewModel::ShowSectionParameter(const QVariant& parameter)
{
    if (parameter.metaType() == QMetaType::fromType<HomeSection>()) {
        ShowSection(parameter.value<HomeSection>());
        return;
    }
    // QML gives numbers as doubles: a whole one in range is a section number.
    if (parameter.typeId() == QMetaType::Bool)
        return;
    bool ok = false;
    const double number = parameter.toDouble(&ok);
    // The range is tested before the cast, since converting a double outside int's range is
    // undefined. 3.0 passes as Network, while 2.5, a NaN or text that is no number is ignored.
    if (!ok || !std::isfinite(number) || number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return;
    ShowSection(static_cast<HomeSection>(static_cast<int>(number)));
}

QString HomeViewModel::GetInitials(const QString& name)
{
    return TeamMemberItem::GetInitials(name);
}

} // namespace Ostrel::App::ViewModels
