#pragma once

#include <QString>

namespace Ostrel::Client {

// The chosen audio endpoints (null: the system's default device) and what
// starts switched on with a support session.
struct AudioOptions {
    QString OutputId{};
    QString OutputName{};
    QString InputId{};
    QString InputName{};
    bool MicrophoneAtStart = false;
    bool ClientSoundAtStart = true;

    static const AudioOptions Default;

    bool operator==(const AudioOptions& other) const
    {
        // A null id and an empty one are different choices.
        auto same = [](const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; };
        return same(OutputId, other.OutputId) && same(OutputName, other.OutputName) && same(InputId, other.InputId)
            && same(InputName, other.InputName) && MicrophoneAtStart == other.MicrophoneAtStart
            && ClientSoundAtStart == other.ClientSoundAtStart;
    }
};

inline const AudioOptions AudioOptions::Default{};

} // namespace Ostrel::Client
