/*
 * Checks that an exception thrown while the application delivers an event reaches the UI error
 * hook and leaves the event loop running.
 */
#include "App/Ostrel.App/Shell/App.h"
#include "common/PostToUi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace {

// Pumps events in slices of up to 10 ms for at most ten seconds. The condition is read once more
// at the end, so a change in the last slice still counts.
bool WaitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

} // namespace

TEST(App, AnExceptionInEventDeliveryReachesTheUiHookAndTheLoopGoesOn)
{
    QStringList errors;
    Ostrel::SetUiErrorHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors << QString::fromUtf8(e.what());
        }
    });
    // A timer's slot and a queued functor are delivered through notify, not PostToUi.
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("timer slot failed"); });
    QMetaObject::invokeMethod(qApp, [] { throw std::logic_error("queued call failed"); }, Qt::QueuedConnection);
    bool after = false;
    // Due 20 ms later, after the two failing steps; that it fires at all shows the loop survived
    // them.
    QTimer::singleShot(20, qApp, [&] { after = true; });
    ASSERT_TRUE(WaitUntil([&] { return after; }));
    EXPECT_EQ(errors, (QStringList { "timer slot failed", "queued call failed" }));
    // The handler refers to the local list, so it must go first.
    Ostrel::SetUiErrorHandler({});
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // The environment is set before the application is built, so it starts with these folders.
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Ostrel::App::App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
