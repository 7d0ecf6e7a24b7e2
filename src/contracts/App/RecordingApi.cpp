/*
 * Nests recording paths below a support request's path and reduces a relay's fill ratio to a
 * bounded value or a coarse level.
 */
#include "RecordingApi.h"

#include "contracts/App/SupportApi.h"
#include "contracts/Records/Record.h"

#include <cmath>

namespace Ostrel::Contracts::App {

QString RecordingApi::RecordingsPath(const QUuid& requestId)
{
    return SupportApi::RequestPath(requestId) + QStringLiteral("/recordings");
}

QString RecordingApi::ContentPath(const QUuid& requestId, const QUuid& recordingId, int64_t offset)
{
    return RecordingsPath(requestId) + QLatin1Char('/') + Records::PathId(recordingId) + QStringLiteral("/content?offset=")
        + QString::number(offset);
}

QString RecordingApi::CompletePath(const QUuid& requestId, const QUuid& recordingId)
{
    return RecordingsPath(requestId) + QLatin1Char('/') + Records::PathId(recordingId) + QStringLiteral("/complete");
}

double RelayLoad::Clamp(double ratio)
{
    // NaN needs its own test: it compares false with everything, so it would otherwise pass both
    // range checks and be returned.
    if (std::isnan(ratio) || ratio < 0)
        return 0;
    return ratio > 1 ? 1 : ratio;
}

int32_t RelayLoad::Level(double ratio)
{
    // Highest limit first, since each test relies on the ones before having failed: 0.8 misses
    // 1.0, meets 0.7 and gives 2.
    if (ratio >= 1.0)
        return 3;
    if (ratio >= 0.7)
        return 2;
    if (ratio >= 0.35)
        return 1;
    return 0;
}

} // namespace Ostrel::Contracts::App
