// 2,000 managed computers in 30 personal tabs (each tab holds 40 of them),
// listed by the development server in this process on loopback: the time of
// a full reload (tabs, then devices) into a new, empty device list and into
// a list that already shows them, against one sort of those 2,000 rows
// (online first, then the name with the list's collator) in the same run.
// Rounds alternate; the medians and the ratios to the sort are printed.
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "DevServer.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoroTask>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using DevServer::Json;

namespace {

// 30 tabs of 40 take 1,200 of the 2,000 devices, so no device is filed twice and 800 stay unfiled.
// The odd number of rounds gives Median a true middle value.
constexpr int Devices = 2000;
constexpr int Tabs = 30;
constexpr int PerTab = 40;
constexpr int Rounds = 9;

double Median(std::vector<double> values)
{
    // Sorts a copy and takes index size / 2, the fifth of nine values. For an even count this
    // would be the upper of the two middle ones.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A name that does not sort by its number: mixed case, some accents.
QString NameOf(int i)
{
    static const char* const words[] = { "reception", "Lab", "Ärzte", "office", "Server", "école", "Kiosk", "bay" };
    // Stepping by 7 through eight words uses each in turn, and the product modulo the prime 10007
    // gives 2,000 different numbers: 1 becomes "bay 7919", 2 becomes "Kiosk 5831". The name
    // depends on the index alone, so main can build it again for the sort.
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(words[(i * 7) % 8])).arg((i * 7919) % 10007);
}

// Runs the event loop until the task is done; its result.
template <typename T>
T Await(QCoro::Task<T> task)
{
    // The outcome lives here, outside the coroutine: a value or an exception, and a flag that ends
    // the loop below.
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& error,
                      bool& finished) -> QCoro::Task<void> {
        // Caught here so that the flag is set on failure too; otherwise the loop below would wait
        // on without end.
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    // The coroutine starts at this call. If the task finishes without suspending, the flag is
    // already set and the loop is not entered. The locals it refers to outlive it, since the
    // function waits for the flag.
    auto running = runner(std::move(task), value, failure, done);
    // Sleeps until an event arrives instead of polling, so waiting adds little CPU time to the
    // figures.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Rethrown in the caller's context, so an ordinary try around Await works, as main does for
    // the first listing.
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

void Await(QCoro::Task<void> task)
{
    // The same scheme as above without a value: the exception and the flag are all that has to
    // come out.
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<void> inner, std::exception_ptr& error, bool& finished) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = runner(std::move(task), failure, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before any logging, so that the cost of writing messages stays out of the timed reloads.
    qputenv("QT_LOGGING_RULES", "ostrel.debug=false;ostrel.info=false;ostrel.warning=false");
    QCoreApplication app(argc, argv);
    // Must precede the collator below, which takes its locale from the current language.
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);

    DevServer::Server server;
    if (server.Listen() == 0) {
        std::fprintf(stderr, "no port\n");
        return 1;
    }
    Json account;
    account["email"] = "ann@ostrel.test";
    account["password"] = "password";
    account["displayName"] = "Ann Lee";
    account["role"] = "Technician";
    // The stored account is kept for its id, which the profile further down needs.
    const Json ann = server.AddAccount(account);
    std::vector<QUuid> ids;
    for (int i = 0; i < Devices; ++i) {
        Json device;
        device["name"] = NameOf(i).toStdString();
        // Every third device is offline: 667 of them, with 1,333 online. The rows for the sort
        // repeat this rule and must change with it.
        device["isOnline"] = i % 3 != 0;
        device["enroller"] = "ann@ostrel.test";
        // Short texts keep the listing under the client's 1 MiB answer limit.
        device["machineName"] = QStringLiteral("M%1").arg(i).toStdString();
        device["operatingSystem"] = "W11";
        device["enrolledByName"] = "Ann";
        device["agentVersion"] = "2.4";
        // Kept in creation order, so position i is the id of device i when the tabs are filled.
        ids.push_back(QUuid::fromString(QString::fromStdString(server.AddDevice(device)["id"].get<std::string>())));
    }

    App::Core::AppServices services(
        Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
        Client::ClientInfo("2.4.1", "BENCH (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
        std::make_shared<Client::Http::PrimaryHandler>(), &TimeSource::System());
    const auto login = services.CreateLoginRequest(
        QStringLiteral("ann@ostrel.test"), QStringLiteral("password"), {}, {}, false, {}, {});
    // The token manager belongs to the services, whose API client makes the calls that follow, so
    // this comes before creating tabs.
    if (!Await(services.Tokens()->LoginAsync(login)).Tokens()) {
        std::fprintf(stderr, "no sign-in\n");
        return 1;
    }
    // Consecutive blocks: tab 0 takes devices 0 to 39, tab 1 takes 40 to 79, up to 1,199. Each
    // call is awaited before the next, so the set-up is finished before anything is timed.
    for (int t = 0; t < Tabs; ++t) {
        const auto tab = Await(services.Api().CreateDeviceTabAsync(QStringLiteral("Site %1").arg(t)));
        for (int k = 0; k < PerTab; ++k)
            Await(services.Api().FileDeviceAsync(tab.Id, ids[static_cast<size_t>((t * PerTab + k) % Devices)], true));
    }

    try {
        // One plain listing before the view models come in: if the answer cannot be had, the error
        // ends the run here with its own message.
        Await(services.Api().ListDevicesAsync());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "listing: %s\n", error.what());
        return 1;
    }
    MainWindowViewModel window;
    // The function given for opening a link just reports success, so the benchmark launches
    // nothing.
    Navigator navigator(&window, &services, [](QUrl) -> QCoro::Task<bool> { co_return true; });
    Contracts::App::AppUserProfile profile;
    // The profile carries the id the server gave the account, so the list is built for the same
    // user who signed in.
    profile.Id = QUuid::fromString(QString::fromStdString(ann["id"].get<std::string>()));
    profile.Role = QStringLiteral("Technician");
    CancellationTokenSource panel;
    // Left empty, since the benchmark opens no device session.
    const DevicesViewModel::OpenDeviceSessionFunction open;

    const auto reload = [&](DevicesViewModel& list) {
        // One after the other, so a measured reload is the sum of both requests and of the work on
        // their answers.
        Await(list.ReloadTabsAsync());
        Await(list.ReloadAsync());
    };

    // The rows to sort: what the list shows, by value.
    struct Row {
        bool online;
        QString name;
    };
    std::vector<Row> rows;
    {
        DevicesViewModel list(&navigator, &profile, open, panel.Token());
        reload(list);
        // A short listing would give flattering times, so the counts are checked before measuring.
        // The list is expected to hold one tab more than were created: 31.
        if (list.Devices().size() != Devices || list.Tabs().size() != Tabs + 1) {
            std::fprintf(stderr, "%s: listed %lld devices, %lld tabs\n", qPrintable(list.ErrorMessageText()), static_cast<long long>(list.Devices().size()),
                static_cast<long long>(list.Tabs().size()));
            return 1;
        }
        // Rebuilt from the rules that made the devices rather than read from the view model, so
        // the sort starts in creation order, not already sorted.
        for (int i = 0; i < Devices; ++i)
            rows.push_back({ i % 3 != 0, NameOf(i) });
    }
    QCollator collator(Localization::CurrentLanguage::UiCulture().Locale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    std::vector<double> empty, full, sorted;
    DevicesViewModel kept(&navigator, &profile, open, panel.Token());
    // Filled once before the rounds, so the first timed reload of this list also meets 2,000 rows.
    reload(kept);
    for (int round = 0; round < Rounds; ++round) {
        {
            QElapsedTimer timer;
            // Started before the list is constructed, so building it counts; its destruction comes
            // after the reading and does not.
            timer.start();
            DevicesViewModel list(&navigator, &profile, open, panel.Token());
            reload(list);
            empty.push_back(timer.nsecsElapsed() / 1e6);
        }
        // Lets work queued by the previous measurement run now, so it is not charged to the next
        // one.
        QCoreApplication::processEvents();
        {
            QElapsedTimer timer;
            timer.start();
            reload(kept);
            full.push_back(timer.nsecsElapsed() / 1e6);
        }
        QCoreApplication::processEvents();
        {
            // A fresh unsorted copy each round, made before the timer starts. Sorting the same
            // vector again would time already ordered input from the second round on.
            std::vector<Row> copy = rows;
            QElapsedTimer timer;
            timer.start();
            std::stable_sort(copy.begin(), copy.end(), [&](const Row& a, const Row& b) {
                // Online rows come first whatever their names: an online "Server" stands before an
                // offline "bay". Names are compared only between rows of equal state.
                if (a.online != b.online)
                    return a.online;
                return collator.compare(a.name, b.name) < 0;
            });
            sorted.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    // The yardstick for both ratios: a reload of 50 ms against a sort of 5 ms prints as 10.0 x.
    const double sortMs = Median(sorted);
    std::printf("device list: %d devices, %d tabs of %d, %d rounds (medians)\n", Devices, Tabs, PerTab, Rounds);
    std::printf("  one sort of the rows:        %8.2f ms\n", sortMs);
    std::printf("  reload into an empty list:   %8.2f ms  (%.1f x the sort)\n", Median(empty), Median(empty) / sortMs);
    std::printf("  reload into a full list:     %8.2f ms  (%.1f x the sort)\n", Median(full), Median(full) / sortMs);
    // Called while the window and the services it was given pointers to still exist.
    navigator.Dispose();
    // The ratios are for reading; no limit is applied to them, so a slow result still exits with
    // success.
    return 0;
}
