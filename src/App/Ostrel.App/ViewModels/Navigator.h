#pragma once

#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "contracts/App/SignInRecords.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

struct HomeParts;

// Decides which page the main window shows and keeps the session-wide
// reactions (session ended, client outdated, sign-out) in one place. Every
// page it leaves is disposed. UI thread only, but for the token manager's
// events, which it moves there.
class Navigator : public QObject {
    Q_OBJECT
public:
    using OpenUriFunction = std::function<QCoro::Task<bool>(QUrl)>;
    using CloseViewersFunction = std::function<QCoro::Task<void>()>;
    using OwnerHandleFunction = std::function<quintptr()>;
    // Whether this is a per-user copy of the framework's install root.
    using PerUserCopyFunction = std::function<bool()>;

    // Each argument is required.
    Navigator(
        MainWindowViewModel* window, Core::AppServices* services, OpenUriFunction openUri, QObject* parent = nullptr);
    ~Navigator() override;

    MainWindowViewModel* Window() const { return m_window; }
    Core::AppServices& Services() const { return *m_services; }
    const OpenUriFunction& OpenUri() const { return m_openUri; }
    const CloseViewersFunction& CloseViewers() const { return m_closeViewers; }
    void SetCloseViewers(CloseViewersFunction closeViewers) { m_closeViewers = std::move(closeViewers); }
    // What each home page takes from the shell and the computer.
    const HomeParts& GetHomeParts() const { return *m_homeParts; }
    void SetHomeParts(HomeParts parts);
    const OwnerHandleFunction& OwnerHandle() const { return m_ownerHandle; }
    void SetOwnerHandle(OwnerHandleFunction ownerHandle);
    // The start-up's test; for tests of the outdated advice.
    void SetPerUserCopy(PerUserCopyFunction isPerUserCopy) { m_isPerUserCopy = std::move(isPerUserCopy); }

    void Start();
    void ShowConnecting();
    void ShowLogin(const std::optional<QString>& information = std::nullopt);
    void ShowHome(const Contracts::App::AppUserProfile& profile);
    // Errors of the token manager reach the caller.
    QCoro::Task<void> SignOutAsync();

    static QString SessionEndedMessage();
    // The notice of a console that the server finds too old.
    QString OutdatedNotice() const;

    void Dispose();

private:
    void Navigate(QObject* page);
    void OnSessionEnded();
    void OnClientOutdated();

    QPointer<MainWindowViewModel> m_window;
    Core::AppServices* m_services;
    OpenUriFunction m_openUri;
    CloseViewersFunction m_closeViewers;
    std::shared_ptr<const HomeParts> m_homeParts;
    OwnerHandleFunction m_ownerHandle;
    PerUserCopyFunction m_isPerUserCopy;
    // The page this navigator made and owns, when it is the current one.
    QPointer<QObject> m_ownedPage;
    QMetaObject::Connection m_sessionEnded;
    QMetaObject::Connection m_clientOutdated;
    bool m_disposed = false;
};

} // namespace Ostrel::App::ViewModels
