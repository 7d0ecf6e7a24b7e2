/*
 * Checks how the console finds, verifies and installs an update, using a fake update framework and
 * a local feed server. The framework offers a release, and the signed manifest on the server has
 * to describe that same release before it is accepted; then come the download and the apply step.
 * The tests share one settings object, from which Update() builds a new AppUpdate on every call,
 * so settings are changed before the call they are meant for. A release has to be published before
 * a search can accept it. Two further managers supply delays that the fake does not, to reach the
 * time limits.
 */
#include "SelfUpdateFixture.h"

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "hosting/FakeUpdateFramework.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/UpdateTexts.h"

#include <gtest/gtest.h>

using namespace Ostrel::App;
using namespace std::chrono_literals;
using Core::AppUpdate;
using Core::PendingUpdate;
using Core::UpdateInfo;
using Core::UpdateSearch;
using Core::UpdateSearchResult;
using Core::Texts::UpdateTexts;
using Core::UpdateRelease;

namespace {

const QString Version = QStringLiteral("2.1.0");
// 64 characters, the length of a SHA-256 in hex. Framework and manifest both take their values
// from these constants, so they agree unless a test changes one side.
const QString Hash = QString(64, u'a');
constexpr qint64 Size = 1000;

// Builds an expected text from the same template the code under test uses. The result is
// dereferenced directly, so the arguments have to fit the template.
QString Formatted(const QString& format, const QStringList& arguments)
{
    return *Ostrel::Localization::CompositeFormat(format, arguments);
}

// A manager whose download reports progress at a given pace, then goes quiet.
class PacedManager : public Core::IUpdateManager {
public:
    std::chrono::milliseconds Interval { 0 };
    int Reports = 0;
    // Quiet time after the last report, during which the download has not finished although it has
    // already reported 100.
    std::chrono::milliseconds SilenceAfter { 0 };
    // Borrowed from the test. It has to be set wherever a download is expected to succeed, because
    // applying writes to it.
    QStringList* Calls = nullptr;

    bool IsInstalled() const override { return true; }
    QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() override { co_return std::nullopt; }
    QCoro::Task<void> DownloadUpdatesAsync(UpdateInfo, std::function<void(int)> progress, Ostrel::CancellationToken token) override
    {
        for (int i = 1; i <= Reports; ++i) {
            // The wait comes before each report, so even the first arrives one interval late. The
            // token lets a caller that gives up end the wait early.
            co_await Ostrel::DelayAsync(Interval, token);
            // Whole percent, rounded down and ending at 100: eight reports give 12, 25, 37 and so
            // on, two give 50 and 100.
            progress(i * 100 / Reports);
        }
        if (SilenceAfter > 0ms)
            co_await Ostrel::DelayAsync(SilenceAfter, token);
    }
    void ApplyUpdatesAndRestart(const UpdateRelease& release, const QStringList&) override
    {
        *Calls << QStringLiteral("apply ") + release.Version;
    }
    // Left empty because the tests that use this manager pass no close action and so end in
    // ApplyUpdatesAndRestart.
    void WaitExitThenApplyUpdates(const UpdateRelease&, bool, bool, const QStringList&) override { }
};

} // namespace

class AppUpdateTest : public SelfUpdateFixture {
protected:
    void SetUp() override
    {
        SelfUpdateFixture::SetUp();
        // The default is a copy outside the machine-wide folder, since a machine-wide copy is not
        // searched at all.
        Use(Path(QStringLiteral("data/TavrinConsole/app-2.0.0")));
        framework = std::make_shared<FakeUpdateFramework>();
        framework->Installed = true;
        framework->Available = UpdateInfo { { Version, Hash, Size }, {} };
        UseFeed(server->Feed().toString());
    }
    // Starts again from empty settings, so keys or limits changed earlier are lost. Call it before
    // such changes.
    void UseFeed(std::optional<QString> feed, std::chrono::milliseconds stall = 60s)
    {
        settings = {};
        settings.Framework = framework;
        settings.Feed = std::move(feed);
        settings.Keys = TrustedKeys();
        settings.StallLimit = stall;
    }
    // What the shell would hand the pages: the test's settings.
    AppUpdate Update() const { return AppUpdate(settings); }

