/*
 * Passes encoder calls on to a real OpenH264 encoder and alters a few on the way. The switches are
 * read at each call, so a test can flip one between two pictures. EncodeFrame either fails before
 * reaching the library or rewrites its result afterwards, while ForceIntraFrame and SetOption note
 * a call before they may refuse it.
 */
#include "FakeOpenH264.h"

#include <stdexcept>

namespace OstrelTest::Camera {

FakeOpenH264::FakeOpenH264()
{
    if (WelsCreateSVCEncoder(&m_inner) != 0 || !m_inner)
        throw std::runtime_error("no OpenH264 encoder");
}

FakeOpenH264::~FakeOpenH264()
{
    WelsDestroySVCEncoder(m_inner);
}

Ostrel::Media::SoftwareH264Encoder::EncoderFactory FakeOpenH264::Factory()
{
    return [this] {
        // The deleter does nothing, so this object must outlive the encoder that holds the handle.
        return Ostrel::Media::SoftwareH264Encoder::EncoderHandle(this, [](ISVCEncoder*) {});
    };
}

int FakeOpenH264::Uninitialize()
{
    Uninitialized = true;
    return m_inner->Uninitialize();
}

int FakeOpenH264::EncodeFrame(const SSourcePicture* picture, SFrameBSInfo* info)
{
    if (FailEncodeWith != 0)
        return FailEncodeWith;
    const int result = m_inner->EncodeFrame(picture, info);
    if (result != cmResultSuccess)
        return result;
    if (SkipPictures) {
        info->eFrameType = videoFrameTypeSkip;
        info->iLayerNum = 0;
        return result;
    }
    if (StripParameterSets) {
        m_stripped.clear();
        m_lengths.clear();
        for (int layer = 0; layer < info->iLayerNum; ++layer) {
            const SLayerBSInfo& layerInfo = info->sLayerInfo[layer];
            const unsigned char* nal = layerInfo.pBsBuf;
            for (int i = 0; i < layerInfo.iNalCount; ++i) {
                const int length = layerInfo.pNalLengthInByte[i];
                // A start code is 00 00 01 or 00 00 00 01: byte 2 is 1 in the short form, which
                // puts the NAL header at 3, otherwise at 4.
                const int header = nal[2] == 1 ? 3 : 4;
                const int type = nal[header] & 0x1f;
                if (type != 7 && type != 8) {
                    m_stripped.append(reinterpret_cast<const char*>(nal), length);
                    m_lengths.push_back(length);
                }
                nal += length;
            }
        }
        info->iLayerNum = 1;
        // The kept NALs become one layer. Its pointers lead into member buffers, so they stay
        // valid after the return, until the next stripped picture refills them.
        info->sLayerInfo[0].iNalCount = int(m_lengths.size());
        info->sLayerInfo[0].pNalLengthInByte = m_lengths.data();
        info->sLayerInfo[0].pBsBuf = reinterpret_cast<unsigned char*>(m_stripped.data());
    }
    return result;
}

int FakeOpenH264::ForceIntraFrame(bool idr, int layer)
{
    ++ForceIntraCalls;
    if (RefuseForceIntra)
        return cmUnsupportedData;
    return m_inner->ForceIntraFrame(idr, layer);
}

int FakeOpenH264::SetOption(ENCODER_OPTION option, void* value)
{
    if (option == ENCODER_OPTION_BITRATE) {
        Bitrates.append(static_cast<SBitrateInfo*>(value)->iBitrate);
        if (RefuseBitrate)
            return cmUnsupportedData;
    }
    return m_inner->SetOption(option, value);
}

} // namespace OstrelTest::Camera
