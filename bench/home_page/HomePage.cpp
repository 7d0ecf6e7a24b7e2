// bench_home_page [rounds=20]: the home page with a large organisation beside
// the same page with an empty one. Two development servers (--organization
// full and empty); each round starts the console's application offscreen in a
// fresh process per organisation, signs in, and times from the sign-in answer
// to the trace line of the home page's first frame, then each section switch
// Sessions -> Devices -> Team -> Network -> Options -> Sessions to the trace
// line of its first frame, once the lists are loaded. Prints medians, 95th
// percentiles, their ratios and the peak resident memory of both.
//
// bench_home_page --round <server> <email> <password> is one such process: it
// prints "result <first> <loaded> <switch>... <peak kB>" in milliseconds.
#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/Shell/ConsoleTexts.h"
#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "App/Ostrel.App/Views/MainWindow.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/Trace.h"
#include "transport/Rtc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Ostrel::App::ViewModels::HomeSection;

// The switches timed, in order, from the Sessions section the page opens on.
const HomeSection Switches[] = { HomeSection::Devices, HomeSection::Team, HomeSection::Network, HomeSection::Options,
    HomeSection::Sessions };
const char* const SwitchNames[] = { "Sessions -> Devices", "Devices -> Team", "Team -> Network", "Network -> Options",
    "Options -> Sessions" };
constexpr int SwitchCount = static_cast<int>(std::size(Switches));

// ---- one round, in this process ----

// The trace lines seen, with the time each came.
struct Lines {
    std::mutex lock;
    QList<QPair<QString, qint64>> seen;
    QElapsedTimer clock;
};
Lines g_lines;
QtMessageHandler g_previous = nullptr;

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "ostrel") == 0) {
        std::lock_guard guard(g_lines.lock);
        g_lines.seen.append({ message, g_lines.clock.nsecsElapsed() });
    }
    if (g_previous)
        g_previous(type, context, message);
}

