#pragma once

// No Qt here: the implementation includes GLib, whose headers clash with Qt's
// `signals` macro.

#include <cstddef>

namespace Ostrel::Platform::SecretServiceKey {

// The data-protection key as one item of the desktop's secret service, in the
// default collection. Nothing else of ours goes there.
enum class Outcome {
    Done,        // looked up and found, stored, or deleted
    NotFound,    // the service answered and holds no key of ours
    Unavailable, // no session bus, no service, or a collection locked behind a prompt
};

constexpr std::size_t KeyBytes = 32;

// Fills `key` only when the outcome is Done; an item of another size is
// reported as NotFound.
Outcome Lookup(unsigned char (&key)[KeyBytes]) noexcept;
Outcome Store(const unsigned char (&key)[KeyBytes]) noexcept;
Outcome Delete() noexcept;

} // namespace Ostrel::Platform::SecretServiceKey
