/*
 * Draws random numbers from OpenSSL's generator for RTP stream fields; the three named helpers are
 * fixed ranges over Uniform, whose bounds are both inclusive.
 */
#include "RtcInit.h"

#include "common/Errors.h"

#include <openssl/rand.h>

#include <limits>

namespace Ostrel::Transport {

std::uint32_t RtcRandom::Uniform(std::uint32_t low, std::uint32_t high)
{
    if (high < low)
        throw ArgumentError(QStringLiteral("high"), QStringLiteral("The range is empty."));
    // Computed in 64 bits because the full range 0 to 4294967295 has a span of 2^32, which 32 bits
    // would turn into 0. For 0 to 65534, span is 65535 and limit 4294967295, so a single value is
    // redrawn.
    const std::uint64_t span = std::uint64_t(high) - low + 1;
    // Rejection sampling: the largest multiple of span below 2^32 keeps every value equally likely.
    const std::uint64_t limit = (std::uint64_t(1) << 32) - ((std::uint64_t(1) << 32) % span);
    for (;;) {
        std::uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
            throw InvalidOperation(QStringLiteral("Le générateur aléatoire a échoué."));
        if (value < limit)
            return low + static_cast<std::uint32_t>(value % span);
    }
}

std::uint32_t RtcRandom::Ssrc()
{
    // Starting at 1 keeps 0 from being drawn.
    return Uniform(1, 2147483646u);
}

std::uint16_t RtcRandom::SequenceNumber()
{
    return static_cast<std::uint16_t>(Uniform(0, 65534));
}

std::uint32_t RtcRandom::BaseTimestamp()
{
    return Uniform(0, 2147483646u);
}

} // namespace Ostrel::Transport
