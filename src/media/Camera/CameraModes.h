#pragma once

#include <QSize>

#include <climits>

namespace Ostrel::Media {

// How a camera mode is chosen and how its pictures are scaled.
class CameraModes {
public:
    enum class Subtype { Nv12, Yuy2, Mjpg, Other };

    static constexpr int NoScore = INT_MAX;
    static constexpr int Unreadable = INT_MAX - 1;

    // Lower is better: about 15 frames a second or more, 640 wide, landscape,
    // then the cheapest format to convert.
    static int Score(int width, int height, double frameRate, Subtype subtype);

    // The largest size within 640 x 480 with the picture's aspect, never
    // enlarged, both sides even.
    static QSize TargetSize(int width, int height);
};

} // namespace Ostrel::Media
