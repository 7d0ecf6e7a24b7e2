/*
 * Checks how PostTo hands a call to the thread of a target object: queued, ordered by priority,
 * and dropped if the target goes first. The tests post from the main thread or from a native one,
 * then let WaitUntil turn the event loop so that queued calls can run. The last test follows
 * exceptions from such calls to the UI error handler.
 */
#include "common/PostToUi.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Ostrel;

TEST(PostTo, RunsOnTheTargetsThreadFromANativeThread)
{
    QObject target;
    std::atomic<QThread*> ranOn{ nullptr };
    std::thread native([&] { PostTo(&target, [&] { ranOn = QThread::currentThread(); }); });
    // After the join the call has surely been posted, but the main thread has not turned its event
    // loop yet, so nothing can have run.
    native.join();
    EXPECT_EQ(ranOn.load(), nullptr) << "queued, never run on the caller's thread";
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
}

TEST(PostTo, DropsTheCallWhenTheTargetGoesFirst)
{
    bool ran = false;
    auto target = std::make_unique<QObject>();
    std::thread native([&] { PostTo(target.get(), [&] { ran = true; }); });
    // Joined first, so that the call is already queued when the target is destroyed.
    native.join();
    target.reset();

    // A later call to a live object runs, so the event loop did turn.
    QObject other;
    bool later = false;
    PostTo(&other, [&] { later = true; });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return later; }));
    EXPECT_FALSE(ran);
}

TEST(PostTo, IgnoresANullTargetOrAction)
{
    // The action fails the test if it ever runs, now or when the events are processed below.
    EXPECT_NO_THROW(PostTo(nullptr, [] { FAIL() << "no target, no call"; }));
    QObject target;
    EXPECT_NO_THROW(PostTo(&target, {}));
    // Gives a call that was queued by mistake the chance to run while the target still lives.
    QCoreApplication::processEvents();
}

TEST(PostTo, PrioritiesOrderThePostsOfOneThread)
{
    QObject target;
    std::vector<std::string> ran;
    // Posted from a native thread, as a media thread does, in this order.
    std::thread native([&] {
        PostTo(&target, [&] { ran.push_back("low"); }, Qt::LowEventPriority);
        PostTo(&target, [&] { ran.push_back("normal 1"); });
        PostTo(&target, [&] { ran.push_back("high 1"); }, Qt::HighEventPriority);
        PostTo(&target, [&] { ran.push_back("normal 2"); });
        PostTo(&target, [&] { ran.push_back("high 2"); }, Qt::HighEventPriority);
    });
    native.join();
    // Even the high priority calls wait for the event loop.
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ran.size() == 5; }));
    // Priority decides first, then the order of posting: "high 1" passes "low", which was posted
    // before it, but stays ahead of "high 2".
    EXPECT_EQ(ran, (std::vector<std::string> { "high 1", "high 2", "normal 1", "normal 2", "low" }));
}

TEST(PostTo, APrioritisedCallRunsOnTheTargetsThreadAndOnlyWhileItLives)
{
    QThread worker;
    worker.start();
    auto target = std::make_unique<QObject>();
    // An object can only be moved away by the thread it lives in, so this is done here, before
    // anything is posted to it.
    target->moveToThread(&worker);
    std::atomic<QThread*> ranOn { nullptr };
    PostTo(target.get(), [&] { ranOn = QThread::currentThread(); }, Qt::HighEventPriority);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &worker);

    // A target that goes before its call: the call is dropped.
    QObject* gone = new QObject;
    bool ran = false;
    // This thread both posts and deletes, with no turn of the event loop between, so the call
    // cannot run before its target is gone.
    PostTo(gone, [&] { ran = true; }, Qt::HighEventPriority);
    delete gone;
    bool later = false;
    QObject other;
    PostTo(&other, [&] { later = true; }, Qt::HighEventPriority);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return later; }));
    EXPECT_FALSE(ran);

    // The worker's dispatcher goes with the worker; a later worker gets its own.
    QMetaObject::invokeMethod(target.get(), [&] { target.reset(); }, Qt::BlockingQueuedConnection);
    // The blocking call above has returned, so the target was destroyed on its own thread while
    // that still had an event loop.
    worker.quit();
    worker.wait();
    QThread second;
    second.start();
    QObject onSecond;
    onSecond.moveToThread(&second);
    std::atomic<bool> secondRan { false };
    PostTo(&onSecond, [&] { secondRan = true; }, Qt::LowEventPriority);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return secondRan.load(); }));
    // Only its own thread may move the object away, so the move runs there. It has to come before
    // quit: without a running loop the blocking call would never return.
    QMetaObject::invokeMethod(&onSecond, [&] { onSecond.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    second.quit();
    second.wait();
}

TEST(PostTo, AnExceptionOfAnActionGoesToTheUiErrorHook)
{
    std::vector<std::string> reported;
    SetUiErrorHandler([&](std::exception_ptr error) {
        // An exception pointer gives its text only after being thrown again.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.emplace_back(e.what());
        }
    });
    QObject target;
    PostTo(&target, [] { throw std::runtime_error("normal"); });
    PostTo(&target, [] { throw std::runtime_error("high"); }, Qt::HighEventPriority);
    const bool both = OstrelTest::WaitUntil([&] { return reported.size() == 2; });
    // Taken off before the assertion, which may leave the test early while the handler still
    // refers to `reported`.
    SetUiErrorHandler({});
    ASSERT_TRUE(both);
    // The call posted second runs first because of its priority, and its exception does not keep
    // the other call from running.
    EXPECT_EQ(reported, (std::vector<std::string> { "high", "normal" }));
}
