/*
 * Stands in for time and for the machine in tests of the update engine. VirtualClock keeps delayed
 * cancellations in a list and fires those whose deadline the clock has reached. FakeSystem plays
 * back scripted answers and failures, moves that same clock when the engine waits, and records
 * what the engine did with the virtual time of each step. SignedManifest builds the feed's answer
 * for a package, signed with a test key.
 */
#include "EngineFakes.h"

#include "common/Errors.h"
#include "contracts/Updates/ConsoleMsiUpdate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace OstrelTest {

using namespace Ostrel;
using Ostrel::App::Updater::UpdaterStatus;

CancellationToken VirtualClock::CancelAfter(std::chrono::milliseconds delay) const
{
    CancellationTokenSource source;
    CancellationToken token = source.Token();
    QDateTime due = m_now.addMSecs(delay.count());
    // The trigger keeps nothing alive, as the system clock's timer does.
    m_timers.emplace_back(due, CancellationTrigger(source));
    // Nothing else runs in these tests: once the loop is idle, time jumps to the deadline.
    if (autoAdvance)
        QTimer::singleShot(0, [this, due] {
        // An earlier timer or a scripted wait may already have passed this deadline. With timers
        // at 5 s and 10 s the first jump moves 5 s and the second the remaining 5 s; time must not
        // run backwards.
        if (due > m_now)
            Advance(std::chrono::milliseconds(m_now.msecsTo(due)));
        else
            Fire();
    });
    return token;
}

void VirtualClock::Advance(std::chrono::milliseconds by) const
{
    m_now = m_now.addMSecs(by.count());
    Fire();
}

void VirtualClock::Fire() const
{
    // Due triggers are moved out of the list before any is fired, because firing can resume code
    // that calls CancelAfter and grows m_timers, which would invalidate the iterator.
    std::vector<CancellationTrigger> due;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->first <= m_now) {
            due.push_back(std::move(it->second));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& trigger : due)
        trigger.Fire();
}

FakeSystem::FakeSystem(const VirtualClock& clock)
    : m_clock(clock)
{
    packages = m_dir.path() + QStringLiteral("/packages");
}

std::vector<PublishedLine> FakeSystem::Published() const
{
    std::vector<PublishedLine> lines;
    for (const auto& status : written)
        lines.push_back({ status.State, status.Version, status.Detail });
    return lines;
}

QCoro::Task<std::optional<QByteArray>> FakeSystem::DownloadManifestAsync(CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    // Recorded before the scripted failure, so failed attempts count too.
    manifestDownloads.push_back(m_clock.Elapsed());
    if (manifestFailure)
        manifestFailure();
    // A copy: QCoro moves from whatever co_return names.
    co_return std::optional<QByteArray>(manifest);
}

QCoro::Task<void> FakeSystem::DownloadPackageAsync(QString path, int64_t sizeLimit, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    packageDownloads.push_back(m_clock.Elapsed());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("fake: cannot write the package");
    // Writes no more than the limit: with a limit of 10, a body of 25 bytes leaves 10 in the file.
    file.write(packageBody.left(static_cast<qsizetype>(std::min<int64_t>(sizeLimit, packageBody.size()))));
    file.close();
    // Thrown after the write, so a failed download leaves its file behind.
    if (packageFailure)
        packageFailure();
    co_return;
}

QCoro::Task<bool> FakeSystem::WaitForCheckRequestAsync(std::chrono::milliseconds delay, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    waited.push_back(delay);
    // An empty script ends the run: the stop source is cancelled when one is set, and the wait
    // itself throws as a cancelled one would.
    if (waits.empty()) {
        if (stopWhenDone)
            stopWhenDone->Cancel();
        throw OperationCanceled();
    }
    WaitStep step = waits.front();
    waits.pop_front();
    // A request due at or after the end of the wait counts as a timeout. RequestAfter(2h) during a
    // 1 h wait moves the clock 1 h and returns false, and the step is used up, not carried over.
    if (step.Request && step.After < delay) {
        m_clock.Advance(step.After);
        co_return true;
    }
    m_clock.Advance(delay);
    co_return false;
}

QCoro::Task<int32_t> FakeSystem::InstallAsync(QString packagePath, QString logPath, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    installs.push_back(m_clock.Elapsed());
    installLogPaths.append(logPath);
    Q_UNUSED(packagePath);
    if (installFailure)
        installFailure();
    // Once the scripted codes run out, installs succeed.
    int32_t code = 0;
    if (!installCodes.empty()) {
        code = installCodes.front();
        installCodes.pop_front();
    }
    co_return code;
}

void FakeSystem::WriteStatus(const UpdaterStatus& status)
{
    // Throws before anything is recorded, so written and stored keep the last status that got
    // through.
    if (failWrites)
        throw std::system_error(EACCES, std::generic_category(), "registry");
    written.push_back(status);
    stored = status;
}

QString Sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray SignedManifest(const ReleaseTestKey& key, const QString& version, const QByteArray& package)
{
    QString sha = Sha256Hex(package);
    // The payload is built from the lower-case digest while the JSON below carries it in upper
    // case, so the reader must not depend on letter case.
    QString signature = key.Sign(Ostrel::Contracts::App::ConsoleMsiUpdate::SignedPayload(version, sha, package.size()));
    return QStringLiteral(R"({"version":"%1","sha256":"%2","size":%3,"signature":"%4"})")
        .arg(version, sha.toUpper(), QString::number(package.size()), signature)
        .toUtf8();
}

} // namespace OstrelTest
