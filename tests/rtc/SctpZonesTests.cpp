/*
 * Checks the pools that keep freed SCTP objects for reuse: how many stay for a size, what happens
 * past the number of pools, and that objects in use by several threads keep their bytes. Kept
 * tells how many freed objects of a size are waiting, and the tests compare it with the limits.
 * The pools last as long as the process, so what one test frees can still be there for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "rtc/usrsctp/SctpZones.h"

namespace Zones = Ostrel::Rtc::SctpZones;

// Sizes usrsctp does not use, so that its own objects stay out of the counts.
TEST(SctpZones, ReusesWhatWasFreedAndKeepsNoMoreThanItsLimit)
{
    constexpr size_t Size = 4096;
    constexpr size_t Limit = Zones::KeptBytes / Size;
    // The counts below start from an empty pool; objects left from earlier use of this size would
    // shift them.
    ASSERT_EQ(Zones::Kept(Size), 0u);

    std::vector<void*> objects;
    for (size_t i = 0; i < Limit + 40; ++i) {
        objects.push_back(ostrel_sctp_zone_get(Size));
        ASSERT_NE(objects.back(), nullptr);
        std::memset(objects.back(), 0x5a, Size);
    }
    const std::set<void*> freed(objects.begin(), objects.end());
    for (void* object : objects)
        ostrel_sctp_zone_free(Size, object);
    EXPECT_EQ(Zones::Kept(Size), Limit); // the rest went back to malloc

    size_t reused = 0;
    objects.clear();
    for (size_t i = 0; i < Limit + 40; ++i) {
        objects.push_back(ostrel_sctp_zone_get(Size));
        reused += freed.count(objects.back());
    }
    // At least, not exactly: malloc may hand back addresses of the 40 objects that went past the
    // limit, and those count as reused too.
    EXPECT_GE(reused, Limit);
    EXPECT_EQ(Zones::Kept(Size), 0u);
    for (void* object : objects)
        ostrel_sctp_zone_free(Size, object);

    // Freeing null is allowed and leaves the count unchanged.
    ostrel_sctp_zone_free(Size, nullptr);
    EXPECT_EQ(Zones::Kept(Size), Limit);

    // Smaller than a free-list link: still room for one.
    void* tiny = ostrel_sctp_zone_get(4);
    ostrel_sctp_zone_free(4, tiny);
    EXPECT_EQ(ostrel_sctp_zone_get(4), tiny);
    ostrel_sctp_zone_free(4, tiny);
}

TEST(SctpZones, SizesBeyondThePoolsGoToMalloc)
{
    // The other test's sizes may already hold pools in this process.
    std::vector<size_t> sizes;
    // Two more sizes than there are pools, 8 bytes apart: 1000, 1008, 1016 and so on.
    for (size_t size = 1000; sizes.size() < Zones::MaxPools + 2; size += 8)
        sizes.push_back(size);
    size_t pooled = 0;
    for (size_t size : sizes) {
        void* object = ostrel_sctp_zone_get(size);
        ASSERT_NE(object, nullptr);
        std::memset(object, 1, size);
        ostrel_sctp_zone_free(size, object);
        // For a size not used before, this adds 1 when the freed object stayed in a pool and 0
        // when it went to malloc.
        pooled += Zones::Kept(size);
    }
    // An upper bound, since pools taken by earlier sizes leave fewer for these.
    EXPECT_LE(pooled, Zones::MaxPools);
    EXPECT_EQ(Zones::Kept(sizes.back()), 0u);
}

// Objects taken on one thread and freed on another, as usrsctp does: none may
// be handed to two holders at once.
TEST(SctpZones, ThreadsNeverHoldTheSameObject)
{
    constexpr size_t Size = 200;
    constexpr int Threads = 4;
    // With batches of 32, each thread fills and checks 625 of them.
    constexpr int Rounds = 20000;
    std::mutex exchangeMutex;
    std::vector<std::vector<unsigned char*>> exchange; // batches for another thread to free
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // Marks run from 1 to 4, one per thread, so a byte written by another thread shows.
            const auto mark = static_cast<unsigned char>(t + 1);
            std::vector<unsigned char*> held;
            for (int round = 0; round < Rounds; ++round) {
                auto* object = static_cast<unsigned char*>(ostrel_sctp_zone_get(Size));
                std::memset(object, mark, Size);
                held.push_back(object);
                if (held.size() < 32)
                    continue;
                for (unsigned char* mine : held) {
                    // The bytes were set when the object was taken; a different value means
                    // another thread wrote into it while it was held.
                    if (std::any_of(mine, mine + Size, [mark](unsigned char byte) { return byte != mark; }))
                        ++clashes;
                }
                std::vector<unsigned char*> theirs;
                {
                    std::lock_guard lock(exchangeMutex);
                    exchange.push_back(std::move(held));
                    theirs = std::move(exchange.front());
                    exchange.erase(exchange.begin());
                }
                held.clear();
                for (unsigned char* object : theirs)
                    ostrel_sctp_zone_free(Size, object);
            }
            for (unsigned char* mine : held)
                ostrel_sctp_zone_free(Size, mine);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (auto& batch : exchange) {
        for (unsigned char* object : batch)
            ostrel_sctp_zone_free(Size, object);
    }
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_LE(Zones::Kept(Size), Zones::KeptBytes / Size);
}
