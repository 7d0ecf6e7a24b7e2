// Prints milliseconds per picture of OpenH264 alone and of SoftwareH264Encoder
// on the same pictures, and their ratio. Rounds alternate which one runs
// first; the figures are medians over the rounds.
#include "CameraTestPictures.h"

#include "media/Camera/SoftwareH264Encoder.h"

#include <wels/codec_api.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

using namespace Ostrel::Media;
using namespace OstrelTest::Camera;

namespace {

// One picture is 640 x 480 = 307,200 luma samples, 460,800 bytes with its chroma. Both encoders
// get these same values, so a change here moves both sides of the ratio together.
constexpr int Width = 640;
constexpr int Height = 480;
constexpr int FrameRate = 15;
constexpr int Bitrate = 300'000;
// In units of 100 ns, rounded down: 10,000,000 / 15 gives 666,666. Bare divides by 10,000 to get
// the milliseconds OpenH264 takes; Ours passes the value on as it is.
constexpr qint64 FrameTime = 10'000'000 / FrameRate;

// The result of one encoder over the whole set of pictures: the mean time and the total size of
// its output.
struct Run {
    double MillisecondsPerFrame = 0;
    qint64 Bytes = 0;
};

// OpenH264 set up as the camera encoder sets it up, fed I420 directly.
Run Bare(const std::vector<QByteArray>& i420)
{
    // Creation and configuration come before the timer starts, so the figure covers encoding
    // alone. Ours draws the line at the same place.
    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder)
        throw std::runtime_error("no OpenH264");
    int level = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);
    SEncParamExt params;
    std::memset(&params, 0, sizeof params);
    // The library fills in its defaults first; the assignments below then replace some of them.
    // Calling this later would undo them.
    encoder->GetDefaultParams(&params);
    params.iUsageType = CAMERA_VIDEO_REAL_TIME;
    params.iPicWidth = Width;
    params.iPicHeight = Height;
    params.iTargetBitrate = Bitrate;
    params.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    params.iRCMode = RC_BITRATE_MODE;
    params.fMaxFrameRate = FrameRate;
    params.iTemporalLayerNum = 1;
    params.iSpatialLayerNum = 1;
    // Zero asks for no periodic key pictures. With scene change detection off as well, a cut in
    // the content does not bring one either, so the cost stays even from picture to picture.
    params.uiIntraPeriod = 0;
    params.bEnableSceneChangeDetect = false;
    // Lets rate control drop a picture to hold the bitrate. The loop below therefore has to expect
    // frames of the skip type, which carry no data.
    params.bEnableFrameSkip = true;
    params.iNumRefFrame = 1;
    params.iEntropyCodingModeFlag = 0;
    params.eSpsPpsIdStrategy = CONSTANT_ID;
    // One thread, so the elapsed time is not shortened by spare cores.
    params.iMultipleThreadIdc = 1;
    // The single spatial layer is the whole picture, so size, rate and bitrate repeat the values
    // set above and must change with them.
    SSpatialLayerConfig& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = Width;
    layer.iVideoHeight = Height;
    layer.fFrameRate = FrameRate;
    layer.iSpatialBitrate = Bitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (encoder->InitializeExt(&params) != cmResultSuccess)
        throw std::runtime_error("InitializeExt");

    Run run;
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < i420.size(); ++i) {
        // The source picture takes non-const pointers, hence the cast. No copy is made, and the
        // bytes stay owned by the caller's vector.
        auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(i420[i].constData()));
        SSourcePicture picture;
        std::memset(&picture, 0, sizeof picture);
        picture.iColorFormat = videoFormatI420;
        picture.iPicWidth = Width;
        picture.iPicHeight = Height;
        picture.pData[0] = data;
        // I420 keeps its planes one after the other: U starts at 307,200 and V a quarter of that
        // further on, at 384,000. The chroma rows are 320 bytes wide.
        picture.pData[1] = data + Width * Height;
        picture.pData[2] = data + Width * Height * 5 / 4;
        picture.iStride[0] = Width;
        picture.iStride[1] = picture.iStride[2] = Width / 2;
        // Multiplied before dividing, so rounding does not add up: picture 3 gets 1,999,998 /
        // 10,000 = 199 ms, not 3 x 66 = 198.
        picture.uiTimeStamp = qint64(i) * FrameTime / 10000;
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        if (encoder->EncodeFrame(&picture, &info) != cmResultSuccess)
            throw std::runtime_error("EncodeFrame");
        // Copied out as the camera encoder does, so both hand over owned bytes.
        if (info.eFrameType != videoFrameTypeSkip) {
            QByteArray unit;
            for (int l = 0; l < info.iLayerNum; ++l) {
                // The NAL units of a layer lie back to back in its buffer, so the sum of their
                // lengths is the size to copy.
                int size = 0;
                for (int n = 0; n < info.sLayerInfo[l].iNalCount; ++n)
                    size += info.sLayerInfo[l].pNalLengthInByte[n];
                unit.append(reinterpret_cast<const char*>(info.sLayerInfo[l].pBsBuf), size);
            }
            run.Bytes += unit.size();
        }
    }
    // Divided by the pictures fed in, skipped ones included, since deciding to skip also takes
    // time.
    run.MillisecondsPerFrame = double(timer.nsecsElapsed()) / 1e6 / double(i420.size());
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
    return run;
}

