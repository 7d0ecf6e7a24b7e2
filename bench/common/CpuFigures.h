#pragma once

// What the screen benchmarks measure with: milliseconds of a span, a
// percentile, and the CPU seconds of the process and of each of its threads.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <vector>

namespace OstrelBench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

inline double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(fraction * double(values.size())));
    return values[index];
}

// Each thread of the process by id: its name and CPU seconds, read from its
// own CPU clock (nanoseconds; /proc's stat only has ticks).
struct ThreadCpu {
    QByteArray Name;
    double Seconds = 0;
};

inline std::map<int, ThreadCpu> ThreadsCpu()
{
    std::map<int, ThreadCpu> threads;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int tid = task.toInt();
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (tid <= 0 || !comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel's clock id of a thread of this process: CPUCLOCK_SCHED of the thread.
        const clockid_t clock = clockid_t((~unsigned(tid)) << 3) | 6;
        timespec spent {};
        if (clock_gettime(clock, &spent) != 0)
            continue;
        threads[tid] = { comm.readAll().trimmed(), double(spent.tv_sec) + double(spent.tv_nsec) / 1e9 };
    }
    return threads;
}

// CPU seconds by thread name between two snapshots; a thread that started in
// between counts from zero.
inline void AddSpent(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after,
    std::map<QByteArray, double>& byName)
{
    for (const auto& [tid, thread] : after) {
        const auto found = before.find(tid);
        byName[thread.Name]
            += thread.Seconds - (found != before.end() && found->second.Name == thread.Name ? found->second.Seconds : 0);
    }
}

inline double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double ThisThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace OstrelBench
