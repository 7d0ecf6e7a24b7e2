#pragma once

#include "media/DecodedImage.h"

#include <QMetaType>

#include <chrono>
#include <cstdint>
#include <optional>

namespace Ostrel::App::Core::Realtime {

struct ImageTiming {
    // Of the access unit that produced the image.
    std::uint32_t RtpTimestamp = 0;
    // Monotonic time at which the image came out of the decoder.
    std::chrono::steady_clock::time_point DecodedAt {};

    bool operator==(const ImageTiming&) const = default;
};

// A decoded picture of one remote screen. Whoever receives it owns Image.Bgra
// and gives it back to the session's pool when done with it.
struct ScreenImage {
    int Screen = 0;
    Media::DecodedImage Image;
    std::optional<ImageTiming> Timing;

    bool operator==(const ScreenImage&) const = default;
};

} // namespace Ostrel::App::Core::Realtime

Q_DECLARE_METATYPE(Ostrel::App::Core::Realtime::ScreenImage)
