#pragma once

#include <QByteArray>
#include <QHash>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

namespace DevServer {

// How the recordings endpoints answer, for all requests or for one.
struct RecordingSettings {
    qint64 MaxBytes = 1024LL * 1024 * 1024;
    bool Refuse = false;        // start and append answer 403 "recording_forbidden"
    std::optional<qint64> Take; // bytes kept of each append; nothing: all of it
    std::optional<int> TakeCount; // appends that Take still applies to; nothing: every one
};

// One recording of a screen, held in memory.
struct StoredRecording {
    QUuid Id;
    QUuid RequestId;
    QUuid SessionId;
    int Screen = 0;
    int Width = 0;
    int Height = 0;
    qint64 MaxBytes = 0;
    QByteArray Bytes;
    bool Completed = false;
    qint64 DurationMilliseconds = 0;
    int Appends = 0; // every PUT that reached the recording, taken or not
};

struct RecordingState {
    RecordingSettings Defaults;
    QHash<QUuid, RecordingSettings> ByRequest;
    QList<StoredRecording> Recordings; // in the order they were started

    const RecordingSettings& SettingsOf(const QUuid& request) const
    {
        const auto it = ByRequest.constFind(request);
        return it == ByRequest.constEnd() ? Defaults : *it;
    }
    StoredRecording* Find(const QUuid& id)
    {
        for (StoredRecording& r : Recordings)
            if (r.Id == id)
                return &r;
        return nullptr;
    }
};

} // namespace DevServer
