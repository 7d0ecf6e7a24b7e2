/*
 * Estimates a copy's remaining time from its byte counts and rate.
 */
#include "CopyProgress.h"

namespace Ostrel::App::Core::Files {

std::optional<std::chrono::duration<double>> CopyProgress::Remaining() const
{
    // The negated test also turns away a NaN rate.
    if (!(BytesPerSecond > 0) || Bytes < BytesDone)
        return std::nullopt;
    return std::chrono::duration<double>(static_cast<double>(Bytes - BytesDone) / BytesPerSecond);
}

} // namespace Ostrel::App::Core::Files
