/*
 * Keeps receipts of part files for a limited time and deletes the files of those that expire, are
 * replaced, exceed the limit or remain at disposal. Calls and timer ticks share one Core, guarded
 * by its mutex: they change the table under the lock and delete files after releasing it. Keep
 * starts the timer when it is idle, and each sweep arms the next one until the table is empty.
 * Take removes the receipt it hands out, so from then on its file is the caller's concern.
 */
#include "PartialReceipts.h"

#include "common/Errors.h"

#include <QHash>
#include <QList>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace Ostrel::Transport {

namespace {

void DeleteAll(const QList<PartialReceipt>& receipts)
{
    for (const PartialReceipt& receipt : receipts)
        receipt.Delete();
}

} // namespace

// Held through a shared pointer so that a late tick can find out whether it still exists, and keep
// it alive while sweeping.
struct PartialReceipts::Core : std::enable_shared_from_this<Core> {
    std::chrono::milliseconds Lifetime;
    const TimeSource* Time;
    std::chrono::milliseconds Period;

    mutable std::mutex Mutex;
    QHash<QUuid, PartialReceipt> Receipts;
    bool Disposed = false;
    // The sweep timer: one delayed cancellation on the time source at a time.
    // A generation tells a stale tick from the running timer's.
    bool TimerRunning = false;
    // Raised only when the timer stops; arming again after a sweep keeps the same number.
    unsigned long long Generation = 0;
    // The registration is the tick; it also keeps the delayed token listened to.
    CancellationRegistration Tick;

    // Under the lock.
    void ArmTimer()
    {
        const unsigned long long generation = Generation;
        // Core owns Tick, so a strong pointer in the callback could form a cycle that keeps Core
        // alive.
        std::weak_ptr<Core> weak = weak_from_this();
        Tick = Time->CancelAfter(Period).Register([weak, generation] {
            // The tick's work runs on the pool, off the clock's thread.
            QThreadPool::globalInstance()->start([weak, generation] {
                if (const auto core = weak.lock())
                    core->Sweep(generation);
            });
        });
    }

    // Under the lock; the registration is moved out and released after it.
    CancellationRegistration StopTimer()
    {
        TimerRunning = false;
        ++Generation;
        return std::move(Tick);
    }

    void Sweep(unsigned long long generation)
    {
        QList<PartialReceipt> expired;
        CancellationRegistration stopped;
        {
            std::lock_guard lock(Mutex);
            // A tick armed under generation 3 may already be queued when the timer stops and the
            // number becomes 4. Even if Keep has restarted the timer since, 3 no longer matches
            // and the old tick does nothing.
            if (!TimerRunning || generation != Generation)
                return;
            const QDateTime now = Time->UtcNow();
            for (auto it = Receipts.begin(); it != Receipts.end();) {
                // A receipt whose Expires equals now has expired, the same boundary as in Take.
                if (it->Expires <= now) {
                    expired.append(*it);
                    it = Receipts.erase(it);
                } else {
                    ++it;
                }
            }
            if (Receipts.isEmpty())
                stopped = StopTimer();
            else
                ArmTimer();
        }
        stopped.Dispose();
        DeleteAll(expired);
    }
};

PartialReceipts::PartialReceipts()
    : PartialReceipts(std::chrono::hours(1), &TimeSource::System())
{
}

PartialReceipts::PartialReceipts(std::chrono::milliseconds lifetime, const TimeSource* time)
    : m_core(std::make_shared<Core>())
{
    if (lifetime <= std::chrono::milliseconds::zero())
        throw ArgumentError(QStringLiteral("lifetime"), QStringLiteral("Specified argument was out of the range of valid values."));
    if (!time)
        throw ArgumentError(QStringLiteral("time"));
    m_core->Lifetime = lifetime;
    // The clock is not owned and must outlive every use by Core.
    m_core->Time = time;
    // Sweeps come at least once a minute: the default hour gives 60 s, a lifetime of 10 s gives 10
    // s. An expired file can therefore stay on disk for about one period.
    m_core->Period = std::min<std::chrono::milliseconds>(lifetime, std::chrono::seconds(60));
}

PartialReceipts::~PartialReceipts()
{
    Dispose();
}

// Stores the receipt with a new expiry, whatever Expires it came with, and replaces one with the
// same Id. After Dispose it stores nothing and deletes the part file at once.
void PartialReceipts::Keep(const PartialReceipt& receipt)
{
    QList<PartialReceipt> doomed;
    bool refused = false;
    {
        std::lock_guard lock(m_core->Mutex);
        if (m_core->Disposed) {
            refused = true;
            doomed.append(receipt);
        } else {
            auto& receipts = m_core->Receipts;
            if (const auto old = receipts.constFind(receipt.Id); old != receipts.cend()) {
                doomed.append(*old);
                receipts.erase(old);
            }
            PartialReceipt kept = receipt;
            kept.Expires = m_core->Time->UtcNow().addMSecs(m_core->Lifetime.count());
            receipts.insert(kept.Id, kept);
            // The new receipt counts towards the limit, and the one closest to expiry goes first.
            while (receipts.size() > MaxReceipts) {
                auto earliest = receipts.begin();
                for (auto it = receipts.begin(); it != receipts.end(); ++it)
                    if (it->Expires < earliest->Expires)
                        earliest = it;
                doomed.append(*earliest);
                receipts.erase(earliest);
            }
            // A running timer is left as it is, so frequent calls cannot keep postponing the
            // sweep.
            if (!m_core->TimerRunning) {
                m_core->TimerRunning = true;
                m_core->ArmTimer();
            }
        }
    }
    // A replaced receipt may name the very file just kept again.
    for (const PartialReceipt& old : std::as_const(doomed))
        if (refused || old.PartPath != receipt.PartPath)
            old.Delete();
}

std::optional<PartialReceipt> PartialReceipts::Take(const QUuid& id)
{
    std::optional<PartialReceipt> taken;
    {
        std::lock_guard lock(m_core->Mutex);
        const auto it = m_core->Receipts.constFind(id);
        if (it == m_core->Receipts.cend())
            return std::nullopt;
        taken = *it;
        m_core->Receipts.erase(it);
        // The clock is checked here too, since a receipt may have expired after the last sweep;
        // its file is then deleted and the caller gets nothing.
        if (m_core->Time->UtcNow() < taken->Expires)
            return taken;
    }
    taken->Delete();
    return std::nullopt;
}

// Can be called again, as the destructor does: the second time the table is empty and the timer
// stopped.
void PartialReceipts::Dispose()
{
    QList<PartialReceipt> all;
    CancellationRegistration stopped;
    {
        std::lock_guard lock(m_core->Mutex);
        m_core->Disposed = true;
        all = m_core->Receipts.values();
        m_core->Receipts.clear();
        if (m_core->TimerRunning)
            stopped = m_core->StopTimer();
    }
    stopped.Dispose();
    DeleteAll(all);
}

// Includes expired receipts that no sweep has removed yet.
int PartialReceipts::Count() const
{
    std::lock_guard lock(m_core->Mutex);
    return static_cast<int>(m_core->Receipts.size());
}

} // namespace Ostrel::Transport
