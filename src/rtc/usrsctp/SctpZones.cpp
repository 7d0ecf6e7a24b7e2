// usrsctp's fixed-size objects (packet buffers, chunks, queued messages),
// kept for reuse instead of going back to malloc one by one. A stream of small
// messages allocates several per message in bursts of hundreds and frees them
// in bursts when acknowledged: more than malloc's per-thread cache holds, so
// each went through the arena's bins, under its lock.
#include "SctpZones.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct Node
{
    Node* next;
};

struct Pool
{
    std::atomic<size_t> size{0}; // 0: not in use yet
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    Node* head = nullptr;
    size_t count = 0;
    size_t limit = 0;

    void Lock()
    {
        for (int spins = 0; busy.test_and_set(std::memory_order_acquire); ++spins) {
            if (spins > 64)
                std::this_thread::yield();
        }
    }
    void Unlock() { busy.clear(std::memory_order_release); }
};

std::array<Pool, Ostrel::Rtc::SctpZones::MaxPools> g_pools;
std::mutex g_registerMutex;

Pool* Find(size_t size)
{
    for (Pool& pool : g_pools) {
        const size_t used = pool.size.load(std::memory_order_acquire);
        if (used == size)
            return &pool;
        if (used == 0)
            break;
    }
    std::lock_guard lock(g_registerMutex);
    for (Pool& pool : g_pools) {
        const size_t used = pool.size.load(std::memory_order_relaxed);
        if (used == size)
            return &pool;
        if (used == 0) {
            pool.limit = std::max<size_t>(Ostrel::Rtc::SctpZones::KeptBytes / size, 64);
            pool.size.store(size, std::memory_order_release);
            return &pool;
        }
    }
    return nullptr; // more sizes than pools: plain malloc
}

// Room for the free-list link even in the smallest objects.
size_t Allocated(size_t size)
{
    return std::max(size, sizeof(Node));
}

}

namespace Ostrel::Rtc::SctpZones {

size_t Kept(size_t size)
{
    Pool* pool = Find(size);
    if (!pool)
        return 0;
    pool->Lock();
    const size_t count = pool->count;
    pool->Unlock();
    return count;
}

}

extern "C" void* ostrel_sctp_zone_get(size_t size)
{
    if (Pool* pool = Find(size)) {
        pool->Lock();
        if (Node* node = pool->head) {
            pool->head = node->next;
            --pool->count;
            pool->Unlock();
            return node;
        }
        pool->Unlock();
    }
    return std::malloc(Allocated(size));
}

extern "C" void ostrel_sctp_zone_free(size_t size, void* element)
{
    if (!element)
        return;
    if (Pool* pool = Find(size)) {
        pool->Lock();
        if (pool->count < pool->limit) {
            auto* node = static_cast<Node*>(element);
            node->next = pool->head;
            pool->head = node;
            ++pool->count;
            pool->Unlock();
            return;
        }
        pool->Unlock();
    }
    std::free(element);
}