// Runs the event loop until the line came after `since` or the time is up;
// the nanoseconds on the clock when it came.
std::optional<qint64> WaitForLine(const QString& line, qint64 since, int limitMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limitMs) {
        {
            std::lock_guard guard(g_lines.lock);
            for (const auto& [text, at] : g_lines.seen)
                if (at >= since && text == line)
                    return at;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::nullopt;
}

bool WaitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void Settle(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

long PeakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

int Round(int argc, char** argv)
{
    const QString server = QString::fromLocal8Bit(argv[2]);
    const QString email = QString::fromLocal8Bit(argv[3]);
    const QString password = QString::fromLocal8Bit(argv[4]);
    g_lines.clock.start();
    g_previous = qInstallMessageHandler(Watch);

    Ostrel::App::App app(argc, argv);
    // as the console's own, whose file links to the agents in session open peers
    Ostrel::Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
    Ostrel::App::ConsoleTexts::Register();
    // the console's fonts
    Ostrel::App::Themes::ThemeFonts::ApplyToApplication();
    app.SetServicesFactory([server] {
        return std::make_unique<Ostrel::App::Core::AppServices>(Ostrel::Client::ServerEndpoint::Parse(server),
            Ostrel::Client::ClientInfo(QStringLiteral("1.0.0"), QStringLiteral("BENCH-PC (Linux)")),
            std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Ostrel::Client::Http::PrimaryHandler>(), &Ostrel::TimeSource::System());
    });
    app.SetDeviceSessionsFinder(Ostrel::App::PanelDeviceSessions::Finder());
    app.SetLifetimeEnd([](int) {});
    app.OnFrameworkInitializationCompleted();
    const auto fail = [&app](const char* what) {
        std::fprintf(stderr, "round: %s\n", what);
        app.OnExit();
        app.DiscardRun();
        return 1;
    };
    if (!WaitForLine(Ostrel::App::App::SignInFrameLine, 0))
        return fail("no sign-in page");

    Ostrel::App::Core::AppServices* services = app.Services();
    bool signedIn = false;
    auto login = [&]() -> QCoro::Task<void> {
        co_await services->Tokens()->LoginAsync(
            services->CreateLoginRequest(email, password, {}, {}, false, {}, {}));
        signedIn = true;
    };
    auto task = login();
    if (!WaitUntil([&] { return signedIn; }, 20000))
        return fail("no sign-in answer");
    // The sign-in answer is in: from here to the home page's first frame.
    const qint64 answered = g_lines.clock.nsecsElapsed();
    app.GetNavigator()->ShowHome(*services->Tokens()->User());
    const auto first = WaitForLine(Ostrel::App::App::HomeFrameLine, answered);
    auto* home = qobject_cast<Ostrel::App::ViewModels::HomeViewModel*>(app.WindowModel()->CurrentPage());
    if (!first || !home)
        return fail("no home page frame");

    // Everything listed and drawn: the lists are in, and a frame after that.
    auto* support = home->Support();
    if (!WaitUntil([&] { return support->IsLoaded() && support->Devices()->IsLoaded(); }, 20000))
        return fail("the lists never loaded");
    qint64 loaded = g_lines.clock.nsecsElapsed();
    {
        bool swapped = false;
        const auto connection = QObject::connect(app.Window(), &QQuickWindow::frameSwapped, app.Window(),
            [&] { swapped = true; }, Qt::DirectConnection);
        app.Window()->update();
        WaitUntil([&] { return swapped; }, 5000);
        QObject::disconnect(connection);
        loaded = g_lines.clock.nsecsElapsed();
    }
    // What the load started (team, network check, presence) ends before the
    // switches, and so do the file links' first retries, 2 s after their first
    // attempts: the large organisation's agents in session are not there to
    // answer, and the development server says so to each of them.
    Settle(3000);

    std::vector<double> switches;
    for (int i = 0; i < SwitchCount; ++i) {
        const qint64 asked = g_lines.clock.nsecsElapsed();
        home->ShowSection(Switches[i]);
        const auto shown = WaitForLine(Ostrel::App::App::SectionFrameLine(Switches[i]), asked);
        if (!shown)
            return fail("no frame after a switch");
        switches.push_back((*shown - asked) / 1e6);
        Settle(300);
    }
    std::printf("result %.3f %.3f", (*first - answered) / 1e6, (loaded - answered) / 1e6);
    for (double ms : switches)
        std::printf(" %.3f", ms);
    std::printf(" %ld\n", PeakResidentKb());
    std::fflush(stdout);
    app.OnExit();
    app.DiscardRun();
    return 0;
}

// ---- the benchmark ----

struct Sample {
    double First = 0;
    double Loaded = 0;
    std::vector<double> Switches;
    long PeakKb = 0;
};

std::optional<Sample> RunRound(const QString& self, const QString& server, const QString& email, const QString& password)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QDir(home.path()).mkpath(QStringLiteral("data"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(self, { QStringLiteral("--round"), server, email, password });
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const auto match = QRegularExpression(QStringLiteral("^result ([^\\n]+)$"), QRegularExpression::MultilineOption).match(output);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "a round against %s failed:\n%s\n", qPrintable(server),
            process.readAllStandardError().right(4000).constData());
        return std::nullopt;
    }
    const QStringList values = match.captured(1).split(QLatin1Char(' '));
    if (values.size() != SwitchCount + 3)
        return std::nullopt;
    Sample sample;
    sample.First = values[0].toDouble();
    sample.Loaded = values[1].toDouble();
    for (int i = 0; i < SwitchCount; ++i)
        sample.Switches.push_back(values[2 + i].toDouble());
    sample.PeakKb = values.last().toLong();
    return sample;
}

double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    if (share == 0.5) {
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
    // Nearest rank.
    const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// A development server of the given organisation; its address and technician.
struct Server {
    QProcess process;
    QString url;
    QString email;
};

bool StartServer(Server& server, const char* scale, const QString& password)
{
    server.process.setProcessChannelMode(QProcess::SeparateChannels);
    server.process.setStandardErrorFile(QProcess::nullDevice());
    server.process.start(QStringLiteral(OSTREL_DEVSERVER_PROGRAM),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-demo"), QStringLiteral("--organization"),
            QString::fromLatin1(scale), QStringLiteral("--password"), password });
    if (!server.process.waitForStarted(5000))
        return false;
    QByteArray output;
    const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)\\n"));
    const QRegularExpression seeded(QStringLiteral("organisation: (\\S+)  password"));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        server.process.waitForReadyRead(100);
        output += server.process.readAllStandardOutput();
        const auto url = listening.match(QString::fromUtf8(output));
        const auto email = seeded.match(QString::fromUtf8(output));
        if (url.hasMatch() && email.hasMatch()) {
            server.url = url.captured(1);
            server.email = email.captured(1);
            return true;
        }
    }
    return false;
}

