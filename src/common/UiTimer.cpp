#include "UiTimer.h"

#include "Errors.h"

#include <QTimer>

namespace Ostrel {

namespace {

class QtUiTimer final : public IUiTimer {
public:
    QtUiTimer()
    {
        // A coarse timer may tick up to 5 % early; page refreshes must not come sooner than asked.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &IUiTimer::Tick);
    }

    void Start(std::chrono::milliseconds interval) override
    {
        if (interval <= std::chrono::milliseconds::zero())
            throw ArgumentError(QStringLiteral("interval"), QStringLiteral("The interval must be positive."));
        m_interval = interval;
        m_timer.start(interval);
    }
    void Stop() override { m_timer.stop(); }
    bool IsRunning() const override { return m_timer.isActive(); }
    std::chrono::milliseconds Interval() const override { return m_interval; }

private:
    QTimer m_timer;
    std::chrono::milliseconds m_interval { 0 };
};

} // namespace

std::unique_ptr<IUiTimer> CreateQtUiTimer()
{
    return std::make_unique<QtUiTimer>();
}

} // namespace Ostrel
