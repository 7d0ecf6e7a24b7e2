/*
 * Plays scripted steps against a two-click confirmation on a fake clock and checks the armed flag,
 * the running timers and the property announcements after each one. The small helpers build Steps,
 * a Case strings them together, and one loop runs each case on a fresh clock and a fresh object.
 * The fake clock keeps the passing of time apart from the running of due ticks, so the moment
 * between the deadline and its tick can be tested. A last test repeats the basic steps on the
 * default clock.
 */
#include "App/Ostrel.App/ViewModels/Confirmation.h"

#include "DevicesFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using DevicesTest::Announcements;
using DevicesTest::LateTickClock;
using Ostrel::App::ViewModels::Confirmation;

namespace {

enum class Act {
    Click,
    // The clock moves on and due ticks run.
    Wait,
    // Only the monotonic time moves: a tick that is due has not run yet.
    Lag,
    Disarm,
};

struct Step {
    Act Action;
    std::chrono::milliseconds By;
    // What Click returns; unused for the other steps.
    bool Confirms;
    bool ArmedAfter;
    bool TimerRunningAfter;
    // IsArmed announcements during the step.
    int Announced;
};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
};

Step Click(bool confirms, bool armed, bool running, int announced)
{
    return { Act::Click, 0ms, confirms, armed, running, announced };
}

Step Wait(std::chrono::milliseconds by, bool armed, bool running, int announced)
{
    return { Act::Wait, by, false, armed, running, announced };
}

// The expected state is fixed at armed with a running timer and no announcement, so this step fits
// only where the script is already armed.
Step Lag(std::chrono::milliseconds by)
{
    return { Act::Lag, by, false, true, true, 0 };
}

// The end state is the same from anywhere; only the count differs, 1 when it was armed and 0 when
// it was not.
Step Disarm(int announced)
{
    return { Act::Disarm, 0ms, false, false, false, announced };
}

} // namespace

TEST(Confirmation, StateTable)
{
    // The cases sit on both sides of the 5 s limit. In "arming again restarts the timer", 3000 +
    // 2000 ms bring the first period to its end with the tick still pending, and the click arms
    // anew. The next 2000 ms must pass quietly and the 3000 ms after them complete the second
    // period; a leftover first timer would disarm too early.
    const Case cases[] = {
        { "a first click arms", { Click(false, true, true, 1) } },
        { "a second click at 4.9 s confirms, stops the timer and disarms",
            { Click(false, true, true, 1), Wait(4900ms, true, true, 0), Click(true, false, false, 1) } },
        { "at 5.0 s the tick has disarmed and a click arms again",
            { Click(false, true, true, 1), Wait(5000ms, false, false, 1), Click(false, true, true, 1) } },
        { "at 5.0 s before the tick ran a click arms again, with a new period",
            { Click(false, true, true, 1), Lag(5000ms), Click(false, true, true, 0), Wait(4900ms, true, true, 0),
                Click(true, false, false, 1) } },
        { "arming again restarts the timer",
            { Click(false, true, true, 1), Wait(3000ms, true, true, 0), Lag(2000ms), Click(false, true, true, 0),
                Wait(2000ms, true, true, 0), Wait(3000ms, false, false, 1) } },
        { "a third click after a confirm arms",
            { Click(false, true, true, 1), Wait(1000ms, true, true, 0), Click(true, false, false, 1),
                Click(false, true, true, 1) } },
        { "Disarm forgets the arming click and its timer",
            { Click(false, true, true, 1), Wait(1000ms, true, true, 0), Disarm(1), Wait(5000ms, false, false, 0),
                Click(false, true, true, 1) } },
        { "Disarm when disarmed raises nothing",
            { Disarm(0), Click(false, true, true, 1), Wait(5000ms, false, false, 1), Disarm(0) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the confirmation, so it is destroyed after the object that was built on
        // it.
        LateTickClock clock;
        Confirmation confirmation(clock);
        QSignalSpy armedChanged(&confirmation, &Confirmation::IsArmedChanged);
        Announcements announcements(confirmation);
        EXPECT_FALSE(confirmation.IsArmed());
        EXPECT_EQ(clock.RunningTimers(), 0);
        int index = 0;
        for (const Step& step : c.Steps) {
            SCOPED_TRACE(::testing::Message() << "step " << index++);
            switch (step.Action) {
            case Act::Click:
                EXPECT_EQ(confirmation.Click(), step.Confirms);
                break;
            case Act::Wait:
                clock.Advance(step.By);
                break;
            case Act::Lag:
                clock.Lag += step.By;
                break;
            case Act::Disarm:
                confirmation.Disarm();
                break;
            }
            EXPECT_EQ(confirmation.IsArmed(), step.ArmedAfter);
            EXPECT_EQ(clock.RunningTimers(), step.TimerRunningAfter ? 1 : 0);
            EXPECT_EQ(armedChanged.count(), step.Announced);
            // One change is announced as a pair, "-IsArmed" and then "IsArmed", so a count of 1
            // expects two entries and 0 expects an empty list.
            QStringList expected;
            for (int i = 0; i < step.Announced; ++i)
                expected << QStringLiteral("-IsArmed") << QStringLiteral("IsArmed");
            EXPECT_EQ(announcements.Take(), expected);
            // The spy adds up over the whole case; clearing it makes the next count belong to the
            // next step alone.
            armedChanged.clear();
        }
    }
}

TEST(Confirmation, OnTheRealClock)
{
    Confirmation confirmation;
    EXPECT_FALSE(confirmation.Click());
    // The real timer must not fall back long before five seconds.
    QTest::qWait(200);
    EXPECT_TRUE(confirmation.IsArmed());
    EXPECT_TRUE(confirmation.Click());
    EXPECT_FALSE(confirmation.IsArmed());

    // The confirm above used up the arming, so this click arms again. Disarm then has to make the
    // last click count as a first one.
    EXPECT_FALSE(confirmation.Click());
    confirmation.Disarm();
    EXPECT_FALSE(confirmation.IsArmed());
    EXPECT_FALSE(confirmation.Click());
}
