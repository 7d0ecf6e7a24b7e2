#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace Ostrel::Media {

// Follows frame_num across the access units of one received stream, so that
// a lost reference picture can be noticed and a key frame asked for.
class FrameContinuity {
public:
    // False when the unit shows a picture missing since the last one seen;
    // true otherwise, also whenever the stream cannot be checked.
    bool Accept(QByteArrayView accessUnit);

private:
    std::uint32_t m_maxFrameNum = 0; // 0: unknown, no checking
    bool m_hasPrevious = false;
    std::uint32_t m_previousFrameNum = 0;
};

} // namespace Ostrel::Media
