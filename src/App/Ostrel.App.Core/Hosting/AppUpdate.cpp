/*
 * Looks for a newer release on an https feed, proves it against a signed manifest read from the
 * same feed, then downloads and applies it. FindAsync returns the release together with the
 * manager that found it, and InstallAsync hands the release back to that same manager;
 * TryInstallLatestAsync chains the two. The wait for a check has a fixed limit, whereas a download
 * is limited only by the silence between two progress reports. Failures inside a search or an
 * installation are logged and become a result instead of reaching the caller.
 */
#include "AppUpdate.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleUpdateKeys.h"
#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "App/Ostrel.App.Core/Hosting/PerUserUpdateFramework.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/TimeSource.h"
#include "contracts/Updates/ConsoleUpdate.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/UpdateTexts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <atomic>
#include <mutex>

#ifndef OSTREL_CONSOLE_UPDATE_FEED
#define OSTREL_CONSOLE_UPDATE_FEED ""
#endif

namespace Ostrel::App::Core {

namespace {

using Contracts::App::ConsoleUpdate;
using Contracts::App::ConsoleUpdateManifest;

// A text that cannot be formatted is shown with its placeholders rather than dropped.
QString Format(const QString& format, const QStringList& arguments)
{
    return Localization::CompositeFormat(format, arguments).value_or(format);
}

// Cancels once `limit` has passed since the last Arm: the download stalls
// only while no progress arrives. Arm may be called from any thread.
class StallAbort {
public:
    explicit StallAbort(std::chrono::milliseconds limit)
        : m_limit(limit)
    {
        // Armed from the start, so that a download which never reports any progress is cancelled
        // too.
        Arm();
    }
    ~StallAbort()
    {
        std::lock_guard lock(m_lock);
        // The callback uses this object, so it is unregistered before the timer and the other
        // members go away.
        m_registration = {};
        m_timer.reset();
    }

    CancellationToken Token() const { return m_abort.Token(); }

    void Arm()
    {
        std::lock_guard lock(m_lock);
        // A timer may fire just as it is being replaced. Its callback carries the number of its
        // own Arm: after the third Arm, the callback numbered 2 finds 3 and cancels nothing.
        const unsigned generation = ++m_generation;
        m_registration = {};
        m_timer = std::make_unique<CancellationTokenSource>(m_limit);
        m_registration = m_timer->Token().Register([this, generation] {
            if (m_generation.load() == generation)
                m_abort.Cancel();
        });
    }

private:
    std::chrono::milliseconds m_limit;
    CancellationTokenSource m_abort;
    std::mutex m_lock;
    // Atomic because the timer's callback compares it without taking m_lock.
    std::atomic<unsigned> m_generation { 0 };
    std::unique_ptr<CancellationTokenSource> m_timer;
    CancellationRegistration m_registration;
};

// Holds the manager until its check is over, which may be after the wait.
QCoro::Task<std::optional<UpdateInfo>> CheckAsync(std::shared_ptr<IUpdateManager> manager)
{
    std::optional<UpdateInfo> found = co_await manager->CheckForUpdatesAsync();
    co_return found;
}

// CheckForUpdatesAsync takes no token, so the limit applies to the wait for the check and not to
// the check itself.
QCoro::Task<std::optional<UpdateInfo>> CheckWithinAsync(
    std::shared_ptr<IUpdateManager> manager, std::chrono::milliseconds limit)
{
    const CancellationToken timer = TimeSource::System().CancelAfter(limit);
    QCoro::Task<std::optional<UpdateInfo>> check = CheckAsync(std::move(manager));
    std::optional<UpdateInfo> found = co_await WaitAsync(std::move(check), timer);
    co_return found;
}

} // namespace

std::optional<QString> AppUpdate::SecureFeed(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QStringLiteral("https"))
        return std::nullopt;
    return *text;
}

std::optional<QString> AppUpdate::BuiltFeed()
{
    // Set once, on the first call, even when several threads arrive together.
    static const std::optional<QString> built = SecureFeed(QString::fromUtf8(OSTREL_CONSOLE_UPDATE_FEED));
    return built;
}

