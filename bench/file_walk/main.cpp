// The walk that plans a copy, over a tree of 100 folders of 499 files each
// (50,000 entries), beside std::filesystem::recursive_directory_iterator
// doing the same work (each entry's relative name and kind; a file's size and
// time). Rounds alternate which goes first; prints each round, the medians
// and the walk's time as a ratio to the iterator's.
//
//   bench_file_walk [rounds=9] [folder=temporary folder]
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the iterator side keeps of each entry, so that it fills a list as a plan for a copy would
// need. Size and Modified keep their defaults for a folder.
struct Item {
    std::string Name;
    std::string Path;
    bool IsFile = false;
    std::uintmax_t Size = 0;
    fs::file_time_type Modified;
};

size_t IteratorWalk(const fs::path& root)
{
    std::vector<Item> items;
    // A folder that may not be read is passed over; without the option the iterator would throw
    // there.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        // Links are dropped before the questions below, since is_directory, file_size and
        // last_write_time would answer for the link's target. They are not counted either.
        if (entry.is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        Item item;
        item.Path = entry.path().string();
        // Relative to the root with forward slashes, such as "folder 3/file 7.txt".
        item.Name = entry.path().lexically_relative(root).generic_string();
        item.IsFile = !entry.is_directory();
        if (item.IsFile) {
            item.Size = entry.file_size();
            item.Modified = entry.last_write_time();
        }
        items.push_back(std::move(item));
    }
    return items.size();
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy, so the caller's list keeps the order of the rounds. Nine values give index
// 4, the fifth smallest; an even count gives the upper of the middle two, so four give index 2.
// The list must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so Median gets at least one value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // The folder and the tree in it are removed when this goes out of scope, on the early returns
    // too.
    QTemporaryDir temporary(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/file_walk-XXXXXX") : QString());
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QByteArray root = QFile::encodeName(temporary.filePath(QStringLiteral("tree")));
    mkdir(root.constData(), 0755);
    // 100 folders and 100 * 499 = 49,900 files make the 50,000 entries expected below; the root
    // itself is not counted.
    for (int folder = 0; folder < 100; ++folder) {
        const QByteArray dir = root + "/folder " + QByteArray::number(folder);
        mkdir(dir.constData(), 0755);
        for (int file = 0; file < 499; ++file) {
            const int fd = open((dir + "/file " + QByteArray::number(file) + ".txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror("open");
                return 1;
            }
            (void)write(fd, "x", 1);
            close(fd);
        }
    }
    const QString walkRoot = QFile::decodeName(root);
    const fs::path iteratorRoot(root.toStdString());

    // Warm the caches, and check both see the whole tree.
    const auto first = Ostrel::App::Core::Files::LocalFileSide::Walk(walkRoot);
    const size_t seen = IteratorWalk(iteratorRoot);
    if (first.Error || first.Entries.size() != 50000 || seen != 50000) {
        std::fprintf(stderr, "unexpected tree: walk %lld, iterator %zu\n", static_cast<long long>(first.Entries.size()), seen);
        return 1;
    }

    std::vector<double> walks;
    std::vector<double> iterators;
    for (int round = 0; round < rounds; ++round) {
        double walk = 0;
        double iterator = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // Even rounds start with the walk, odd ones with the iterator: in round 1, turn 0
            // compares true with false and gives the iterator, turn 1 compares false with false
            // and gives the walk.
            const bool walkTurn = (turn == 0) == (round % 2 == 0);
            const auto start = Clock::now();
            if (walkTurn) {
                const auto listing = Ostrel::App::Core::Files::LocalFileSide::Walk(walkRoot);
                // A walk that saw another number of entries did other work, so its time is not
                // comparable and the run ends.
                if (listing.Entries.size() != 50000)
                    return 1;
                walk = Milliseconds(Clock::now() - start);
            } else {
                if (IteratorWalk(iteratorRoot) != 50000)
                    return 1;
                iterator = Milliseconds(Clock::now() - start);
            }
        }
        walks.push_back(walk);
        iterators.push_back(iterator);
        std::printf("round %d: walk %.1f ms, recursive_directory_iterator %.1f ms\n", round + 1, walk, iterator);
    }
    const double walk = Median(walks);
    const double iterator = Median(iterators);
    // The ratio is of the two medians, not the median of each round's ratio: 40 ms against 80 ms
    // prints 0.50, and below 1 the walk is the faster.
    std::printf("median: walk %.1f ms, recursive_directory_iterator %.1f ms, ratio %.2f\n", walk, iterator, walk / iterator);
    return 0;
}
