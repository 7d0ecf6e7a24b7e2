/*
 * Keeps asking the server for the signed-in user's profile until an answer leads to another page.
 * RunAsync joins the cancellation sources and runs LoopAsync; a failed attempt goes through
 * WaitAsync, which shows a countdown that RetryNow can cut short. A profile leads to the home page
 * and an ended session to the login page, while an outdated client waits without a timer.
 * SignOutAsync stops the loop for good through m_stop before it hands over to the navigator.
 */
#include "ConnectingViewModel.h"

#include "App/Ostrel.App/Texts/ConnectingTexts.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "client/ServerFailures.h"
#include "client/TechnicianHubClient.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "contracts/App/SignInRecords.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/AuthTexts.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

namespace Ostrel::App::ViewModels {

using namespace std::chrono_literals;
using Texts::ConnectingTexts;

namespace {

// Completes once the token is cancelled; never throws.
QCoro::Task<void> UntilCancelled(CancellationToken token)
{
    if (token.IsCancellationRequested())
        co_return;
    Detail::Completion completion;
    auto registration = token.Register([c = &completion] { c->PostComplete(); });
    // Cancellation can come between the first check and the registration, so the completion may
    // already be done, with nothing left to wait for.
    if (!completion.IsDone())
        co_await qCoro(&completion, &Detail::Completion::completed);
}

double SharedRandom()
{
    return QRandomGenerator::global()->generateDouble();
}

} // namespace

ConnectingViewModel::ConnectingViewModel(Navigator* navigator, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_random(SharedRandom)
    , m_title(ConnectingTexts::ConnectingToServer())
{
    if (!navigator)
        throw ArgumentError(QStringLiteral("navigator"));
}

ConnectingViewModel::~ConnectingViewModel()
{
    Dispose();
}

void ConnectingViewModel::SetRandom(RandomSource random)
{
    // An empty function brings the default back, so m_random can always be called.
    m_random = random ? std::move(random) : RandomSource(SharedRandom);
}

RelayCommand* ConnectingViewModel::RetryNowCommand()
{
    return Command(m_retryNowCommand, &ConnectingViewModel::RetryNow);
}

AsyncRelayCommand* ConnectingViewModel::SignOutCommand()
{
    return AsyncCommand(m_signOutCommand, &ConnectingViewModel::SignOutAsync);
}

QCoro::Task<void> ConnectingViewModel::RunAsync(CancellationToken cancellation)
{
    if (cancellation.IsCancellationRequested() || Cancellation().IsCancellationRequested() || m_stop.IsCancellationRequested())
        co_return;
    // The caller's cancellation, the page's own or sign-out ends the loop.
    auto loop = std::make_shared<CancellationTokenSource>(
        std::initializer_list<CancellationToken> { cancellation, Cancellation(), m_stop.Token() });
    // The page may be deleted while the loop is awaited, so IsRunning is cleared only if it still
    // lives.
    QPointer<ConnectingViewModel> self(this);
    SetRunning(true);
    try {
        co_await LoopAsync(loop->Token());
    } catch (const OperationCanceled&) {
        if (!loop->IsCancellationRequested())
            throw;
    }
    if (self)
        SetRunning(false);
}

QCoro::Task<void> ConnectingViewModel::LoopAsync(CancellationToken loop)
{
    // The navigator disposes this page before deleting it, which cancels the
    // loop: after each await, a cancelled loop touches nothing of the page.
    Navigator* navigator = m_navigator;
    for (;;) {
        SetTitle(ConnectingTexts::ConnectingToServer());
        SetDetail(std::nullopt);
        SetIsTrying(true);
        SetIsWaiting(false);

        std::optional<Contracts::App::AppUserProfile> profile;
        // The outcome is noted in locals and acted on after the try block, since a handler cannot
        // contain co_await.
        bool sessionEnded = false;
        bool outdated = false;
        QString reason;
        std::optional<std::chrono::seconds> retryAfter;
        try {
            profile = co_await Guard(navigator->Services().Api().SendAsync<Contracts::App::AppUserProfile>(
                "GET", QStringLiteral("/api/app/v1/me"), loop));
        } catch (const Client::SessionEndedException&) {
            sessionEnded = true;
        } catch (const Client::ClientOutdatedException&) {
            outdated = true;
        } catch (const Client::ServerUnavailableException& error) {
            reason = error.Message();
            retryAfter = error.RetryAfter();
        } catch (const Client::AppApiException& error) {
            reason = error.Message();
        } catch (...) {
            TraceHandledFailure();
            reason = Core::Texts::AuthTexts::ServerUnavailable();
        }
        // The catch-all above also takes the exception of a cancelled request, so this check comes
        // before a failure is counted or a page shown.
        if (loop.IsCancellationRequested())
            co_return;

        if (profile) {
            navigator->ShowHome(*profile);
            co_return;
        }
        if (sessionEnded) {
            navigator->ShowLogin(Navigator::SessionEndedMessage());
            co_return;
        }
        if (outdated) {
            SetTitle(ConnectingTexts::UpdateRequired());
            SetDetail(Core::Texts::AuthTexts::ClientOutdated());
            // With no delay, only RetryNow or the end of the loop ends this wait, and the attempt
            // is not counted as a failure.
            co_await Guard(WaitAsync(std::nullopt, std::nullopt, loop));
        } else {
            ++m_failures;
            SetTitle(ConnectingTexts::ServerUnreachable());
            std::optional<Client::ReconnectBackoff::Duration> minimum;
            if (retryAfter)
                minimum = std::chrono::duration_cast<Client::ReconnectBackoff::Duration>(*retryAfter);
            const auto delay = Client::ReconnectBackoff::GetDelay(m_failures, minimum, m_random());
            co_await Guard(WaitAsync(std::chrono::ceil<std::chrono::milliseconds>(delay), reason, loop));
        }
        if (loop.IsCancellationRequested())
            co_return;
    }
}

QCoro::Task<void> ConnectingViewModel::WaitAsync(std::optional<std::chrono::milliseconds> delay,
                                                 std::optional<QString> reason, CancellationToken loop)
{
    SetIsTrying(false);
    SetIsWaiting(true);
    // Linked to the loop, so one token covers both ways out of the wait; cancelling it for a retry
    // leaves the loop running.
    auto retry = std::make_shared<CancellationTokenSource>(std::initializer_list<CancellationToken> { loop });
    m_retryNow = retry;
    const TimeSource& time = m_navigator->Services().Time();

    if (!delay) {
        co_await Guard(UntilCancelled(retry->Token()));
    } else {
        const auto start = time.Now();
        for (;;) {
            // Measured from the start rather than summed step by step, so late wake-ups do not add
            // up over the wait.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(time.Now() - start);
            if (elapsed >= *delay)
                break;
            const auto left = *delay - elapsed;
            // Rounded up so the countdown does not show 0 while time is left: with 2500 ms and
            // punctual wake-ups it shows 3, 2 and 1, and the last step lasts 500 ms.
            const qint64 seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
            const QString text = reason.value_or(QString());
            SetDetail(Localization::CompositeFormatValues(ConnectingTexts::RetryIn(), { text, seconds }).value_or(text));
            // One wake-up a second at most: the countdown's own pace.
            CancellationTokenSource step { time.CancelAfter(std::min<std::chrono::milliseconds>(left, 1s)),
                                           retry->Token() };
            co_await Guard(UntilCancelled(step.Token()));
            if (retry->IsCancellationRequested())
                break;
        }
    }
    if (m_retryNow == retry)
        m_retryNow.reset();
    if (loop.IsCancellationRequested())
        throw OperationCanceled();
}

void ConnectingViewModel::RetryNow()
{
    // Empty outside a wait, so a click during an attempt does nothing and is not remembered.
    if (m_retryNow)
        m_retryNow->Cancel();
}

QCoro::Task<void> ConnectingViewModel::SignOutAsync()
{
    SetTitle(ConnectingTexts::SigningOut());
    // Cancelled before the sign-out is awaited, so an attempt still in flight cannot open the home
    // or login page meanwhile.
    m_stop.Cancel();
    co_await m_navigator->SignOutAsync();
}

void ConnectingViewModel::SetTitle(const QString& title)
{
    SetProperty(m_title, title, "Title");
}

void ConnectingViewModel::SetDetail(const std::optional<QString>& detail)
{
    SetProperty(m_detail, detail, "Detail");
}

void ConnectingViewModel::SetIsTrying(bool value)
{
    SetProperty(m_isTrying, value, "IsTrying");
}

void ConnectingViewModel::SetIsWaiting(bool value)
{
    SetProperty(m_isWaiting, value, "IsWaiting");
}

// IsRunning spans the whole run, while IsTrying and IsWaiting trade places within it.
void ConnectingViewModel::SetRunning(bool value)
{
    SetProperty(m_running, value, "IsRunning");
}

} // namespace Ostrel::App::ViewModels
