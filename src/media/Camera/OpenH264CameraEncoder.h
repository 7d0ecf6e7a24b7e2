#pragma once

#include "media/Camera/ICameraEncoder.h"
#include "media/Camera/SoftwareH264Encoder.h"

#include <QList>

namespace Ostrel::Media {

// Camera pictures through the OpenH264 encoder; I420 pictures are first
// turned into NV12 in a buffer kept for the encoder's life. One thread at a time.
class OpenH264CameraEncoder final : public ICameraEncoder {
public:
    OpenH264CameraEncoder(int width, int height, int frameRate, int bitrate,
                          const SoftwareH264Encoder::EncoderFactory& factory = {});

    std::optional<QByteArray> Encode(const CameraFrame& frame, qint64 sampleTime100ns) override;
    bool SetBitrate(int bitsPerSecond) override { return m_encoder.SetBitrate(bitsPerSecond); }
    void RequestKeyFrame() override { m_encoder.RequestKeyFrame(); }
    void Dispose() override { m_encoder.Dispose(); }

private:
    QList<QByteArray> m_frames;
    QByteArray m_nv12;
    SoftwareH264Encoder m_encoder;
};

} // namespace Ostrel::Media