void PrintRow(const char* name, const std::vector<double>& full, const std::vector<double>& empty, double goal)
{
    const double fullMedian = Percentile(full, 0.5);
    const double emptyMedian = Percentile(empty, 0.5);
    const double fullP95 = Percentile(full, 0.95);
    const double emptyP95 = Percentile(empty, 0.95);
    std::printf("%-22s full %7.1f ms (p95 %7.1f)  empty %7.1f ms (p95 %7.1f)  ratio %.2f (p95 %.2f)", name, fullMedian,
        fullP95, emptyMedian, emptyP95, fullMedian / emptyMedian, fullP95 / emptyP95);
    if (goal > 0)
        std::printf("  goal <= %.1f%s", goal, fullMedian / emptyMedian <= goal ? "" : "  MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--round") == 0)
        return Round(argc, argv);

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const QString password = QStringLiteral("bench-home-page");
    Server full;
    Server empty;
    if (!StartServer(full, "full", password) || !StartServer(empty, "empty", password)) {
        std::fprintf(stderr, "the development servers did not start\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();

    std::vector<Sample> fullSamples;
    std::vector<Sample> emptySamples;
    // One of each first, to warm the disk and font caches for both; then in
    // alternation, so that a slower moment of the machine weighs on both.
    for (int i = -1; i < rounds; ++i) {
        const auto f = RunRound(self, full.url, full.email, password);
        const auto e = RunRound(self, empty.url, empty.email, password);
        if (!f || !e)
            return 1;
        if (i >= 0) {
            fullSamples.push_back(*f);
            emptySamples.push_back(*e);
            // each round's switches on stderr: the spread behind the medians
            std::fprintf(stderr, "round %2d switches full", i + 1);
            for (double ms : f->Switches)
                std::fprintf(stderr, " %6.1f", ms);
            std::fprintf(stderr, "  empty");
            for (double ms : e->Switches)
                std::fprintf(stderr, " %6.1f", ms);
            std::fprintf(stderr, "\n");
        }
    }
    full.process.terminate();
    empty.process.terminate();
    full.process.waitForFinished(5000);
    empty.process.waitForFinished(5000);

    const auto column = [](const std::vector<Sample>& samples, const std::function<double(const Sample&)>& pick) {
        std::vector<double> values;
        for (const Sample& sample : samples)
            values.push_back(pick(sample));
        return values;
    };
    std::printf("home page: 500 requests, 200 devices in 10 tabs, 100 team members, 4 relays against none; %d rounds\n", rounds);
    PrintRow("sign-in to 1st frame", column(fullSamples, [](const Sample& s) { return s.First; }),
        column(emptySamples, [](const Sample& s) { return s.First; }), 1.5);
    PrintRow("sign-in to lists drawn", column(fullSamples, [](const Sample& s) { return s.Loaded; }),
        column(emptySamples, [](const Sample& s) { return s.Loaded; }), 0);
    bool reached = Percentile(column(fullSamples, [](const Sample& s) { return s.First; }), 0.5)
        <= 1.5 * Percentile(column(emptySamples, [](const Sample& s) { return s.First; }), 0.5);
    for (int i = 0; i < SwitchCount; ++i) {
        const auto pick = [i](const Sample& s) { return s.Switches[static_cast<size_t>(i)]; };
        PrintRow(SwitchNames[i], column(fullSamples, pick), column(emptySamples, pick), 2.0);
        reached &= Percentile(column(fullSamples, pick), 0.5) <= 2.0 * Percentile(column(emptySamples, pick), 0.5);
    }
    const auto peak = [&](const std::vector<Sample>& samples) {
        return Percentile(column(samples, [](const Sample& s) { return static_cast<double>(s.PeakKb); }), 0.5) / 1024;
    };
    std::printf("peak resident memory   full %.1f MiB  empty %.1f MiB  ratio %.2f (medians)\n", peak(fullSamples),
        peak(emptySamples), peak(fullSamples) / peak(emptySamples));
    return reached ? 0 : 2;
}
