/*
 * Chooses the window's page and replaces it through Navigate, which disposes the page being left,
 * installs the new one and deletes the old later if this object made it. Start tries a stored
 * session first, and the connecting or sign-in page follows from that. Token manager events arrive
 * by direct call on the raising thread and are posted to the UI thread before they touch a page or
 * the notice. Dispose cuts these links and retires the current page; the destructor calls it too.
 */
#include "Navigator.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/ManagedUpdateAdvice.h"
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Connecting/ConnectingViewModel.h"
#include "App/Ostrel.App/ViewModels/Disposable.h"
#include "App/Ostrel.App/ViewModels/Home/HomeParts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"
#include "client/Stores/ChatHistoryStore.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "localization/Texts/AuthTexts.h"

namespace Ostrel::App::ViewModels {

using Core::ConsoleInstallation;

namespace {

// Runs a task nobody awaits; its failure goes to the UI error hook.
QCoro::Task<void> RunDetached(QCoro::Task<void> task)
{
    // Cancellation counts as a normal end and is not reported.
    try {
        co_await std::move(task);
    } catch (const OperationCanceled&) {
    } catch (...) {
        ReportUiError(std::current_exception());
    }
}

} // namespace

Navigator::Navigator(MainWindowViewModel* window, Core::AppServices* services, OpenUriFunction openUri, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_services(services)
    , m_openUri(std::move(openUri))
    , m_homeParts(std::make_shared<const HomeParts>())
    , m_ownerHandle([] { return quintptr(0); })
    , m_isPerUserCopy(&Core::ConsoleCoexistence::IsPerUserCopy)
{
    // Checked before connecting: if the constructor throws, the destructor does not run, and no
    // connection may be left behind.
    if (!window)
        throw ArgumentError(QStringLiteral("window"));
    if (!services)
        throw ArgumentError(QStringLiteral("services"));
    if (!m_openUri)
        throw ArgumentError(QStringLiteral("openUri"));
    Core::Auth::TokenManager* tokens = services->Tokens().get();
    // Raised on any thread; the effect always runs on the UI thread.
    m_sessionEnded = connect(
        tokens, &Core::Auth::TokenManager::SessionEnded, tokens, [this] { PostTo(this, [this] { OnSessionEnded(); }); },
        Qt::DirectConnection);
    m_clientOutdated = connect(
        tokens, &Core::Auth::TokenManager::ClientOutdated, tokens,
        [this] { PostTo(this, [this] { OnClientOutdated(); }); }, Qt::DirectConnection);
}

Navigator::~Navigator()
{
    Dispose();
}

void Navigator::SetHomeParts(HomeParts parts)
{
    m_homeParts = std::make_shared<const HomeParts>(std::move(parts));
}

void Navigator::SetOwnerHandle(OwnerHandleFunction ownerHandle)
{
    // An empty function is replaced, so callers of OwnerHandle can invoke it without a check.
    m_ownerHandle = ownerHandle ? std::move(ownerHandle) : OwnerHandleFunction([] { return quintptr(0); });
}

void Navigator::Start()
{
    if (m_services->Tokens()->LoadStoredSession())
        ShowConnecting();
    else
        ShowLogin();
}

void Navigator::ShowConnecting()
{
    auto* page = new ConnectingViewModel(this);
    // Made current before its task is started, since a QCoro task runs at once until it first
    // suspends.
    Navigate(page);
    RunDetached(page->RunAsync(page->Cancellation()));
}

void Navigator::ShowLogin(const std::optional<QString>& information)
{
    // An open sign-in page is kept; without new information its earlier message stays too.
    if (auto* login = qobject_cast<LoginViewModel*>(m_window ? m_window->CurrentPage() : nullptr)) {
        if (information)
            login->SetInformationMessage(information);
        return;
    }
    Navigate(new LoginViewModel(this, m_services->Tokens()->Email(), information));
}

void Navigator::ShowHome(const Contracts::App::AppUserProfile& profile)
{
    const QString& tag = profile.PreferredLanguage;
    m_services->Language().Adopt(tag.isEmpty() ? std::nullopt : std::optional<QString>(tag));
    Navigate(new HomeViewModel(this, profile));
}

QCoro::Task<void> Navigator::SignOutAsync()
{
    // The navigator may be destroyed during either wait, so it is checked again after each.
    QPointer<Navigator> self(this);
    if (m_closeViewers)
        co_await m_closeViewers();
    if (!self)
        co_return;
    // The id is taken before sign-out and kept locally, so the history can be deleted afterwards
    // even if the navigator is gone. If sign-out throws, nothing is deleted.
    const auto user = m_services->Tokens()->User();
    std::optional<QUuid> id;
    if (user)
        id = user->Id;
    co_await m_services->Tokens()->SignOutAsync();
    if (self)
        ShowLogin();
    if (id)
        Client::ChatHistoryStores::DeleteAll(*id);
}

QString Navigator::SessionEndedMessage()
{
    return Texts::LoginTexts::SessionEnded();
}

QString Navigator::OutdatedNotice() const
{
    QString advice;
    if (ConsoleInstallation::IsMachineWide())
        advice = Core::ManagedUpdateAdvice::OutdatedAdvice();
    else if (m_isPerUserCopy && m_isPerUserCopy())
        advice = Texts::ShellTexts::MigrationOutdated();
    else
        advice = Core::Texts::AuthTexts::ClientOutdated();
    return Texts::ShellTexts::NewerVersionRequired() + u' ' + advice;
}

void Navigator::Dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Their context object is the token manager, so destroying this navigator would not cut them
    // by itself.
    disconnect(m_sessionEnded);
    disconnect(m_clientOutdated);
    // If the window is already gone, the owned page is still reached.
    QObject* page = m_window ? m_window->CurrentPage() : m_ownedPage.data();
    if (auto* disposable = dynamic_cast<IDisposable*>(page))
        disposable->Dispose();
    if (m_ownedPage)
        m_ownedPage->deleteLater();
}

void Navigator::Navigate(QObject* page)
{
    QObject* current = m_window->CurrentPage();
    if (auto* disposable = dynamic_cast<IDisposable*>(current))
        disposable->Dispose();
    // Saved before it is overwritten. A current page set by other code is disposed above but not
    // deleted here.
    QPointer<QObject> left = m_ownedPage;
    m_ownedPage = page;
    m_window->SetCurrentPage(page);
    // Deleted once the view has let go of it.
    if (left && left != page)
        left->deleteLater();
}

void Navigator::OnSessionEnded()
{
    // An event posted before disposal can still arrive after it.
    if (m_disposed)
        return;
    ShowLogin(SessionEndedMessage());
}

void Navigator::OnClientOutdated()
{
    if (m_disposed || !m_window)
        return;
    m_window->SetNotice(OutdatedNotice());
}

} // namespace Ostrel::App::ViewModels
