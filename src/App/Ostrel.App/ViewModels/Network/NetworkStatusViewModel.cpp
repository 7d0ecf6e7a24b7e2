#include "App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h"

#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "common/PostToUi.h"
#include "common/Trace.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"
#include "relay/RelayProbe.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <new>

namespace Ostrel::App::ViewModels {

using Contracts::App::IceServersDto;
using Contracts::App::RelayStatusDto;
using Relay::NetworkReachability;
using Relay::RelayCheck;
using Texts::NetworkTexts;
using Texts::ShellTexts;

namespace {

QString Formatted(const QString& format, const QStringList& args)
{
    return Localization::CompositeFormat(format, args).value_or(format);
}

QString Clock(const QDateTime& time)
{
    return QLocale().toString(time.time(), QStringLiteral("HH:mm"));
}

bool SameState(const RelayStatusDto& shown, const RelayStatusDto& listed)
{
    return shown.Online == listed.Online && shown.ActiveAssistances == listed.ActiveAssistances
        && shown.Fill == listed.Fill;
}

} // namespace

NetworkStatusViewModel::NetworkStatusViewModel(
    Navigator* navigator, INetworkChanges* changes, RelayChecker checker, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_changes(changes)
    , m_probes(std::move(checker))
    , m_relays(new RelayList([](const RelayItem& item) { return item.Host(); },
          {
              { "Relay", [](const RelayItem& item) { return QVariant::fromValue(item); } },
              { "Host", [](const RelayItem& item) { return QVariant(item.Host()); } },
          },
          this))
    , m_summary(NetworkTexts::Checking())
{
    if (!navigator)
        throw ArgumentError(QStringLiteral("navigator"));
    const TimeSource& time = navigator->Services().Time();
    m_checkTimer = time.CreateUiTimer();
    m_statusTimer = time.CreateUiTimer();
    m_delayedCheckTimer = time.CreateUiTimer();
    m_serverAddress = navigator->Services().Server().Origin();
    m_appVersion = navigator->Services().Client().Version();
    connect(m_checkTimer.get(), &IUiTimer::Tick, this, [this] { Launch(CheckAsync()); });
    connect(m_statusTimer.get(), &IUiTimer::Tick, this, [this] { Launch(RefreshStatusAsync()); });
    connect(m_delayedCheckTimer.get(), &IUiTimer::Tick, this, [this] {
        m_delayedCheckTimer->Stop();
        Launch(CheckAsync());
    });
}

NetworkStatusViewModel::~NetworkStatusViewModel()
{
    Dispose();
}

void NetworkStatusViewModel::OnDispose()
{
    if (m_changes)
        m_changes->disconnect(this);
    m_checkTimer->Stop();
    m_statusTimer->Stop();
    m_delayedCheckTimer->Stop();
}

void NetworkStatusViewModel::Start()
{
    if (IsDisposed() || m_started)
        return;
    m_started = true;
    m_checkTimer->Start(CheckInterval);
    m_statusTimer->Start(StatusInterval);
    if (m_changes) {
        connect(m_changes, &INetworkChanges::AddressChanged, this, &NetworkStatusViewModel::OnNetworkChanged,
            Qt::DirectConnection);
        connect(m_changes, &INetworkChanges::AvailabilityChanged, this, &NetworkStatusViewModel::OnNetworkChanged,
            Qt::DirectConnection);
    }
    Launch(CheckAsync());
}

void NetworkStatusViewModel::Shown()
{
    if (IsDisposed())
        return;
    if (m_plan.DelayBeforeProbe(m_navigator->Services().Time().UtcNow()) <= std::chrono::milliseconds::zero())
        RequestCheck(std::chrono::milliseconds::zero(), 0);
    Launch(RefreshStatusAsync());
}

void NetworkStatusViewModel::OnNetworkChanged()
{
    // A system thread: nothing of the page is touched here.
    PostTo(this, [this] { RequestCheck(ChangeDelay, 1); });
}

void NetworkStatusViewModel::RequestCheck(std::chrono::milliseconds minimumDelay, std::uint8_t reason)
{
    if (IsDisposed())
        return;
    if (m_isChecking) {
        m_pendingReasons |= reason;
        return;
    }
    const auto delay = std::max(m_plan.DelayBeforeProbe(m_navigator->Services().Time().UtcNow()), minimumDelay);
    if (delay <= std::chrono::milliseconds::zero()) {
        Launch(CheckAsync());
        return;
    }
    m_delayedCheckTimer->Stop();
    m_delayedCheckTimer->Start(delay);
}

QList<ProbeTarget> NetworkStatusViewModel::Targets(const IceServersDto& answer)
{
    QList<ProbeTarget> targets;
    if (answer.Relays) {
        // A relay without URLs is probed as one with none.
        for (const RelayStatusDto& relay : *answer.Relays)
            targets.append({ relay, relay.Urls.value_or(QStringList()) });
    } else if (answer.Urls && !answer.Urls->isEmpty()) {
        targets.append({ std::nullopt, *answer.Urls });
    }
    return targets;
}

QCoro::Task<void> NetworkStatusViewModel::CheckAsync()
{
    if (m_isChecking || IsDisposed())
        co_return;
    SetIsChecking(true);
    m_plan.SetLastProbe(m_navigator->Services().Time().UtcNow());
    m_delayedCheckTimer->Stop();
    m_pendingReasons = 0;
    try {
        const IceServersDto answer
            = co_await Guard(m_navigator->Services().Api().GetNetworkCheckAsync(Cancellation()));
        m_lastRelays = answer.Relays;
        // An answer with neither list goes on without probing: not configured.
        QList<RelayItem> rows = co_await Guard(m_probes.ProbeAsync(Targets(answer), Cancellation()));
        ApplyCheck(std::move(rows));
    } catch (const PageClosed&) {
        co_return;
    } catch (const Client::SessionEndedException&) {
        // The navigator goes back to the sign-in page by itself.
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (IsDisposed())
            co_return;
        CheckFailed(std::current_exception());
    }
    if (IsDisposed())
        co_return;
    SetIsChecking(false);
    if (m_pendingReasons != 0) {
        m_pendingReasons = 0;
        RequestCheck(std::chrono::milliseconds::zero(), 0);
    }
}

void NetworkStatusViewModel::ApplyCheck(QList<RelayItem> rows)
{
    QList<RelayCheck> results;
    int reachable = 0;
    for (const RelayItem& row : rows) {
        results.append(row.Results());
        if (row.IsReachable())
            ++reachable;
    }
    const qsizetype count = rows.size();
    m_relays->Reset(std::move(rows));
    const NetworkReachability reachability = Relay::RelayProbe::Summarize(results).second;
    QString text = Describe(reachability, results);
    if (count >= 2)
        text += QLatin1Char(' ')
            + Formatted(NetworkTexts::ReachableRelays(), { QLocale().toString(reachable), QLocale().toString(count) });
    SetReachability(reachability);
    SetSummary(text);
    m_lastCheckAt = LocalNow();
    m_statusRefreshedAt.reset();
    m_lastCheckFailed = false;
    UpdateLastCheckLabel();
}

void NetworkStatusViewModel::CheckFailed(std::exception_ptr failure)
{
    m_lastCheckFailed = true;
    try {
        std::rethrow_exception(failure);
    } catch (const Client::ServerUnavailableException&) {
        SetSummary(Core::Auth::LoginMessages::ServerUnavailable());
    } catch (...) {
        SetSummary(Formatted(NetworkTexts::CheckFailed(), { Redacted(ExceptionText(failure)) }));
    }
}

QCoro::Task<void> NetworkStatusViewModel::RefreshStatusAsync()
{
    if (m_isChecking || m_refreshing || IsDisposed())
        co_return;
    if (m_lastCheckFailed) {
        RequestCheck(std::chrono::milliseconds::zero(), 1);
        co_return;
    }
    m_refreshing = true;
    // Cleared on every way out: an answer, a check started meanwhile, a
    // failure, a cancellation.
    QPointer<NetworkStatusViewModel> self(this);
    struct Refreshing {
        QPointer<NetworkStatusViewModel>& page;
        ~Refreshing()
        {
            if (page)
                page->m_refreshing = false;
        }
    } refreshing { self };
    try {
        const IceServersDto answer
            = co_await Guard(m_navigator->Services().Api().GetNetworkCheckAsync(Cancellation()));
        // A check that started meanwhile has the newer word.
        if (m_isChecking)
            co_return;
        ApplyStatus(answer);
    } catch (const PageClosed&) {
    } catch (const Client::SessionEndedException&) {
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (!IsDisposed())
            Trace(QStringLiteral("État des relais non relu : ") + Redacted(ExceptionText(std::current_exception())));
    }
}

void NetworkStatusViewModel::ApplyStatus(const IceServersDto& answer)
{
    const bool changed = Client::NetworkCheckPlan::RelaysChanged(m_lastRelays, answer.Relays);
    m_lastRelays = answer.Relays;
    m_statusRefreshedAt = LocalNow();
    if (answer.Relays) {
        for (int i = 0; i < m_relays->Rows().size(); ++i) {
            const RelayItem& row = m_relays->At(i);
            const auto found = std::find_if(answer.Relays->cbegin(), answer.Relays->cend(),
                [&](const RelayStatusDto& relay) { return relay.Host == row.Host(); });
            if (found == answer.Relays->cend())
                continue;
            if (row.Status() && SameState(*row.Status(), *found))
                continue;
            m_relays->Replace(i, RelayItem(*found, row.Results()));
        }
    }
    UpdateLastCheckLabel();
    if (changed)
        RequestCheck(std::chrono::milliseconds::zero(), 1);
}

void NetworkStatusViewModel::UpdateLastCheckLabel()
{
    if (!m_lastCheckAt)
        return;
    if (m_statusRefreshedAt && *m_statusRefreshedAt > *m_lastCheckAt)
        SetLastCheckLabel(Formatted(NetworkTexts::LastCheckAndStatus(), { Clock(*m_lastCheckAt), Clock(*m_statusRefreshedAt) }));
    else
        SetLastCheckLabel(Formatted(NetworkTexts::LastCheck(), { Clock(*m_lastCheckAt) }));
}

QString NetworkStatusViewModel::Describe(std::optional<NetworkReachability> reachability, const QList<RelayCheck>& results)
{
    switch (reachability.value_or(NetworkReachability::Blocked)) {
    case NetworkReachability::NotConfigured:
        return NetworkTexts::SummaryNotConfigured();
    case NetworkReachability::Relay:
        return NetworkTexts::SummaryRelay();
    case NetworkReachability::DirectOnly:
        return std::any_of(results.cbegin(), results.cend(),
                   [](const RelayCheck& check) { return check.Kind == QLatin1String("TURN"); })
            ? NetworkTexts::SummaryRelayUnavailable()
            : NetworkTexts::SummaryNoTurn();
    case NetworkReachability::Blocked:
        break;
    }
    return NetworkTexts::SummaryBlocked();
}

QString NetworkStatusViewModel::Redacted(const QString& text)
{
    // scheme://user:pass@ and the authority-less turn:/stun: forms.
    static const QRegularExpression withAuthority(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)[^\\s/@]*@"));
    static const QRegularExpression relayUrl(
        QStringLiteral("\\b((?:turns?|stuns?):)(?!//)[^\\s/@]*@"), QRegularExpression::CaseInsensitiveOption);
    QString redacted = text;
    redacted.replace(withAuthority, QStringLiteral("\\1"));
    redacted.replace(relayUrl, QStringLiteral("\\1"));
    return redacted;
}

QString NetworkStatusViewModel::ChipLabel() const
{
    if (!m_reachability)
        return m_isChecking ? ShellTexts::RelayChecking() : ShellTexts::RelayUnknown();
    switch (*m_reachability) {
    case NetworkReachability::NotConfigured:
        return ShellTexts::RelayNotConfigured();
    case NetworkReachability::Relay:
        return ShellTexts::RelayAvailable();
    case NetworkReachability::DirectOnly:
        return ShellTexts::RelayUnavailable();
    case NetworkReachability::Blocked:
        return ShellTexts::NetworkUdpBlocked();
    }
    return ShellTexts::RelayUnknown();
}

bool NetworkStatusViewModel::IsOk() const
{
    return m_reachability == NetworkReachability::Relay;
}

bool NetworkStatusViewModel::IsWarning() const
{
    return m_reachability == NetworkReachability::DirectOnly || m_reachability == NetworkReachability::Blocked;
}

QVariant NetworkStatusViewModel::ReachabilityValue() const
{
    return m_reachability ? QVariant(static_cast<int>(*m_reachability)) : QVariant();
}

QString NetworkStatusViewModel::VersionLabel() const
{
    return Formatted(ShellTexts::StatusVersion(), { m_appVersion });
}

QString NetworkStatusViewModel::RelaysDescription()
{
    return Localization::Plural::Format(std::chrono::duration_cast<std::chrono::minutes>(CheckInterval).count(),
        NetworkTexts::RelaysDescriptionOne(), NetworkTexts::RelaysDescriptionOther());
}

QString NetworkStatusViewModel::ServerStateTip()
{
    return Localization::Plural::Format(
        StatusInterval.count(), NetworkTexts::ServerStateTipOne(), NetworkTexts::ServerStateTipOther());
}

AsyncRelayCommand* NetworkStatusViewModel::CheckCommand()
{
    return AsyncCommand(m_checkCommand, &NetworkStatusViewModel::CheckAsync, [this](const QVariant&) { return !m_isChecking; });
}

QDateTime NetworkStatusViewModel::LocalNow() const
{
    return m_navigator->Services().Time().UtcNow().toLocalTime();
}

void NetworkStatusViewModel::SetIsChecking(bool value)
{
    if (m_isChecking == value)
        return;
    OnPropertyChanging("IsChecking");
    OnPropertyChanging("ChipLabel");
    m_isChecking = value;
    OnPropertyChanged("IsChecking");
    OnPropertyChanged("ChipLabel");
    if (m_checkCommand)
        m_checkCommand->NotifyCanExecuteChanged();
}

void NetworkStatusViewModel::SetReachability(std::optional<NetworkReachability> value)
{
    if (m_reachability == value)
        return;
    static const char* const names[] = { "Reachability", "ChipLabel", "IsOk", "IsWarning" };
    for (const char* name : names)
        OnPropertyChanging(name);
    m_reachability = value;
    for (const char* name : names)
        OnPropertyChanged(name);
}

void NetworkStatusViewModel::SetSummary(const QString& value)
{
    SetProperty(m_summary, value, "Summary");
}

void NetworkStatusViewModel::SetLastCheckLabel(const QString& value)
{
    SetProperty(m_lastCheckLabel, value, "LastCheckLabel");
}

} // namespace Ostrel::App::ViewModels
