/*
 * Looks for a newer version, tells the outcome in a status text and starts the install. CheckAsync
 * takes one of three ways, depending on how the console is installed: it asks the updater service,
 * shows the migration reminder, or searches through AppUpdate. A find leaves either m_serviceReady
 * or m_pending behind, and InstallAsync goes by these: it closes the console for the service or
 * installs the pending update itself. The setters of m_busy and m_hasUpdate also notify the
 * commands whose state depends on them.
 */
#include "UpdateOptionsViewModel.h"

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/ManagedUpdateCheck.h"
#include "App/Ostrel.App/Texts/OptionsTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "client/ClientInfo.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/UpdateTexts.h"

#include <QPointer>

namespace Ostrel::App::ViewModels {

namespace {

using Core::ManagedCheckResult;
using Core::PendingUpdate;
using Core::UpdateSearch;
using Core::UpdateSearchResult;
using Core::Texts::UpdateTexts;
using Texts::OptionsTexts;
using Texts::ShellTexts;

// A missing version is filled in as empty text, and a pattern that cannot be filled is shown as it
// is.
QString Formatted(const QString& format, const std::optional<QString>& version)
{
    return Localization::CompositeFormat(format, { version.value_or(QString()) }).value_or(format);
}

} // namespace

UpdateOptionsViewModel::UpdateOptionsViewModel(std::function<bool()> canInstall, std::function<void()> close,
    std::shared_ptr<Core::ErrorLog> log, std::shared_ptr<const Core::AppUpdate> update, const TimeSource& time,
    QObject* parent)
    : PageViewModel(parent)
    , m_canInstall(std::move(canInstall))
    , m_close(std::move(close))
    , m_log(std::move(log))
    , m_update(std::move(update))
    , m_time(time)
    , m_description(Formatted(OptionsTexts::UpdatesDescription(), OwnVersion()))
    , m_installLabel(OptionsTexts::UpdateInstallAndRestart())
{
    // The members are tested, not the parameters, which have been moved from by now. An empty
    // close is accepted.
    if (!m_canInstall)
        throw ArgumentError(QStringLiteral("canInstall"));
    if (!m_log)
        throw ArgumentError(QStringLiteral("log"));
    if (!m_update)
        throw ArgumentError(QStringLiteral("update"));
}

UpdateOptionsViewModel::~UpdateOptionsViewModel() = default;

QString UpdateOptionsViewModel::OwnVersion()
{
    return Client::ClientInfo::CurrentVersion();
}

bool UpdateOptionsViewModel::InstallBlocked() const
{
    // Leaves m_busy out, unlike CanInstall: a running check or install disables the command but
    // does not count as blocked.
    return m_hasUpdate && !m_canInstall();
}

bool UpdateOptionsViewModel::CanInstall() const
{
    return m_hasUpdate && !m_busy && m_canInstall();
}

AsyncRelayCommand* UpdateOptionsViewModel::CheckCommand()
{
    return AsyncCommand(m_checkCommand, &UpdateOptionsViewModel::CheckAsync, [this](const QVariant&) { return CanCheck(); });
}

AsyncRelayCommand* UpdateOptionsViewModel::InstallCommand()
{
    return AsyncCommand(
        m_installCommand, &UpdateOptionsViewModel::InstallAsync, [this](const QVariant&) { return CanInstall(); });
}

void UpdateOptionsViewModel::RefreshInstall()
{
    // The m_canInstall callback is asked afresh on each read and announces no change itself, so
    // whoever knows that its answer changed has to call this.
    OnPropertyChanged("InstallBlocked");
    InstallCommand()->NotifyCanExecuteChanged();
}

void UpdateOptionsViewModel::SetStatus(std::optional<QString> status)
{
    SetProperty(m_status, std::move(status), "Status", { "HasStatus" });
}

void UpdateOptionsViewModel::SetBusy(bool busy)
{
    if (!SetProperty(m_busy, busy, "IsBusy"))
        return;
    CheckCommand()->NotifyCanExecuteChanged();
    InstallCommand()->NotifyCanExecuteChanged();
}

void UpdateOptionsViewModel::SetHasUpdate(bool hasUpdate)
{
    if (!SetProperty(m_hasUpdate, hasUpdate, "HasUpdate", { "InstallBlocked" }))
        return;
    InstallCommand()->NotifyCanExecuteChanged();
}

void UpdateOptionsViewModel::SetInstallLabel(const QString& label)
{
    SetProperty(m_installLabel, label, "InstallLabel");
}

QCoro::Task<void> UpdateOptionsViewModel::PauseAsync(std::chrono::milliseconds delay)
{
    // On the given clock, so that tests move time themselves.
    auto completion = std::make_unique<Detail::Completion>();
    // The callback holds a bare pointer to the completion, so the registration is declared after
    // it and destroyed first.
    auto registration = m_time.CancelAfter(delay).Register([c = completion.get()] { c->PostComplete(); });
    // If the delay has already run out, the signal has passed, and waiting for it would never end.
    if (!completion->IsDone())
        co_await qCoro(completion.get(), &Detail::Completion::completed);
}

QCoro::Task<void> UpdateOptionsViewModel::CheckAsync()
{
    SetBusy(true);
    // What an earlier check found is dropped before the new search, so InstallAsync cannot act on
    // an old result.
    SetHasUpdate(false);
    m_pending.reset();
    m_serviceReady = false;
    SetStatus(OptionsTexts::UpdateSearching());
    QPointer<UpdateOptionsViewModel> self(this);
    std::exception_ptr failure;
    try {
        if (Core::ConsoleInstallation::IsMachineWide())
            co_await CheckWithServiceAsync();
        else if (Core::ConsoleCoexistence::IsPerUserCopy())
            SetStatus(ShellTexts::MigrationReminder());
        else
            co_await CheckWithUpdateFrameworkAsync();
    } catch (...) {
        // Kept rather than handled, so that the busy state is cleared first and the caller still
        // gets the exception. The page may have been deleted during the wait, hence the test of
        // self.
        failure = std::current_exception();
    }
    if (self)
        SetBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> UpdateOptionsViewModel::CheckWithServiceAsync()
{
    // Taken before the request goes out; Interpret and both time limits below count from this
    // moment.
    const QDateTime requestedAt = m_time.UtcNow();
    if (!Core::ManagedUpdateCheck::Request()) {
        SetStatus(OptionsTexts::UpdateServiceUnavailable());
        co_return;
    }
    const QString own = OwnVersion();
    while (true) {
        // The page may have gone while the road waited.
        co_await Guard(PauseAsync(ReadInterval));
        const auto check = Core::ManagedUpdateCheck::Interpret(Core::ConsoleInstallation::ReadUpdaterStatus(), requestedAt, own);
        const QDateTime now = m_time.UtcNow();
        switch (check.Result) {
        case ManagedCheckResult::Waiting:
            // Here continue goes on with the while loop, so the status is read again after the
            // next pause until the limit has passed.
            if (now < requestedAt.addSecs(ServiceAnswerLimit.count()))
                continue;
            SetStatus(OptionsTexts::UpdateServiceUnavailable());
            co_return;
        case ManagedCheckResult::UpToDate:
            SetStatus(Formatted(OptionsTexts::UpdateUpToDate(), own));
            co_return;
        case ManagedCheckResult::Downloading:
            SetStatus(Formatted(UpdateTexts::UpdateDownloading(), check.Version));
            // This limit also counts from the request, not from the start of the download. Once it
            // has passed, the following ends but the downloading text stays.
            if (now < requestedAt.addSecs(std::chrono::seconds(DownloadFollowLimit).count()))
                continue;
            co_return;
        case ManagedCheckResult::Ready:
            SetStatus(Formatted(OptionsTexts::UpdateReadyToClose(), check.Version));
            SetInstallLabel(OptionsTexts::UpdateCloseAndInstall());
            // Set before SetHasUpdate announces the update, so an install started from then on
            // already takes the service's way.
            m_serviceReady = true;
            SetHasUpdate(true);
            co_return;
        case ManagedCheckResult::ByAdministrator:
            SetStatus(Formatted(ShellTexts::ManagedUpdateByAdministrator(), check.Version));
            co_return;
        case ManagedCheckResult::Failed:
            SetStatus(Formatted(ShellTexts::ManagedUpdateFailed(), check.Version));
            co_return;
        case ManagedCheckResult::Error:
            SetStatus(OptionsTexts::UpdateCheckFailed());
            co_return;
        }
        // Reached only for a result that no case names; without it the loop would go on polling.
        co_return;
    }
}

QCoro::Task<void> UpdateOptionsViewModel::CheckWithUpdateFrameworkAsync()
{
    // The coroutine's own reference keeps the log alive for the search even if the page goes away
    // meanwhile.
    const std::shared_ptr<Core::ErrorLog> log = m_log;
    UpdateSearch search = co_await Guard(m_update->FindAsync(*log));
    switch (search.Result) {
    case UpdateSearchResult::NotInstalled:
        SetStatus(OptionsTexts::UpdateNotInstalled());
        break;
    case UpdateSearchResult::UpToDate:
        SetStatus(Formatted(OptionsTexts::UpdateUpToDate(), OwnVersion()));
        break;
    case UpdateSearchResult::Available:
        if (search.Update) {
            SetStatus(Formatted(OptionsTexts::UpdateAvailable(), search.Update->Version()));
            SetInstallLabel(OptionsTexts::UpdateInstallAndRestart());
            m_pending = std::make_unique<PendingUpdate>(*search.Update);
            SetHasUpdate(true);
            break;
        }
        // An available update that comes without its details cannot be installed, so it is
        // reported as a failed check.
        [[fallthrough]];
    default:
        SetStatus(OptionsTexts::UpdateCheckFailed());
        break;
    }
}

QCoro::Task<void> UpdateOptionsViewModel::InstallAsync()
{
    // Asked again because the answer may have changed since the command was last enabled;
    // RefreshInstall then brings the button up to date.
    if (!m_canInstall()) {
        RefreshInstall();
        co_return;
    }
    if (m_serviceReady) {
        // The service installs the ready version once no console of its folder runs.
        if (m_close)
            m_close();
        co_return;
    }
    if (!m_pending)
        co_return;
    SetBusy(true);
    // A copy of its own, so the install does not depend on m_pending while it is awaited.
    const PendingUpdate pending = *m_pending;
    QPointer<UpdateOptionsViewModel> self(this);
    // Texts of this install only: one posted late never covers what came after.
    const int run = ++m_installRun;
    // The text is set later on the UI thread, and only if the page still exists and the run is
    // current: a text from run 1 is dropped once m_installRun is 2.
    auto status = [self, run](QString text) {
        PostToUi([self, run, text = std::move(text)] {
            if (self && self->m_installRun == run)
                self->SetStatus(text);
        });
    };
    const std::shared_ptr<Core::ErrorLog> log = m_log;
    const bool installing = co_await Guard(m_update->InstallAsync(pending, status, *log, m_close));
    // The install is under way, so the page stays busy and both its status and the pending update
    // are left alone.
    if (installing)
        co_return;
    // Raised before the failure text is set, so that progress texts still in the queue cannot
    // overwrite it. With the pending update dropped too, a new check has to find one before
    // another install.
    ++m_installRun;
    SetBusy(false);
    SetHasUpdate(false);
    m_pending.reset();
    SetStatus(OptionsTexts::UpdateCheckFailed());
}

} // namespace Ostrel::App::ViewModels
