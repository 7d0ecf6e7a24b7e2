#pragma once

#include <cstdint>

class QVideoFrame;
struct SwsContext;

namespace Ostrel::Media {

// Scales camera pictures of any format Qt Multimedia delivers into one NV12
// picture of a fixed size. The scaling context is kept while the source
// size and format stay the same.
class CameraPictureScaler {
public:
    CameraPictureScaler(int width, int height);
    ~CameraPictureScaler();

    CameraPictureScaler(const CameraPictureScaler&) = delete;
    CameraPictureScaler& operator=(const CameraPictureScaler&) = delete;

    // Writes width x height x 3 / 2 bytes at nv12 (rows packed). False when
    // the picture cannot be read.
    bool Scale(const QVideoFrame& frame, std::uint8_t* nv12);

private:
    bool ScalePlanes(int width, int height, int format, const std::uint8_t* const planes[4], const int strides[4],
                     std::uint8_t* nv12);

    int m_width;
    int m_height;
    SwsContext* m_context = nullptr;
};

} // namespace Ostrel::Media
