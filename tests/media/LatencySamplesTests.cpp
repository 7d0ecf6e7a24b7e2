/*
 * Checks the summary that LatencySamples gives over its latest 128 accepted values, and that
 * adding and summarising may run on several threads at once. Values that are negative, infinite or
 * not a number must leave no trace in the figures or the count.
 */
#include "media/LatencySamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using Ostrel::Media::LatencySamples;
using Ostrel::Media::LatencySummary;

namespace {

// Both ends are included; the list is empty when last is below first.
std::vector<double> Range(int first, int last)
{
    std::vector<double> values;
    for (int v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}

} // namespace

struct SummaryCase {
    const char* Name;
    std::vector<double> Added;
    std::optional<LatencySummary> Expected;
};

TEST(LatencySamples, SummaryByNearestRank)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> descending = Range(1, 128);
    std::reverse(descending.begin(), descending.end());
    // The first two figures match ranks of 50 and 95 percent rounded up. For ten samples these are
    // 5 and 9.5 -> 10; for 128 they are 64 and 121.6 -> 122. After 200 additions 73 to 200 remain,
    // so the 64th is 73 + 63 = 136 and the 122nd is 73 + 121 = 194.
    const SummaryCase cases[] = {
        { "nothing", {}, std::nullopt },
        { "only refused values", { nan, -1, inf, -inf, -0.001 }, std::nullopt },
        { "one sample", { 7.5 }, LatencySummary { 7.5, 7.5, 7.5, 1 } },
        { "zero counts", { 0, nan, 0 }, LatencySummary { 0, 0, 0, 2 } },
        { "one to ten", Range(1, 10), LatencySummary { 5, 10, 10, 10 } },
        { "a full ring in any order", descending, LatencySummary { 64, 122, 128, 128 } },
        { "only the latest 128 of 200", Range(1, 200), LatencySummary { 73 + 63, 73 + 121, 200, 128 } },
        { "two", { 9, 3 }, LatencySummary { 3, 9, 9, 2 } },
    };
    for (const auto& c : cases) {
        LatencySamples samples;
        for (const double v : c.Added)
            samples.Add(v);
        EXPECT_EQ(samples.Summary(), c.Expected) << c.Name;
    }
}

TEST(LatencySamples, AddsFromSeveralThreads)
{
    LatencySamples samples;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                samples.Add(5);
                // The result is dropped: the call is there to read while other threads add.
                samples.Summary();
            }
        });
    for (auto& thread : threads)
        thread.join();
    // With equal samples the outcome doesn't depend on thread order, and 4000 additions leave a
    // full ring of 128.
    EXPECT_EQ(samples.Summary(), (LatencySummary { 5, 5, 5, 128 }));
}
