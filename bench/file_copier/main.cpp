// Copy jobs through FileCopier, each direction, on a real engine paired in
// memory with the test agent's file side: 2,000 files of 16 KiB in one
// folder, and one file of 32 MiB; beside them, in the same run, the bare
// engine sending and fetching that 32-MiB file. Rounds rotate so that each
// kind sees the same load. Every copied file is compared with its source; a
// mismatch fails the run. Prints the median of each kind and its ratio to
// the bare transfer of the same direction.
//
//   bench_file_copier [rounds=3] [folder=/dev/shm] [files=2000]
#include "App/Ostrel.App.Core/Files/ClientFileSide.h"
#include "App/Ostrel.App.Core/Files/FileCopier.h"
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"

#include "../../tests/support/MemoryFileLink.h"

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/PartialReceipts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ostrel::App::Core::Files::ClientFileSide;
using Ostrel::App::Core::Files::CopyOutcome;
using Ostrel::App::Core::Files::FileCopier;
using Ostrel::App::Core::Files::LocalFileSide;
using Ostrel::Contracts::Files::FolderEntry;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferState;

// Fills two temporary folders with the same random data, one standing for this computer and one
// for the agent, then times six kinds of transfer between them. Bench carries the folder paths and
// the reference hashes, and its timed methods empty the destination, run one transfer and stop the
// clock before they check the result. main has to set Local, Agent, LargeHash and Many before the
// first round, because the transfers and comparisons read them. A failed check or write ends the
// process, so medians are printed after complete rounds only.
constexpr qsizetype SmallSize = 16 * 1024;
constexpr qsizetype LargeSize = 32 * 1024 * 1024;

// An engine and the agent's file side serving the folder, hello said.
class Pair : public OstrelTest::MemoryFileLink {
public:
    // Blocks until HelloAsync has finished, so the engine can be used as soon as the constructor
    // returns. The wait runs an event loop and needs the application object to exist.
    explicit Pair(const QString& folder)
        : MemoryFileLink(folder)
    {
        QCoro::waitFor(Engine().HelloAsync());
    }
};

// The size has to be a multiple of 4: fillRange counts 32-bit words, and up to three bytes at the
// end would otherwise stay uninitialized. 16 KiB gives 16384 / 4 = 4096 words.
QByteArray Random(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

// A file that cannot be opened gives the hash of no data instead of an error. Compared with the
// hash of a 16-KiB or 32-MiB source, that shows up as a mismatch, so callers need no separate test
// for a missing file.
QByteArray Hash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result();
}

// Relative path to hash of every file below the folder.
std::map<QString, QByteArray> Hashes(const QString& folder)
{
    std::map<QString, QByteArray> hashes;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Cuts off the folder and the slash after it, so that maps taken from different roots can
        // be compared: below "/tmp/a/many", the file "/tmp/a/many/f0001.bin" gets the key
        // "f0001.bin". The folder must be passed without a trailing slash. Comparing two maps also
        // reveals missing and surplus files, since the keys must match too.
        hashes[it.filePath().mid(folder.size() + 1)] = Hash(it.filePath());
    }
    return hashes;
}

// Ends the process with code 1, while a failed Write ends it with 2, so a caller can tell a wrong
// result from a folder that cannot be written.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::exit(1);
    }
}

// Describes a path that exists on this computer; a folder gets size 0. Downloads cannot use it,
// because their item's path starts at the agent's served folder and not at the root of the disk.
FolderEntry Item(const QString& path)
{
    const QFileInfo info(path);
    return FolderEntry { info.fileName(), info.absoluteFilePath(), info.isFile(), info.isFile() ? info.size() : 0, std::nullopt };
}

double Seconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// Sorts its own copy, so the caller's values keep their order. With an even count it takes the
// upper of the two middle values: index 2 of four. The list must not be empty, which main ensures
// by running at least one round.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Bench {
    QString Local;   // this computer's files
    QString Agent;   // the customer's folder
    // Reference hashes of the small files, keyed by the path below "many". One map serves uploads
    // and downloads, since both folders start with identical bytes.
    std::map<QString, QByteArray> Many;
    QByteArray LargeHash;
    std::shared_ptr<LocalFileSide> LocalSide = std::make_shared<LocalFileSide>();

    // A folder that does not exist yet, as before the first transfer, is no error here.
    void Clean(const QString& path) const { QDir(path).removeRecursively(); }

    CopyOutcome Copy(const QList<FolderEntry>& items, bool toClient, const QString& target)
    {
        // The pair is declared first so that it is destroyed last: the agent's side holds a plain
        // pointer to its engine, and the copier uses that side. Each call gets a new pair, so no
        // engine state carries over from one measurement to the next.
        Pair pair(Agent);
        auto side = std::make_shared<ClientFileSide>(ClientFileSide::ReportCallback {}, &pair.Engine());
        FileCopier copier(LocalSide, side);
        return QCoro::waitFor(copier.CopyAsync(items, toClient, target, false, {}));
    }

    // Empties and recreates the agent's "up" folder before the clock starts. The time covers the
    // whole of Copy, including the building of the pair and its hello. `files` is the number of
    // files expected, not of items: the folder "many" is one item but must report 2000 copied with
    // the default count.
    double CopierUpload(const QString& item, int files)
    {
        Clean(Agent + QStringLiteral("/up"));
        QDir(Agent).mkdir(QStringLiteral("up"));
        const auto started = std::chrono::steady_clock::now();
        const CopyOutcome outcome = Copy({ Item(item) }, true, QStringLiteral("/up"));
        const double seconds = Seconds(std::chrono::steady_clock::now() - started);
        Check(outcome.Copied == files && outcome.Failures.isEmpty(), "copier upload");
        return seconds;
    }

    double CopierDownload(const QString& agentItem, bool isFile, int files)
    {
        const QString target = Local + QStringLiteral("/down");
        Clean(target);
        QDir(Local).mkdir(QStringLiteral("down"));
        const QFileInfo info(Agent + agentItem);
        // The entry carries the path as the agent knows it, such as "/large.bin", while name and
        // size are read from the real file below Agent. Passing the full disk path instead would
        // make the agent look for it inside its served folder.
        const FolderEntry item { info.fileName(), agentItem, isFile, isFile ? info.size() : 0, std::nullopt };
        const auto started = std::chrono::steady_clock::now();
        const CopyOutcome outcome = Copy({ item }, false, target);
        const double seconds = Seconds(std::chrono::steady_clock::now() - started);
        Check(outcome.Copied == files && outcome.Failures.isEmpty(), "copier download");
        return seconds;
    }

    double BareSend()
    {
        Clean(Agent + QStringLiteral("/up"));
        QDir(Agent).mkdir(QStringLiteral("up"));
        Pair pair(Agent);
        const auto started = std::chrono::steady_clock::now();
        const auto transfer = pair.Engine().Send(Local + QStringLiteral("/large.bin"), std::nullopt, QStringLiteral("/up"),
                                                 QUuid::createUuid(), false);
        // This wait runs no event loop, so it relies on the transfer advancing on other threads.
        // Polling can add roughly one sleep, 0.2 ms, to the measured time.
        while (transfer->IsActive())
            QThread::usleep(200);
        // The clock stops before the received file is hashed; reading 32 MiB again would otherwise
        // count as transfer time.
        const double seconds = Seconds(std::chrono::steady_clock::now() - started);
        Check(transfer->State() == FileTransferState::Completed, "bare send");
        Check(Hash(Agent + QStringLiteral("/up/large.bin")) == LargeHash, "bare send hash");
        return seconds;
    }

    double BareFetch()
    {
        const QString target = Local + QStringLiteral("/down");
        Clean(target);
        QDir(Local).mkdir(QStringLiteral("down"));
        Pair pair(Agent);
        // The caller picks the id, because FetchAsync returns only the answer to the request; the
        // running transfer is then looked up under this id.
        const QUuid id = QUuid::createUuid();
        const auto started = std::chrono::steady_clock::now();
        const auto fetch = QCoro::waitFor(pair.Engine().FetchAsync(QStringLiteral("/large.bin"), target + QStringLiteral("/large.bin"),
                                                                   false, id));
        // The answer is checked before the lookup, so a refused fetch is reported as such and not
        // as a missing transfer. The null check after it guards the polling loop, which
        // dereferences the transfer.
        Check(!fetch.Error, "bare fetch answer");
        const auto transfer = pair.Engine().TryGetTransfer(id);
        Check(transfer != nullptr, "bare fetch transfer");
        while (transfer->IsActive())
            QThread::usleep(200);
        const double seconds = Seconds(std::chrono::steady_clock::now() - started);
        Check(transfer->State() == FileTransferState::Completed, "bare fetch");
        Check(Hash(target + QStringLiteral("/large.bin")) == LargeHash, "bare fetch hash");
        return seconds;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Trace lines of every received file would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrel.info=false"));
    // Text that is not a number makes atoi return 0, which is raised to 1, so there is at least
    // one round and Median gets a value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/dev/shm");
    const int files = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2000;

    QTemporaryDir local(base + QStringLiteral("/copier-local-XXXXXX"));
    QTemporaryDir agent(base + QStringLiteral("/copier-agent-XXXXXX"));
    Check(local.isValid() && agent.isValid(), "temporary folders");
    Bench bench;
    bench.Local = local.path();
    bench.Agent = agent.path();

    // The same data on both computers: each direction copies from its own side.
    QDir(bench.Local).mkdir(QStringLiteral("many"));
    QDir(bench.Agent).mkdir(QStringLiteral("many"));
    for (int n = 0; n < files; ++n) {
        const QByteArray bytes = Random(SmallSize);
        // Pads the number to four digits: 12 becomes "f0012.bin". From 10000 on the names simply
        // grow longer and stay unique.
        const QString name = QStringLiteral("/many/f%1.bin").arg(n, 4, 10, QLatin1Char('0'));
        Write(bench.Local + name, bytes);
        Write(bench.Agent + name, bytes);
    }
    const QByteArray large = Random(LargeSize);
    Write(bench.Local + QStringLiteral("/large.bin"), large);
    Write(bench.Agent + QStringLiteral("/large.bin"), large);
    bench.LargeHash = Hash(bench.Local + QStringLiteral("/large.bin"));
    bench.Many = Hashes(bench.Local + QStringLiteral("/many"));

    // The order carries meaning: kinds before BareDown are uploads and are measured against
    // BareUp, the rest against BareDown. Kinds is the count, and the names below must follow the
    // same order.
    enum Kind { BareUp, CopierLargeUp, CopierManyUp, BareDown, CopierLargeDown, CopierManyDown, Kinds };
    const char* names[Kinds] = { "bare engine send, 32 MiB", "copier upload, 32 MiB", "copier upload, files",
                                 "bare engine fetch, 32 MiB", "copier download, 32 MiB", "copier download, files" };
    std::vector<double> seconds[Kinds];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < Kinds; ++k) {
            // Shifts the starting kind by one each round while still running all six: round index
            // 2 starts with CopierManyUp, and its last step, k = 5, gives 7 % 6 = 1,
            // CopierLargeUp.
            const int kind = (k + round) % Kinds;
            double s = 0;
            switch (kind) {
            case BareUp:
                s = bench.BareSend();
                break;
            case CopierLargeUp:
                s = bench.CopierUpload(bench.Local + QStringLiteral("/large.bin"), 1);
                // Compared here, outside the timed method, and before the next upload empties "up"
                // again.
                Check(Hash(bench.Agent + QStringLiteral("/up/large.bin")) == bench.LargeHash, "copier upload hash");
                break;
            case CopierManyUp:
                s = bench.CopierUpload(bench.Local + QStringLiteral("/many"), files);
                // A copied folder arrives under its own name inside the target, hence "/up/many"
                // and not "/up".
                Check(Hashes(bench.Agent + QStringLiteral("/up/many")) == bench.Many, "copier upload hashes");
                break;
            case BareDown:
                s = bench.BareFetch();
                break;
            case CopierLargeDown:
                s = bench.CopierDownload(QStringLiteral("/large.bin"), true, 1);
                Check(Hash(bench.Local + QStringLiteral("/down/large.bin")) == bench.LargeHash, "copier download hash");
                break;
            case CopierManyDown:
                s = bench.CopierDownload(QStringLiteral("/many"), false, files);
                Check(Hashes(bench.Local + QStringLiteral("/down/many")) == bench.Many, "copier download hashes");
                break;
            }
            seconds[kind].push_back(s);
            std::printf("round %d  %-28s %8.3f s\n", round + 1, names[kind], s);
        }
    }

    // 2000 files of 16 KiB are 32,768,000 bytes or 31.25 MiB, slightly less than the large file.
    // Ratios are therefore taken between rates, not times; 31.25 MiB in 0.5 s gives 62.5 MiB/s.
    const double manyBytes = static_cast<double>(files) * SmallSize;
    const auto rate = [](double bytes, double s) { return bytes / s / 1048576.0; };
    std::printf("\nmedians over %d rounds (%d files of 16 KiB; one of 32 MiB):\n", rounds, files);
    for (int kind = 0; kind < Kinds; ++kind) {
        const bool many = kind == CopierManyUp || kind == CopierManyDown;
        const double s = Median(seconds[kind]);
        const double mib = rate(many ? manyBytes : LargeSize, s);
        // Picks the bare transfer of the same direction and uses its median over all rounds, so
        // the ratio does not depend on a single round. A ratio of 0.5 means half the bare rate.
        const double bare = rate(LargeSize, Median(seconds[kind < BareDown ? BareUp : BareDown]));
        std::printf("%-28s %8.3f s  %8.1f MiB/s", names[kind], s, mib);
        if (many)
            std::printf("  %8.0f files/s", files / s);
        if (kind != BareUp && kind != BareDown)
            std::printf("  ratio to bare %.3f", mib / bare);
        std::printf("\n");
    }
    return 0;
}
