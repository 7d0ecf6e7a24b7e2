#pragma once

#include "media/Camera/SoftwareH264Encoder.h"

#include <wels/codec_api.h>

#include <QByteArray>
#include <QList>

#include <vector>

namespace OstrelTest::Camera {

// The real OpenH264 encoder behind switches that make it refuse or change
// what it does, to reach the paths a working library never takes.
class FakeOpenH264 : public ISVCEncoder {
public:
    FakeOpenH264();
    ~FakeOpenH264() override;

    bool RefuseForceIntra = false;
    bool RefuseBitrate = false;
    int FailEncodeWith = 0;        // a non-zero result out of EncodeFrame
    bool SkipPictures = false;     // report every picture as skipped
    bool StripParameterSets = false;

    int ForceIntraCalls = 0;
    QList<int> Bitrates;           // every target handed to ENCODER_OPTION_BITRATE
    bool Uninitialized = false;

    // A factory handing out this object without owning it.
    Ostrel::Media::SoftwareH264Encoder::EncoderFactory Factory();

    int EXTAPI Initialize(const SEncParamBase* param) override { return m_inner->Initialize(param); }
    int EXTAPI InitializeExt(const SEncParamExt* param) override { return m_inner->InitializeExt(param); }
    int EXTAPI GetDefaultParams(SEncParamExt* param) override { return m_inner->GetDefaultParams(param); }
    int EXTAPI Uninitialize() override;
    int EXTAPI EncodeFrame(const SSourcePicture* picture, SFrameBSInfo* info) override;
    int EXTAPI EncodeParameterSets(SFrameBSInfo* info) override { return m_inner->EncodeParameterSets(info); }
    int EXTAPI ForceIntraFrame(bool idr, int layer = -1) override;
    int EXTAPI SetOption(ENCODER_OPTION option, void* value) override;
    int EXTAPI GetOption(ENCODER_OPTION option, void* value) override { return m_inner->GetOption(option, value); }

private:
    ISVCEncoder* m_inner = nullptr;
    QByteArray m_stripped;
    std::vector<int> m_lengths;
};

} // namespace OstrelTest::Camera
