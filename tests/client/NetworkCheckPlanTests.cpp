/*
 * Checks three decisions of the network check plan: how long to wait before the next probe,
 * whether two relay lists differ in a way that counts, and the sorted host and flag pairs a list
 * is reduced to. The current time is passed in as an argument, so no test has to wait.
 */
#include "client/Stores/NetworkCheckPlan.h"

#include <gtest/gtest.h>

using namespace Ostrel::Client;
using Ostrel::Contracts::App::RelayStatusDto;
using namespace std::chrono_literals;

namespace {

using Relays = std::optional<QList<RelayStatusDto>>;

// Load figures default to zero so that rows about hosts and flags can leave them out. The one
// address is built from the host.
RelayStatusDto Relay(const char* host, std::optional<bool> online, int32_t sessions = 0, double fill = 0)
{
    return RelayStatusDto{ QString::fromUtf8(host), online, sessions,
                           QList<QString>{ QStringLiteral("turn:%1:3478").arg(QString::fromUtf8(host)) }, fill };
}

} // namespace

TEST(NetworkCheckPlan, ProbesAreSpacedByAMinute)
{
    const QDateTime probe = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00+01:00"), Qt::ISODate);
    struct Case {
        qint64 secondsAfter;
        // Sixty seconds less the time gone by, and not below zero: 10 gives 50 s, 61 gives 0 and
        // not -1. A clock set back lengthens the wait, so -10 gives 70 s.
        std::chrono::milliseconds delay;
    } cases[] = { { 10, 50s }, { 60, 0ms }, { 61, 0ms }, { -10, 70s }, { 0, 60s } };

    NetworkCheckPlan plan;
    // With no probe recorded yet, the first may start at once.
    EXPECT_EQ(plan.DelayBeforeProbe(probe), 0ms);
    plan.SetLastProbe(probe);
    for (const auto& c : cases)
        EXPECT_EQ(plan.DelayBeforeProbe(probe.addSecs(c.secondsAfter)), c.delay) << c.secondsAfter;
    // The offset of "now" does not matter, only the instant.
    EXPECT_EQ(plan.DelayBeforeProbe(probe.addSecs(15).toUTC()), 45s);
    // 60000 less 59500 leaves 500 ms; the rest is not rounded to whole seconds.
    EXPECT_EQ(plan.DelayBeforeProbe(probe.addMSecs(59'500)), 500ms);
}

TEST(NetworkCheckPlan, OnlyHostsAndOnlineFlagsCountAsAChange)
{
    // Holds one relay for each state of the flag: true, false and absent.
    const QList<RelayStatusDto> base{ Relay("b.example", true), Relay("a.example", false), Relay("c.example", std::nullopt) };
    // An absent list differs from an empty one, and an absent flag from false. Repeated hosts are
    // compared with their flags as a group: true and false equal false and true, but not true
    // twice.
    struct Case {
        const char* what;
        Relays previous;
        Relays current;
        bool changed;
    } cases[] = {
        { "both absent", std::nullopt, std::nullopt, false },
        { "list appears empty", std::nullopt, QList<RelayStatusDto>{}, true },
        { "list disappears", base, std::nullopt, true },
        { "both empty", QList<RelayStatusDto>{}, QList<RelayStatusDto>{}, false },
        { "other order", base, QList<RelayStatusDto>{ base[2], base[0], base[1] }, false },
        { "load and addresses",
          base,
          QList<RelayStatusDto>{ Relay("b.example", true, 7, 0.9), Relay("a.example", false, 3), base[2] },
          false },
        { "absent to true", base, QList<RelayStatusDto>{ base[0], base[1], Relay("c.example", true) }, true },
        { "false to absent", base, QList<RelayStatusDto>{ base[0], Relay("a.example", std::nullopt), base[2] }, true },
        { "relay added", base, QList<RelayStatusDto>{ base[0], base[1], base[2], Relay("d.example", true) }, true },
        { "relay removed", base, QList<RelayStatusDto>{ base[0], base[1] }, true },
        { "host letter case", base, QList<RelayStatusDto>{ Relay("B.example", true), base[1], base[2] }, true },
        { "same host twice, flags swapped",
          QList<RelayStatusDto>{ Relay("x", true), Relay("x", false) },
          QList<RelayStatusDto>{ Relay("x", false), Relay("x", true) },
          false },
        { "same host twice, one flag changed",
          QList<RelayStatusDto>{ Relay("x", true), Relay("x", false) },
          QList<RelayStatusDto>{ Relay("x", true), Relay("x", true) },
          true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkCheckPlan::RelaysChanged(c.previous, c.current), c.changed) << c.what;
}

TEST(NetworkCheckPlan, StateSortsByHostCodeUnitsThenByFlag)
{
    // U+1F600 is a surrogate pair starting with 0xD83D, so it sorts before U+FF5E in code units.
    const QList<RelayStatusDto> relays{ Relay("\xEF\xBD\x9E", true), Relay("b", true), Relay("a", true),
                                        Relay("\xF0\x9F\x98\x80", false), Relay("a", std::nullopt),
                                        Relay("B", false), Relay("a", false) };
    // Capital B (0x42) comes before a (0x61), as letter case is not folded. For the same host the
    // order is absent, false, true, so equal entries end up in one order however they arrived.
    const QList<NetworkCheckPlan::RelayState> expected{
        { QStringLiteral("B"), false }, { QStringLiteral("a"), std::nullopt }, { QStringLiteral("a"), false },
        { QStringLiteral("a"), true },  { QStringLiteral("b"), true },
        { QString::fromUtf8("\xF0\x9F\x98\x80"), false }, { QString::fromUtf8("\xEF\xBD\x9E"), true },
    };
    EXPECT_EQ(NetworkCheckPlan::State(relays), expected);
}
