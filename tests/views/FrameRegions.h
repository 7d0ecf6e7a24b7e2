// The region that each frame of a window on the software scene graph
// repaints, as its renderer reports it in its debug log.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QMutex>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <atomic>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace ViewTest {

struct FrameRegion {
    // The rectangles the region is made of; 0 when nothing was painted.
    int Pieces = 0;
    QRect Bounds;
};

// Records, while it lives, the region of each frame that a window's software
// renderer paints; other messages go on as before. One at a time.
class FrameRegionLog {
public:
    FrameRegionLog()
    {
        EXPECT_EQ(s_current.load(), nullptr) << "one log at a time";
        s_current = this;
        m_previous = qInstallMessageHandler(&Handle);
        QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=true").arg(QLatin1String(Category)));
    }
    ~FrameRegionLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    FrameRegionLog(const FrameRegionLog&) = delete;
    FrameRegionLog& operator=(const FrameRegionLog&) = delete;

    // The region of the first frame that `window` swaps after `change`.
    FrameRegion After(QQuickWindow& window, const std::function<void()>& change)
    {
        Clear();
        bool swapped = false;
        const auto connection =
            QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
        change();
        const bool came = QTest::qWaitFor([&] { return swapped; }, 5000);
        QObject::disconnect(connection);
        EXPECT_TRUE(came) << "no frame";
        const auto frames = Frames();
        EXPECT_FALSE(frames.empty()) << "no region in the log";
        return frames.empty() ? FrameRegion {} : frames.front();
    }

private:
    static constexpr const char* Category = "qt.scenegraph.softwarecontext.renderer";

    std::vector<FrameRegion> Frames() const
    {
        QMutexLocker lock(&m_mutex);
        return m_frames;
    }
    void Clear()
    {
        QMutexLocker lock(&m_mutex);
        m_frames.clear();
    }

    // "QRegion(null)", "QRegion(x,y wxh)" or "QRegion(size=n, bounds=(x,y wxh) - [...])".
    static FrameRegion Parse(const QString& message)
    {
        static const QRegularExpression region(
            QStringLiteral(R"(QRegion\((?:size=(\d+), bounds=\()?(-?\d+),(-?\d+) (\d+)x(\d+)\))"));
        const auto match = region.match(message);
        if (!match.hasMatch())
            return {};
        return { match.captured(1).isEmpty() ? 1 : match.captured(1).toInt(),
            QRect(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                match.captured(5).toInt()) };
    }

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        FrameRegionLog* log = s_current.load();
        if (log && context.category && qstrcmp(context.category, Category) == 0) {
            if (message.startsWith(QLatin1String("render "))) {
                QMutexLocker lock(&log->m_mutex);
                log->m_frames.push_back(Parse(message));
            }
            return;
        }
        if (log && log->m_previous)
            log->m_previous(type, context, message);
    }

    // Messages may come from any thread.
    static inline std::atomic<FrameRegionLog*> s_current { nullptr };
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    std::vector<FrameRegion> m_frames;
};

} // namespace ViewTest