AppUpdate::Settings AppUpdate::Shipped()
{
    Settings settings;
    settings.Framework = std::make_shared<PerUserUpdateFramework>();
    settings.Feed = BuiltFeed();
    settings.Keys = ConsoleUpdateKeys::Load();
    return settings;
}

// m_feed is built from m_settings, since the parameter has been moved from by then; this needs
// m_settings to stay declared before m_feed.
AppUpdate::AppUpdate(Settings settings)
    : m_settings(std::move(settings))
    , m_feed(SecureFeed(m_settings.Feed))
{
    if (!m_settings.Framework)
        throw ArgumentError(QStringLiteral("framework"));
}

bool AppUpdate::DescribesFullPackage(
    const std::optional<ConsoleUpdateManifest>& manifest, const UpdateRelease& asset, const QStringList& keys)
{
    // The signature comes first: the version, hash and size in the manifest count for nothing
    // until one of the keys confirms it.
    if (!manifest || !ConsoleUpdate::HasValidSignature(manifest, keys))
        return false;
    return ConsoleUpdate::Matches(manifest, asset.Version, asset.Sha256, asset.Size);
}

QCoro::Task<std::optional<ConsoleUpdateManifest>> AppUpdate::ReadManifestAsync(QString feed)
{
    QNetworkAccessManager http;
    const QUrl url(FeedHttp::FeedBase(feed) + ManifestName);
    // One token covers the request and the reading of the body, so the ten seconds are for the
    // whole exchange.
    const CancellationToken timeout = TimeSource::System().CancelAfter(std::chrono::seconds(10));
    QByteArray body;
    {
        FeedHttp::Reply reply
            = co_await FeedHttp::GetAsync(http, url, QStringLiteral("Tavrin.Console"), timeout);
        co_await FeedHttp::CopyLimitedAsync(
            reply.get(), [&body](const QByteArray& chunk) { body += chunk; }, ManifestLimit, {}, timeout);
    }
    std::optional<ConsoleUpdateManifest> manifest;
    // A body that cannot be parsed counts as no manifest, and DescribesFullPackage then refuses
    // the release.
    if (!ConsoleUpdate::TryParse(body, manifest))
        co_return std::nullopt;
    co_return manifest;
}

// The log is held by reference and must outlive the task. Available is returned only with a proven
// full package; deltas that are not proven cost a second search instead of the update.
QCoro::Task<UpdateSearch> AppUpdate::FindAsync(
    ErrorLog& log, std::function<void(IUpdateManager&)> managerFound) const
{
    // QCoro starts a task at once, so these copies exist before the caller can destroy the object.
    // Code after a co_await must use them and not the members.
    const std::optional<QString> feed = m_feed;
    const Settings settings = m_settings;
    if (!feed || ConsoleInstallation::IsMachineWide())
        co_return UpdateSearch { UpdateSearchResult::NotInstalled, std::nullopt };
    try {
        const QStringList keys = settings.Keys;
        std::shared_ptr<IUpdateManager> manager = settings.Framework->CreateManager(*feed);
        if (!manager->IsInstalled())
            co_return UpdateSearch { UpdateSearchResult::NotInstalled, std::nullopt };
        // Called only when the manager reports an installed copy, so TryInstallLatestAsync does
        // not announce a check that will not take place.
        if (managerFound)
            managerFound(*manager);
        const std::optional<UpdateInfo> found = co_await CheckWithinAsync(manager, settings.CheckLimit);
        if (!found)
            co_return UpdateSearch { UpdateSearchResult::UpToDate, std::nullopt };
        const std::optional<ConsoleUpdateManifest> manifest = co_await ReadManifestAsync(*feed);
        if (!DescribesFullPackage(manifest, found->TargetFullRelease, keys)) {
            log.Write(LogSource,
                std::make_exception_ptr(InvalidDataError(QStringLiteral("Version ") + found->TargetFullRelease.Version
                    + QStringLiteral(" refusée : manifeste signé absent, faux, ou qui ne décrit pas ce paquet."))));
            co_return UpdateSearch { UpdateSearchResult::Failed, std::nullopt };
        }
        QList<Contracts::App::OfferedDelta> offered;
        for (const UpdateRelease& delta : found->DeltasToTarget)
            offered.append({ delta.Version, delta.Sha256, delta.Size });
        // Without deltas the proof of the full package is enough. With them both checks must pass,
        // because the download is later given the whole UpdateInfo, deltas included.
        if (offered.isEmpty()
            || (ConsoleUpdate::HasValidDeltas(manifest, keys) && ConsoleUpdate::CoversDeltas(manifest, offered)))
            co_return UpdateSearch { UpdateSearchResult::Available, PendingUpdate { manager, *found } };

        // Deltas the manifest does not prove: the full package only.
        std::shared_ptr<IUpdateManager> full
            = settings.Framework->CreateManager(*feed, UpdateOptions { -1 });
        // The feed may have changed since the first search, so the release found now is proven
        // again, against the manifest already read. The result carries this second manager, not
        // the first.
        const std::optional<UpdateInfo> again = co_await CheckWithinAsync(full, settings.CheckLimit);
        if (again && DescribesFullPackage(manifest, again->TargetFullRelease, keys))
            co_return UpdateSearch { UpdateSearchResult::Available, PendingUpdate { full, *again } };
        co_return UpdateSearch { UpdateSearchResult::Failed, std::nullopt };
    } catch (...) {
        log.Write(LogSource, std::current_exception());
    }
    co_return UpdateSearch { UpdateSearchResult::Failed, std::nullopt };
}