    // Signs a manifest and serves it. What the framework offers stays as it was, which is how
    // tests bring the two apart.
    void Publish(const QString& version, const QString& sha256, qint64 size,
        const QList<Ostrel::Contracts::App::ConsoleUpdateDelta>& deltas = {})
    {
        server->Set("/feed/console-update.json", { 200, signer->ConsoleUpdateJson(version, sha256, size, deltas) });
    }

    // Runs the search to its end before returning, so the log and the recorded calls can be read
    // right after.
    UpdateSearch Find() { return OstrelTest::Run(Update().FindAsync(*log)); }

    std::shared_ptr<FakeUpdateFramework> framework;
    AppUpdate::Settings settings;
};

TEST_F(AppUpdateTest, FeedMustBeAnAbsoluteHttpsAddress)
{
    struct Case {
        std::optional<QString> text;
        bool kept;
    };
    // The scheme decides, in upper or lower case, and a missing slash at the end does no harm.
    // Null, empty and relative texts are dropped like the other schemes.
    const Case cases[] = {
        { std::nullopt, false },
        { QString(), false },
        { QStringLiteral("http://updates.example/console/"), false },
        { QStringLiteral("console/updates"), false },
        { QStringLiteral("/console/updates"), false },
        { QStringLiteral("ftp://updates.example/console/"), false },
        { QStringLiteral("HTTPS://updates.example/console/"), true },
        { QStringLiteral("https://updates.example/console"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdate::SecureFeed(c.text).has_value(), c.kept) << c.text.value_or(QStringLiteral("<none>")).toStdString();

    // Plain http is refused for the local machine too. The search then ends as NotInstalled, the
    // same result as for a copy that cannot update.
    for (const QString& feed : { QStringLiteral("http://127.0.0.1/feed/"), QStringLiteral("feed/") }) {
        UseFeed(feed);
        EXPECT_FALSE(Update().Feed());
        EXPECT_EQ(Find().Result, UpdateSearchResult::NotInstalled);
    }
    EXPECT_TRUE(framework->Calls.isEmpty());
    // The build sets none.
    EXPECT_FALSE(AppUpdate::BuiltFeed());
    EXPECT_FALSE(AppUpdate(AppUpdate::Shipped()).Feed());
}

TEST_F(AppUpdateTest, ManifestAddressHasOneSlashWhateverTheFeedEndsWith)
{
    Publish(Version, Hash, Size);
    // The feed address ends in a slash. Taking it off gives the base for the three forms tried
    // here, with none, one and three slashes.
    const QString bare = server->Feed().toString().chopped(1);
    for (const QString& feed : { bare, bare + u'/', bare + QStringLiteral("///") }) {
        server->paths.clear();
        UseFeed(feed);
        EXPECT_EQ(Find().Result, UpdateSearchResult::Available) << feed.toStdString() << LogText().toStdString();
        // Comparing the whole list also shows that the manifest is fetched just once per search.
        EXPECT_EQ(server->paths, (QList<QByteArray> { "/feed/console-update.json" }));
        EXPECT_EQ(server->userAgents.last(), "Tavrin.Console");
    }
}

TEST_F(AppUpdateTest, CopyNotInstalledByTheFrameworkOrMachineWideIsNotSearched)
{
    framework->Installed = false;
    QStringList status;
    EXPECT_FALSE(OstrelTest::Run(Update().TryInstallLatestAsync([&](QString s) { status << s; }, *log)));
    // The refusal comes before the first status text, so the user never sees a check being
    // announced.
    EXPECT_TRUE(status.isEmpty());
    EXPECT_EQ(Find().Result, UpdateSearchResult::NotInstalled);
    EXPECT_FALSE(framework->Calls.contains(QStringLiteral("check")));

    framework->Installed = true;
    SetInstallFolder(MachineFolder());
    Use(MachineFolder());
    EXPECT_EQ(Find().Result, UpdateSearchResult::NotInstalled);
    // The calls were not cleared in between, so the empty list covers both halves of the test.
    EXPECT_TRUE(framework->Calls.isEmpty());
    // A copy that cannot update is a normal outcome, not a failure, and leaves nothing in the log.
    EXPECT_EQ(LogText(), QString());
}

TEST_F(AppUpdateTest, ReleaseMustMatchTheSignedManifest)
{
    struct Case {
        const char* name;
        QString version;
        QString sha256;
        qint64 size;
        bool accepted;
    };
    // The framework offers the same release every time and only the manifest varies. Hex case is
    // ignored in the hash, while the size has to match to the byte in both directions.
    const Case cases[] = {
        { "same", Version, Hash, Size, true },
        { "hash in upper case", Version, Hash.toUpper(), Size, true },
        { "size one more", Version, Hash, Size + 1, false },
        { "size one less", Version, Hash, Size - 1, false },
        { "other hash", Version, QString(64, u'b'), Size, false },
        { "other version", QStringLiteral("2.1.1"), Hash, Size, false },
    };
    for (const auto& c : cases) {
        // Starts each case with no log, so a line left by an earlier refusal cannot satisfy the
        // checks.
        QFile::remove(log->Path());
        Publish(c.version, c.sha256, c.size);
        const UpdateSearch search = Find();
        EXPECT_EQ(search.Result, c.accepted ? UpdateSearchResult::Available : UpdateSearchResult::Failed) << c.name;
        if (c.accepted) {
            ASSERT_TRUE(search.Update) << c.name;
            EXPECT_EQ(search.Update->Version(), Version);
            EXPECT_EQ(LogText(), QString()) << c.name;
        } else {
            EXPECT_FALSE(search.Update) << c.name;
            // The text names the version the framework offered, 2.1.0, even in the case where the
            // manifest describes 2.1.1.
            EXPECT_TRUE(LogText().contains(QStringLiteral("Version 2.1.0 refusée : manifeste signé absent, faux, ou qui ne décrit pas ce paquet.")))
                << c.name << LogText().toStdString();
            EXPECT_TRUE(LogText().contains(QStringLiteral("[mise à jour]"))) << c.name;
        }
    }
}

TEST_F(AppUpdateTest, EmptyKeyListRefusesEveryRelease)
{
    Publish(Version, Hash, Size);
    // The manifest is correctly signed and matches the release, so the missing keys are the only
    // ground for refusal. No keys means nothing is accepted, not that the check is skipped.
    settings.Keys = {};
    QStringList status;
    EXPECT_FALSE(OstrelTest::Run(Update().TryInstallLatestAsync([&](QString s) { status << s; }, *log)));
    EXPECT_EQ(status, (QStringList { UpdateTexts::UpdateChecking() }));
    // It stops after the check: nothing is downloaded for a release that was refused.
    EXPECT_EQ(framework->Calls, (QStringList { QStringLiteral("check") }));
    EXPECT_TRUE(LogText().contains(QStringLiteral("refusée")));
}

TEST_F(AppUpdateTest, UnprovenDeltasLeadToASecondSearchWithoutDeltas)
{
    const UpdateRelease delta { QStringLiteral("2.0.0"), QString(64, u'c'), 100 };
    const UpdateRelease other { QStringLiteral("1.9.0"), QString(64, u'd'), 120 };
    framework->Available = UpdateInfo { { Version, Hash, Size }, { delta } };

    // The manifest lists the offered delta, with its hash in upper case, so the delta is proven
    // and one search is enough.
    Publish(Version, Hash, Size, { { delta.Version, delta.Sha256.toUpper(), delta.Size } });
    UpdateSearch search = Find();
    EXPECT_EQ(search.Result, UpdateSearchResult::Available);
    EXPECT_EQ(framework->Calls, (QStringList { QStringLiteral("check") }));
    EXPECT_EQ(framework->Options, std::nullopt);

    framework->Calls.clear();
    // The manifest still lists the first delta alone, so other is unproven. The framework is asked
    // a second time and the update remains available, because the full release itself is proven.
    framework->Available = UpdateInfo { { Version, Hash, Size }, { delta, other } };
    search = Find();
    EXPECT_EQ(search.Result, UpdateSearchResult::Available);
    EXPECT_EQ(framework->Calls, (QStringList { QStringLiteral("check"), QStringLiteral("check") }));
    EXPECT_EQ(framework->Options, Core::UpdateOptions { -1 });

}

TEST_F(AppUpdateTest, ManifestFailuresAreLogged)
{
    struct Case {
        const char* name;
        OstrelTest::TlsFeedServer::Answer answer;
    };
    QByteArray big = signer->ConsoleUpdateJson(Version, Hash, Size);
    QByteArray exact = big;
    // Spaces after the JSON leave it valid, so the two answers differ in length alone: 4096 bytes
    // are accepted and 4097 are not.
    exact.append(QByteArray(4096 - exact.size(), ' '));
    big.append(QByteArray(4097 - big.size(), ' '));
    const Case cases[] = {
        { "4097 bytes", { 200, big } },
        { "missing", { 404, "gone" } },
        { "not json", { 200, "{" } },
    };
    for (const auto& c : cases) {
        QFile::remove(log->Path());
        server->Set("/feed/console-update.json", c.answer);
        EXPECT_EQ(Find().Result, UpdateSearchResult::Failed) << c.name;
        EXPECT_TRUE(LogText().contains(QStringLiteral("[mise à jour]"))) << c.name;
    }
    server->Set("/feed/console-update.json", { 200, exact });
    EXPECT_EQ(Find().Result, UpdateSearchResult::Available);
}

TEST_F(AppUpdateTest, InstallsWithStatusTextsAndAppliesOnStart)
{
    Publish(Version, Hash, Size);
    framework->ProgressSteps = { 40, 100 };
    QStringList status;
    EXPECT_TRUE(OstrelTest::Run(Update().TryInstallLatestAsync([&](QString s) { status << s; }, *log)));
    EXPECT_EQ(status,
        (QStringList { UpdateTexts::UpdateChecking(), Formatted(UpdateTexts::UpdateDownloading(), { Version }),
            Formatted(UpdateTexts::UpdateDownloadProgress(), { Version, QStringLiteral("40") }),
            Formatted(UpdateTexts::UpdateDownloadProgress(), { Version, QStringLiteral("100") }),
            Formatted(UpdateTexts::UpdateInstalling(), { Version }) }));
    // The comparison above uses the same templates as the code, so this literal pins the actual
    // wording once.
    EXPECT_EQ(status.first(), QStringLiteral("Checking for an update…"));
    EXPECT_EQ(framework->Calls,
        (QStringList { QStringLiteral("check"), QStringLiteral("download 2.1.0"), QStringLiteral("apply 2.1.0") }));
}

TEST_F(AppUpdateTest, InstallWithCloseActionWaitsForTheExit)
{
    Publish(Version, Hash, Size);
    const UpdateSearch search = Find();
    ASSERT_TRUE(search.Update);
    int closed = 0;
    // With a close action the update is left waiting for the exit and the action runs once, in
    // place of the direct restart.
    EXPECT_TRUE(OstrelTest::Run(Update().InstallAsync(search.Update, {}, *log, [&] { ++closed; })));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(framework->Calls.last(), QStringLiteral("wait-apply 2.1.0 0 1"));

    // Wrong arguments are raised to the caller under the parameter's name, unlike download errors,
    // which end as false and a log line.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { OstrelTest::Run(Update().InstallAsync(std::nullopt, {}, *log)); }),
        QStringLiteral("pending"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { AppUpdate without { AppUpdate::Settings {} }; }), QStringLiteral("framework"));

    framework->DownloadError = std::make_exception_ptr(std::runtime_error("broken package"));
    EXPECT_FALSE(OstrelTest::Run(Update().InstallAsync(search.Update, {}, *log, [&] { ++closed; })));
    // Still 1 from the first install: the console is not closed for an update that could not be
    // downloaded.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("broken package")));
}

TEST_F(AppUpdateTest, DownloadFailsOnlyAfterTheStallLimitWithoutProgress)
{
    // Scaled down: the limit is 60 s, reports come every 50 s.
    UseFeed(server->Feed().toString(), 600ms);
    QStringList calls;
    auto steady = std::make_shared<PacedManager>();
    // Eight reports 250 ms apart take 2 s, over three times the 600 ms limit. The download still
    // succeeds, because each report starts the limit again.
    steady->Interval = 250ms;
    steady->Reports = 8;
    steady->Calls = &calls;
    // The pending update brings its own manager, so the fixture's framework plays no part in the
    // download.
    EXPECT_TRUE(OstrelTest::Run(Update().InstallAsync(PendingUpdate { steady, { { Version, Hash, Size }, {} } }, {}, *log)));
    EXPECT_EQ(calls, QStringList { QStringLiteral("apply 2.1.0") });
    EXPECT_EQ(LogText(), QString());

    auto silent = std::make_shared<PacedManager>();
    silent->Interval = 250ms;
    silent->Reports = 2;
    // The reports end after 500 ms, so the limit runs out at about 1.1 s. The full download would
    // take 5.5 s, and the 3 s bound below tells the two apart.
    silent->SilenceAfter = 5s;
    silent->Calls = &calls;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(OstrelTest::Run(Update().InstallAsync(PendingUpdate { silent, { { Version, Hash, Size }, {} } }, {}, *log)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // The single entry is the one from the steady download; the stalled one was never applied.
    EXPECT_EQ(calls.size(), 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("[mise à jour]")));
}

TEST_F(AppUpdateTest, SlowOrFailingCheckIsLogged)
{
    framework->CheckError = std::make_exception_ptr(std::runtime_error("feed down"));
    // An exception thrown by the check becomes a result, with its message in the log, and does not
    // reach the caller.
    EXPECT_EQ(Find().Result, UpdateSearchResult::Failed);
    EXPECT_TRUE(LogText().contains(QStringLiteral("feed down")));
}

TEST_F(AppUpdateTest, CheckSlowerThanItsLimitFailsAndTheManagerOutlivesIt)
{
    // A check that answers after the limit (10 s, scaled down here).
    class SlowManager : public PacedManager {
    public:
        explicit SlowManager(std::shared_ptr<int> alive)
            : m_alive(std::move(alive))
        {
        }
        QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() override
        {
            // Waits without a token, so the check cannot be cancelled and runs on for 800 ms after
            // the search has given up at 200 ms.
            co_await Ostrel::DelayAsync(800ms);
            // Touches a member after the wait, which works only if the manager is still alive
            // then.
            ++*m_alive;
            co_return UpdateInfo { { Version, Hash, Size }, {} };
        }

    private:
        std::shared_ptr<int> m_alive;
    };
    class SlowFramework : public FakeUpdateFramework {
    public:
        // Shared with every manager this framework makes, so the test can read the count whatever
        // becomes of the manager.
        std::shared_ptr<int> alive = std::make_shared<int>(0);
        std::unique_ptr<Core::IUpdateManager> CreateManager(const QString&, std::optional<Core::UpdateOptions>) override
        {
            return std::make_unique<SlowManager>(alive);
        }
    };
    auto slow = std::make_shared<SlowFramework>();
    settings.Framework = slow;
    settings.Feed = server->Feed().toString();
    settings.CheckLimit = 200ms;
    // With a matching manifest in place, the slow check is the only thing left that can make the
    // search fail.
    Publish(Version, Hash, Size);
    EXPECT_EQ(Find().Result, UpdateSearchResult::Failed);
    EXPECT_TRUE(LogText().contains(QStringLiteral("[mise à jour]")));
    // The abandoned check still ends on a live manager.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return *slow->alive == 1; }, 3s));
}
