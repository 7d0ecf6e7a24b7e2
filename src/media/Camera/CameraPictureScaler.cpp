/*
 * Turns one camera picture into a packed NV12 picture of the size given at construction. Scale
 * maps the frame and hands its planes to ScalePlanes when ToAv knows a libswscale equivalent;
 * otherwise, or when mapping fails, it goes through a QImage. Both routes end in the same swscale
 * call and share m_context, so calls on one object must not overlap.
 */
#include "media/Camera/CameraPictureScaler.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <utility>

namespace Ostrel::Media {

namespace {

struct SourceFormat {
    AVPixelFormat Format = AV_PIX_FMT_NONE;
    bool SwapChroma = false; // YV12 stores V before U
};

// Maps a Qt pixel format to the libswscale one with the same byte layout. Premultiplied variants
// share the entry of the plain ones, as NV12 has no alpha to keep. An unlisted format gives
// AV_PIX_FMT_NONE, which sends Scale to the QImage route.
SourceFormat ToAv(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_NV12: return {AV_PIX_FMT_NV12};
    case QVideoFrameFormat::Format_NV21: return {AV_PIX_FMT_NV21};
    case QVideoFrameFormat::Format_YUV420P: return {AV_PIX_FMT_YUV420P};
    case QVideoFrameFormat::Format_YV12: return {AV_PIX_FMT_YUV420P, true};
    case QVideoFrameFormat::Format_YUV422P: return {AV_PIX_FMT_YUV422P};
    case QVideoFrameFormat::Format_YUYV: return {AV_PIX_FMT_YUYV422};
    case QVideoFrameFormat::Format_UYVY: return {AV_PIX_FMT_UYVY422};
    case QVideoFrameFormat::Format_Y8: return {AV_PIX_FMT_GRAY8};
    case QVideoFrameFormat::Format_P010: return {AV_PIX_FMT_P010LE};
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied: return {AV_PIX_FMT_ARGB};
    case QVideoFrameFormat::Format_XRGB8888: return {AV_PIX_FMT_0RGB};
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied: return {AV_PIX_FMT_BGRA};
    case QVideoFrameFormat::Format_BGRX8888: return {AV_PIX_FMT_BGR0};
    case QVideoFrameFormat::Format_ABGR8888: return {AV_PIX_FMT_ABGR};
    case QVideoFrameFormat::Format_XBGR8888: return {AV_PIX_FMT_0BGR};
    case QVideoFrameFormat::Format_RGBA8888: return {AV_PIX_FMT_RGBA};
    case QVideoFrameFormat::Format_RGBX8888: return {AV_PIX_FMT_RGB0};
    default: return {};
    }
}

} // namespace

CameraPictureScaler::CameraPictureScaler(int width, int height)
    : m_width(width)
    , m_height(height)
{
}

CameraPictureScaler::~CameraPictureScaler()
{
    sws_freeContext(m_context);
}

bool CameraPictureScaler::Scale(const QVideoFrame& source, std::uint8_t* nv12)
{
    // map() is not const, so it is called on a copy of the handle, which refers to the same
    // picture data.
    QVideoFrame frame = source;
    if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0)
        return false;
    const SourceFormat format = ToAv(frame.pixelFormat());
    if (format.Format != AV_PIX_FMT_NONE && frame.map(QVideoFrame::ReadOnly)) {
        const std::uint8_t* planes[4] = {};
        int strides[4] = {};
        for (int i = 0; i < frame.planeCount() && i < 4; ++i) {
            planes[i] = frame.bits(i);
            strides[i] = frame.bytesPerLine(i);
        }
        // YV12 planes arrive as Y, V, U; after the swap they are Y, U, V, the order
        // AV_PIX_FMT_YUV420P expects.
        if (format.SwapChroma) {
            std::swap(planes[1], planes[2]);
            std::swap(strides[1], strides[2]);
        }
        const bool done = ScalePlanes(frame.width(), frame.height(), format.Format, planes, strides, nv12);
        // The plane pointers lead into the mapping, so it must stay in place until scaling is
        // over.
        frame.unmap();
        return done;
    }
    // Compressed (Jpeg) and unusual formats: Qt decodes them to an image first.
    const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    const std::uint8_t* planes[4] = {image.constBits()};
    const int strides[4] = {int(image.bytesPerLine())};
    // Format_RGB32 is 0xffRRGGBB per pixel: B, G, R, A in memory on this platform.
    return ScalePlanes(image.width(), image.height(), AV_PIX_FMT_BGRA, planes, strides, nv12);
}

bool CameraPictureScaler::ScalePlanes(int width, int height, int format, const std::uint8_t* const planes[4],
                                      const int strides[4], std::uint8_t* nv12)
{
    // sws_getCachedContext frees the old context when a parameter differs, so its result must
    // replace m_context even when it is null.
    m_context = sws_getCachedContext(m_context, width, height, AVPixelFormat(format), m_width, m_height,
                                     AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context)
        return false;
    // For 640 x 480, luma takes 307200 bytes and chroma starts right after it. Both strides are
    // 640, because a chroma row holds 320 U/V pairs of two bytes.
    std::uint8_t* destination[4] = {nv12, nv12 + qsizetype(m_width) * m_height, nullptr, nullptr};
    const int destinationStrides[4] = {m_width, m_width, 0, 0};
    return sws_scale(m_context, planes, strides, 0, height, destination, destinationStrides) > 0;
}

} // namespace Ostrel::Media