QCoro::Task<bool> AppUpdate::InstallAsync(std::optional<PendingUpdate> pending, std::function<void(QString)> status,
    ErrorLog& log, std::function<void()> close) const
{
    const std::chrono::milliseconds stallLimit = m_settings.StallLimit;
    // Outside the try block, so that a call without an update throws to the awaiting caller
    // instead of being logged and answered with false.
    if (!pending || !pending->Manager)
        throw ArgumentError(QStringLiteral("pending"), QStringLiteral("Aucune mise à jour à installer."));
    // The status function may be empty. Holding it by reference works because the parameter lives
    // in the coroutine's frame until the task ends.
    auto report = [&status](const QString& text) {
        if (status)
            status(text);
    };
    try {
        const QString version = pending->Version();
        report(Format(Texts::UpdateTexts::UpdateDownloading(), { version }));
        StallAbort abort(stallLimit);
        // The status callback outlives no call: the download ends before we return.
        std::function<void(int)> progress = [&abort, report, version](int percent) {
            // Each report starts the limit afresh: with the default of 60 seconds, a download may
            // last an hour if no gap between reports reaches 60 seconds.
            abort.Arm();
            report(Format(Texts::UpdateTexts::UpdateDownloadProgress(), { version, QString::number(percent) }));
        };
        co_await pending->Manager->DownloadUpdatesAsync(pending->Update, std::move(progress), abort.Token());
        report(Format(Texts::UpdateTexts::UpdateInstalling(), { version }));
        if (close) {
            // Must come before close, which may end the program; the manager has to be waiting for
            // that exit already. Without a close function the manager does the restart itself.
            pending->Manager->WaitExitThenApplyUpdates(pending->Update.TargetFullRelease, false, true, {});
            close();
        } else {
            pending->Manager->ApplyUpdatesAndRestart(pending->Update.TargetFullRelease, {});
        }
        // With a close function, true means that the update was handed over, not that it has been
        // applied.
        co_return true;
    } catch (...) {
        log.Write(LogSource, std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> AppUpdate::TryInstallLatestAsync(std::function<void(QString)> status, ErrorLog& log) const
{
    // Both steps run on this copy: the object may go during the first.
    const AppUpdate self = *this;
    // Locals, not temporaries, in the awaited calls: GCC 12 destroys such a
    // temporary twice.
    std::function<void(IUpdateManager&)> checking = [status](IUpdateManager&) {
        if (status)
            status(Texts::UpdateTexts::UpdateChecking());
    };
    const UpdateSearch search = co_await self.FindAsync(log, std::move(checking));
    // Only an Available result carries an update, so up to date, not installed and failed all give
    // false here.
    if (!search.Update)
        co_return false;
    std::optional<PendingUpdate> pending = search.Update;
    std::function<void(QString)> report = status;
    // No close function is passed, so InstallAsync takes the branch that applies and restarts at
    // once.
    const bool installed = co_await self.InstallAsync(std::move(pending), std::move(report), log);
    co_return installed;
}

} // namespace Ostrel::App::Core
