#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>

namespace Ostrel::Contracts::App {

// Paths of the recording upload below a support request.
class RecordingApi {
public:
    static QString RecordingsPath(const QUuid& requestId);
    static QString ContentPath(const QUuid& requestId, const QUuid& recordingId, int64_t offset);
    static QString CompletePath(const QUuid& requestId, const QUuid& recordingId);
};

// Bounds and grades a relay's fill ratio (1.0 = full).
class RelayLoad {
public:
    // 0..1; NaN gives 0.
    static double Clamp(double ratio);
    // 3 from 1.0, 2 from 0.7, 1 from 0.35, else 0; NaN gives 0.
    static int32_t Level(double ratio);
};

} // namespace Ostrel::Contracts::App