Run Ours(const std::vector<QByteArray>& nv12)
{
    // Declared before the encoder because the callback adds to it by reference; it has to outlive
    // the encoder.
    Run run;
    SoftwareH264Encoder encoder(Width, Height, FrameRate, Bitrate,
                                [&](const EncodedFrame& frame) { run.Bytes += frame.Data.size(); });
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < nv12.size(); ++i)
        encoder.EncodeNv12(nv12[i], qint64(i) * FrameTime);
    run.MillisecondsPerFrame = double(timer.nsecsElapsed()) / 1e6 / double(nv12.size());
    return run;
}

double Median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's rounds keep their order. An even count averages the two
    // middle values: 1, 2, 4, 8 gives 3. The input must not be empty, which the minimum of one
    // round ensures.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Optional arguments: rounds, then pictures. Text that is not a number reads as 0 and is
    // raised to 1, so no later division is by zero. The default of 150 pictures is ten seconds of
    // video.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 150;
    // The encoder's own diagnostics would land between the figures.
    qputenv("QT_LOGGING_RULES", "ostrel.info=false");

    std::vector<QByteArray> nv12;
    std::vector<QByteArray> i420;
    // A camera's pictures carry sensor noise: a little on every luma sample.
    std::uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i) {
        nv12.push_back(MakeNv12(Width, Height, i));
        auto* y = reinterpret_cast<unsigned char*>(nv12.back().data());
        for (int p = 0; p < Width * Height; ++p) {
            // The generator runs on from picture to picture, so the noise differs between them,
            // while the fixed seed gives each run of the program the same input. Unsigned overflow
            // wraps, as intended here.
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the offset is -4 to 3. The clamp keeps dark and
            // bright samples from wrapping: 2 - 4 becomes 0, not 254.
            y[p] = static_cast<unsigned char>(std::clamp(int(y[p]) + int(seed >> 29) - 4, 0, 255));
        }
        // Converted after the noise is added, so both encoders see the same picture, and outside
        // the timed part.
        i420.push_back(Nv12ToI420(nv12.back(), Width, Height));
    }

    Bare(i420); // warm-up
    Ours(nv12);
    std::vector<double> bare, ours, ratios;
    qint64 bareBytes = 0, ourBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        Run a, b;
        if (round % 2 == 0) {
            a = Bare(i420);
            b = Ours(nv12);
        } else {
            b = Ours(nv12);
            a = Bare(i420);
        }
        bare.push_back(a.MillisecondsPerFrame);
        ours.push_back(b.MillisecondsPerFrame);
        // Taken within a round, where both runs are close in time, so a slow spell of the machine
        // weighs on both and largely cancels out.
        ratios.push_back(b.MillisecondsPerFrame / a.MillisecondsPerFrame);
        // Overwritten each time: the sizes printed are those of the last round.
        bareBytes = a.Bytes;
        ourBytes = b.Bytes;
    }
    std::printf("camera encode %dx%d at %d bit/s, %d pictures, %d rounds\n", Width, Height, Bitrate, frames, rounds);
    std::printf("  OpenH264 alone (I420):         %.3f ms per picture, %lld bytes\n", Median(bare), (long long)bareBytes);
    std::printf("  SoftwareH264Encoder (NV12):    %.3f ms per picture, %lld bytes\n", Median(ours), (long long)ourBytes);
    const double ratio = Median(ratios);
    std::printf("  ratio ours / bare (median of rounds): %.3f (goal at most 1.15)\n", ratio);
    if (bareBytes != ourBytes)
        std::printf("  note: the two streams differ in size: the settings have drifted apart\n");
    // The exit code follows the ratio alone; differing stream sizes print a note but do not fail
    // the run.
    return ratio <= 1.15 ? 0 : 1;
}
