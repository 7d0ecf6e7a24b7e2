/*
 * Measures test code in a forked child and gives tests their event loop waits and file access.
 * RunInChild forks, lets the child measure its own memory through /proc and send the growth back
 * over a pipe, while the parent polls for its exit and enforces the time limit. The exit status
 * and the pipe together fill the ChildCost. WaitUntil and the file functions stand apart from this
 * and share no state with it.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace OstrelTest {

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long long StatusKiB(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        // The colon must follow at once, so that a field whose name merely begins with the one
        // asked for is passed over. Without a match the result stays -1.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::atoll(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

} // namespace

QString ChildCost::Text() const
{
    return QStringLiteral("exited %1, code %2, memory growth %3 KiB, %4 ms")
        .arg(Exited).arg(ExitCode).arg(PeakGrowthKiB).arg(Elapsed.count());
}

ChildCost RunInChild(const std::function<int()>& body, std::chrono::milliseconds limit)
{
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // The high-water mark starts from what the child inherited.
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        if (clear) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const long long start = StatusKiB("VmRSS");
        int code = 3;
        try {
            code = body();
        } catch (...) {
            code = 2;
        }
        const long long growth = StatusKiB("VmHWM") - start;
        // The few bytes fit in the pipe's buffer, so the child can write and leave before the
        // parent reads. _exit then skips the exit handlers and stream flushes inherited from the
        // parent.
        [[maybe_unused]] ssize_t written = ::write(report[1], &growth, sizeof growth);
        ::_exit(code);
    }
    ::close(report[1]);
    ChildCost cost;
    if (child < 0) {
        ::close(report[0]);
        return cost;
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() - started > limit) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        ::usleep(2000);
    }
    cost.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    long long growth = 0;
    // A child that was killed or crashed before its write gives end of file here, since the parent
    // has closed its own write end; the growth then stays 0.
    if (::read(report[0], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth))
        cost.PeakGrowthKiB = growth;
    ::close(report[0]);
    cost.Exited = WIFEXITED(status);
    cost.ExitCode = cost.Exited ? WEXITSTATUS(status) : -1;
    return cost;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        // Checked after the condition, so a zero limit still tests it once and the last wait is
        // followed by one more test.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace OstrelTest
