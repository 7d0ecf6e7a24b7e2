#include "UiTimer.h"

#include "Errors.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace Ostrel {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

class QtUiTimer final : public IUiTimer {
public:
    QtUiTimer()
    {
        // A coarse timer may tick up to 5 % early; page refreshes must not come sooner than asked.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &IUiTimer::Tick);
    }

    ~QtUiTimer() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void Start(microseconds interval) override
    {
        if (interval <= microseconds::zero())
            throw ArgumentError(QStringLiteral("interval"), QStringLiteral("The interval must be positive."));
        m_interval = interval;
        // A QTimer counts whole milliseconds and wakes up to one late; an
        // interval with a part of one goes to a kernel timer instead.
        if (interval % milliseconds(1) != microseconds::zero() && Arm(interval)) {
            m_timer.stop();
            return;
        }
        Disarm();
        m_timer.start(std::chrono::ceil<milliseconds>(interval));
    }
    void Stop() override
    {
        m_timer.stop();
        Disarm();
    }
    bool IsRunning() const override { return m_timer.isActive() || m_fineRunning; }
    microseconds Interval() const override { return m_interval; }

private:
    // Arms the kernel timer to tick every interval; false when there is none.
    bool Arm(microseconds interval)
    {
        if (m_fd < 0) {
            m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (m_fd < 0)
                return false;
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &QtUiTimer::Expired);
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval);
        const timespec every { time_t(seconds.count()), long((interval - seconds).count()) * 1000 };
        const itimerspec setting { every, every };
        m_fineRunning = ::timerfd_settime(m_fd, 0, &setting, nullptr) == 0;
        return m_fineRunning;
    }

    void Disarm()
    {
        // Setting the timer also forgets expirations not yet read.
        if (m_fineRunning) {
            const itimerspec off {};
            ::timerfd_settime(m_fd, 0, &off, nullptr);
        }
        m_fineRunning = false;
    }

    void Expired()
    {
        std::uint64_t expirations = 0;
        // Nothing to read: stopped or restarted since the kernel woke us.
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations || !m_fineRunning)
            return;
        emit Tick();
    }

    QTimer m_timer;
    microseconds m_interval { 0 };
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_fineRunning = false;
};

} // namespace

std::unique_ptr<IUiTimer> CreateQtUiTimer()
{
    return std::make_unique<QtUiTimer>();
}

} // namespace Ostrel
