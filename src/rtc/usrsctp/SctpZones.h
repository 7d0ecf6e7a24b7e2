#pragma once

#include <cstddef>

// Where usrsctp takes and returns its fixed-size objects (its build routes
// its zone allocator here).
extern "C" void* ostrel_sctp_zone_get(size_t size);
extern "C" void ostrel_sctp_zone_free(size_t size, void* element);

namespace Ostrel::Rtc::SctpZones {

// One pool per object size; a size beyond these goes to malloc as before.
constexpr size_t MaxPools = 16;
// What a pool keeps at most once a burst is over.
constexpr size_t KeptBytes = 1024 * 1024;

// How many objects of this size wait for reuse.
size_t Kept(size_t size);

}
