// bench_console_start [runs]: starts the console and the minimal window in
// turn, each offscreen in fresh per-user folders, and times each from the
// process start to the trace line of its first frame. Prints the medians and
// their ratio.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Milliseconds to the marker on the program's error output, none when it
// never came.
std::optional<double> TimeToMarker(const QString& program, const QByteArray& marker, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The marker comes on the error output: wake on it, not on the 100 ms poll.
    process.setReadChannel(QProcess::StandardError);
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return std::nullopt;
    std::optional<double> elapsed;
    while (!elapsed && clock.elapsed() < 20000) {
        if (!process.waitForReadyRead(100) && process.state() != QProcess::Running)
            break;
        seen += process.readAllStandardError();
        if (seen.contains(marker))
            elapsed = clock.nsecsElapsed() / 1e6;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!elapsed)
        std::fprintf(stderr, "%s gave no first frame:\n%s\n", qPrintable(program), seen.constData());
    return elapsed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // The development server on the console's own address when that is one
    // on this machine; the sign-in page itself asks the server nothing.
    const QUrl server(QStringLiteral(OSTREL_SERVER_URL));
    const bool local = server.host() == QStringLiteral("127.0.0.1") && server.port() > 0;
    QProcess devserver;
    devserver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    devserver.start(QStringLiteral(OSTREL_DEVSERVER_PROGRAM),
                    { QStringLiteral("--port"), QString::number(local ? server.port() : 0) });
    if (!devserver.waitForStarted(5000) || !devserver.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the development server did not start\n");
        return 1;
    }
    if (!local)
        std::printf("note: the console was built for %s, not for the development server\n", qPrintable(server.toString()));

    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));

    std::vector<double> console;
    std::vector<double> minimal;
    // One of each first, to warm the disk and font caches for both.
    for (int i = -1; i < runs; ++i) {
        QTemporaryDir data;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const auto c = TimeToMarker(
            QStringLiteral(OSTREL_CONSOLE_PROGRAM), QByteArrayLiteral("Premier rendu de la page de connexion"), environment);
        const auto m = TimeToMarker(
            QStringLiteral(OSTREL_MINIMAL_PROGRAM), QByteArrayLiteral("minimal window: first frame"), environment);
        if (!c || !m)
            return 1;
        if (i >= 0) {
            console.push_back(*c);
            minimal.push_back(*m);
        }
    }
    devserver.terminate();
    devserver.waitForFinished(5000);

    const double consoleMs = Median(console);
    const double minimalMs = Median(minimal);
    const double ratio = consoleMs / minimalMs;
    std::printf("console start to the sign-in page's first frame: %.0f ms (median of %d)\n", consoleMs, runs);
    std::printf("minimal Qt Quick Controls window:               %.0f ms (median of %d)\n", minimalMs, runs);
    std::printf("ratio: %.2f (goal: at most 400 ms and at most 2.00)\n", ratio);
    return consoleMs <= 400 && ratio <= 2.0 ? 0 : 2;
}
