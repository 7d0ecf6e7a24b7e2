/*
 * Stands in for the update framework in tests: public fields script the outcomes, and Calls logs
 * the work asked for in order. CreateManager keeps its two arguments in FeedUrl and Options
 * instead of logging them, then hands out a nested manager holding a reference back to the fake. A
 * test can therefore change the script after creating the manager, and the next call follows it.
 * The fake must outlive its managers.
 */
#pragma once

#include "App/Ostrel.App.Core/Hosting/UpdateFramework.h"

#include <exception>

// A scriptable update framework: what the checks find, how downloads go, and
// a record of every call.
class FakeUpdateFramework : public Ostrel::App::Core::IUpdateFramework {
public:
    bool Installed = false;
    std::optional<Ostrel::App::Core::UpdateInfo> Available;
    // Reported one by one during a download; an empty list downloads without reporting anything.
    QList<int> ProgressSteps { 100 };
    // Null means no failure. A set error is rethrown on each check until the test clears it, and
    // the check is logged first.
    std::exception_ptr CheckError;
    std::exception_ptr DownloadError;
    QString UninstallRoot;

    QStringList Calls;
    QString FeedUrl;
    std::optional<Ostrel::App::Core::UpdateOptions> Options;

    void RunStartupHook() override { Calls << QStringLiteral("startup"); }

    std::unique_ptr<Ostrel::App::Core::IUpdateManager> CreateManager(
        const QString& feedUrl, std::optional<Ostrel::App::Core::UpdateOptions> options = std::nullopt) override
    {
        FeedUrl = feedUrl;
        Options = options;
        return std::make_unique<Manager>(*this);
    }

    QString UninstallProgram(const QString& perUserRoot) const override
    {
        return perUserRoot + QStringLiteral("/Update");
    }
    QStringList UninstallArguments() const override
    {
        return { QStringLiteral("uninstall"), QStringLiteral("--silent") };
    }

private:
    class Manager : public Ostrel::App::Core::IUpdateManager {
    public:
        explicit Manager(FakeUpdateFramework& owner)
            : m_owner(owner)
        {
        }
        bool IsInstalled() const override { return m_owner.Installed; }
        QCoro::Task<std::optional<Ostrel::App::Core::UpdateInfo>> CheckForUpdatesAsync() override
        {
            m_owner.Calls << QStringLiteral("check");
            if (m_owner.CheckError)
                std::rethrow_exception(m_owner.CheckError);
            // A copy: co_return of a member moves from it.
            std::optional<Ostrel::App::Core::UpdateInfo> available = m_owner.Available;
            co_return available;
        }
        QCoro::Task<void> DownloadUpdatesAsync(Ostrel::App::Core::UpdateInfo update, std::function<void(int)> progress,
            Ostrel::CancellationToken token) override
        {
            // Tested before the log entry, so a token cancelled beforehand leaves no "download"
            // line, while DownloadError is thrown after one.
            token.ThrowIfCancellationRequested();
            m_owner.Calls << QStringLiteral("download ") + update.TargetFullRelease.Version;
            if (m_owner.DownloadError)
                std::rethrow_exception(m_owner.DownloadError);
            for (int step : m_owner.ProgressSteps) {
                // Tested before each step too: with steps 0, 50, 100 and a callback that cancels
                // at 50, 100 is not reported.
                token.ThrowIfCancellationRequested();
                if (progress)
                    progress(step);
            }
            // The only coroutine keyword in this body. It makes the throws above travel through
            // the task to whoever awaits it.
            co_return;
        }
        void ApplyUpdatesAndRestart(const Ostrel::App::Core::UpdateRelease& release, const QStringList&) override
        {
            m_owner.Calls << QStringLiteral("apply ") + release.Version;
        }
        void WaitExitThenApplyUpdates(
            const Ostrel::App::Core::UpdateRelease& release, bool silent, bool restart, const QStringList&) override
        {
            m_owner.Calls << QStringLiteral("wait-apply %1 %2 %3").arg(release.Version).arg(silent).arg(restart);
        }

    private:
        FakeUpdateFramework& m_owner;
    };
};
