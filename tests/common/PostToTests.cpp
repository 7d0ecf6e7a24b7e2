#include "common/PostToUi.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Ostrel;

TEST(PostTo, RunsOnTheTargetsThreadFromANativeThread)
{
    QObject target;
    std::atomic<QThread*> ranOn{ nullptr };
    std::thread native([&] { PostTo(&target, [&] { ranOn = QThread::currentThread(); }); });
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
    EXPECT_NO_THROW(PostTo(nullptr, [] { FAIL() << "no target, no call"; }));
    QObject target;
    EXPECT_NO_THROW(PostTo(&target, {}));
    QCoreApplication::processEvents();
}
