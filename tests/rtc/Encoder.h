/*
 * Draws synthetic I420 pictures and compresses them one at a time. The constructor creates and
 * configures the encoder and sizes a single picture buffer, which Next() redraws and encodes on
 * every call, returning the bytes of the layers joined together. Ready() must have returned true
 * before Next() is called, because Next() uses the encoder without testing it. One picture counter
 * drives both the motion and the timestamps.
 */
#pragma once

#include <cstdint>
#include <vector>

#include <wels/codec_api.h>

namespace RtcTest {

// Moving test pictures encoded by OpenH264, the camera's encoder: one Annex B
// access unit per picture.
class CameraEncoder
{
public:
    CameraEncoder(int width, int height) : m_width(width), m_height(height)
    {
        if (WelsCreateSVCEncoder(&m_encoder) != 0 || !m_encoder)
            return;
        SEncParamBase param{};
        param.iUsageType = CAMERA_VIDEO_REAL_TIME;
        param.fMaxFrameRate = 25;
        param.iPicWidth = width;
        param.iPicHeight = height;
        param.iTargetBitrate = 500'000;
        param.iRCMode = RC_BITRATE_MODE;
        m_ready = m_encoder->Initialize(&param) == 0;
        int format = videoFormatI420;
        m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        // I420 holds a full-size Y plane, then U and V at a quarter of that size: 640x480 takes
        // 307200 + 2 * 76800 = 460800 bytes. Width and height must be even for the planes to fit.
        m_picture.resize(static_cast<size_t>(width * height * 3 / 2));
    }

    ~CameraEncoder()
    {
        if (!m_encoder)
            return;
        m_encoder->Uninitialize();
        WelsDestroySVCEncoder(m_encoder);
    }

    bool Ready() const { return m_ready; }

    // The next picture, a bar sliding over a gradient; empty when the
    // encoder skipped it.
    std::vector<uint8_t> Next()
    {
        // Counted even when the encoder skips the picture or fails, so the bar and the timestamps
        // move on regardless.
        const int n = m_count++;
        uint8_t* y = m_picture.data();
        uint8_t* u = y + m_width * m_height;
        uint8_t* v = u + m_width * m_height / 4;
        for (int row = 0; row < m_height; ++row)
            for (int column = 0; column < m_width; ++column)
                y[row * m_width + column] =
                    static_cast<uint8_t>(std::abs(column - (n * 8) % m_width) < 16 ? 235 : (row + column) / 4);
        std::fill(u, u + m_width * m_height / 4, static_cast<uint8_t>(128 + n % 64));
        std::fill(v, v + m_width * m_height / 4, static_cast<uint8_t>(128 - n % 64));

        SSourcePicture source{};
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = m_width;
        source.iPicHeight = m_height;
        source.iStride[0] = m_width;
        source.iStride[1] = source.iStride[2] = m_width / 2;
        source.pData[0] = y;
        source.pData[1] = u;
        source.pData[2] = v;
        // In milliseconds: steps of 40 match the 25 frames per second set in the constructor.
        source.uiTimeStamp = n * 40;
        SFrameBSInfo info{};
        std::vector<uint8_t> unit;
        if (m_encoder->EncodeFrame(&source, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip)
            return unit;
        // A layer's NAL units lie one after another from pBsBuf, so the sum of their lengths is
        // the layer's size.
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            int size = 0;
            for (int i = 0; i < layer.iNalCount; ++i)
                size += layer.pNalLengthInByte[i];
            unit.insert(unit.end(), layer.pBsBuf, layer.pBsBuf + size);
        }
        return unit;
    }

private:
    const int m_width;
    const int m_height;
    ISVCEncoder* m_encoder = nullptr;
    bool m_ready = false;
    int m_count = 0;
    std::vector<uint8_t> m_picture;
};

}
