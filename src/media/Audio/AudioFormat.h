#pragma once

namespace Ostrel::Media::Audio {

// The layout of captured float samples: channel count and rate.
struct AudioFormat {
    int Channels = 0;
    int SampleRate = 0;

    bool operator==(const AudioFormat&) const = default;
};

} // namespace Ostrel::Media::Audio
