#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace Ostrel::App::Core::Files {

// A snapshot of a running copy.
struct CopyProgress {
    int32_t Files = 0;
    int32_t FilesDone = 0; // copied, skipped or failed
    int64_t Bytes = 0;
    int64_t BytesDone = 0; // finished files plus what moved of the one in flight
    std::optional<QString> Current; // "/"-separated relative path of the file in flight
    double BytesPerSecond = 0;
    bool Reconnecting = false;

    // What is left at the present rate; none without a rate or past the total.
    std::optional<std::chrono::duration<double>> Remaining() const;

    bool operator==(const CopyProgress&) const = default;
};

} // namespace Ostrel::App::Core::Files
