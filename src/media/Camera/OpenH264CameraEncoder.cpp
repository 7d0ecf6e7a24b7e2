/*
 * Feeds camera pictures to the H.264 encoder and returns what it emits as one byte array. The
 * encoder delivers units through a callback that appends to m_frames, which Encode empties before
 * each picture and reads afterwards.
 */
#include "media/Camera/OpenH264CameraEncoder.h"

#include "media/Camera/CameraPixels.h"

namespace Ostrel::Media {

OpenH264CameraEncoder::OpenH264CameraEncoder(int width, int height, int frameRate, int bitrate,
                                             const SoftwareH264Encoder::EncoderFactory& factory)
    : m_encoder(width, height, frameRate, bitrate,
                [this](const EncodedFrame& frame) { m_frames.append(frame.Data); }, factory)
{
}

std::optional<QByteArray> OpenH264CameraEncoder::Encode(const CameraFrame& frame, qint64 sampleTime100ns)
{
    QByteArrayView nv12 = frame.Data;
    if (frame.Format == CameraPixelFormat::I420) {
        // Allocated at the encoder's size on the first I420 picture; I420ToNv12 throws if a later
        // picture needs more room.
        if (m_nv12.isEmpty())
            m_nv12 = QByteArray(qsizetype(m_encoder.Width()) * m_encoder.Height() * 3 / 2, '\0');
        CameraPixels::I420ToNv12(frame.Data, frame.Width, frame.Height, m_nv12);
        nv12 = m_nv12;
    }
    m_frames.clear();
    m_encoder.EncodeNv12(nv12, sampleTime100ns);
    if (m_frames.isEmpty())
        return std::nullopt;
    // A single unit is returned without being copied into a joined buffer.
    if (m_frames.size() == 1)
        return m_frames.first();
    QByteArray joined;
    for (const QByteArray& part : std::as_const(m_frames))
        joined.append(part);
    return joined;
}

} // namespace Ostrel::Media
