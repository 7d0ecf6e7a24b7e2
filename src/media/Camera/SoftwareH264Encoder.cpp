/*
 * Turns NV12 pictures into H.264 access units with OpenH264 and hands each one to a callback on
 * the calling thread. The constructor configures the library and keeps its parameter sets. Each
 * encode call then splits the chroma, runs the library, joins the NAL units and emits them. One
 * mutex serialises encoding, bit-rate changes and disposal, while key-frame requests go through an
 * atomic flag that the next encode picks up. After disposal, encoding throws and a bit-rate change
 * returns false.
 */
#include "media/Camera/SoftwareH264Encoder.h"

#include "common/Errors.h"
#include "common/Trace.h"
#include "media/Camera/OpenH264Error.h"
#include "media/H264Bitstream.h"
#include "media/MediaErrors.h"

#include <wels/codec_api.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace Ostrel::Media {

namespace {

const QString NoEncoderMessage = QStringLiteral(
    "Aucun encodeur H.264 sur ce poste : la bibliothèque OpenH264 (libopenh264) est absente ou ne démarre pas.");

void DestroyOpenH264(ISVCEncoder* encoder)
{
    if (encoder)
        WelsDestroySVCEncoder(encoder);
}

// Deleter for empty handles: the handle type stores a plain function pointer, so even a null
// encoder has to be given one.
void NoDestroy(ISVCEncoder*) { }

void TraceFromLibrary(void*, int, const char* message)
{
    Trace(QStringLiteral("OpenH264 : ") + QString::fromUtf8(message).trimmed());
}

void Check(const char* call, int result)
{
    if (result != cmResultSuccess)
        throw OpenH264Error(call, result);
}

// The bytes of every NAL unit of one encoded picture, start codes included.
QByteArray JoinLayers(const SFrameBSInfo& info)
{
    // The first pass only sums the lengths, so that the appends below need no reallocation.
    qsizetype total = 0;
    for (int layer = 0; layer < info.iLayerNum; ++layer)
        for (int nal = 0; nal < info.sLayerInfo[layer].iNalCount; ++nal)
            total += info.sLayerInfo[layer].pNalLengthInByte[nal];
    QByteArray bytes;
    bytes.reserve(total);
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
        const SLayerBSInfo& layerInfo = info.sLayerInfo[layer];
        // The NAL units of a layer lie back to back in pBsBuf, so one append of their summed
        // length copies them all: lengths of 10 and 600 give a single copy of 610 bytes.
        qsizetype size = 0;
        for (int nal = 0; nal < layerInfo.iNalCount; ++nal)
            size += layerInfo.pNalLengthInByte[nal];
        bytes.append(reinterpret_cast<const char*>(layerInfo.pBsBuf), size);
    }
    return bytes;
}

} // namespace

SoftwareH264Encoder::EncoderHandle SoftwareH264Encoder::CreateOpenH264()
{
    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder)
        return EncoderHandle(nullptr, &NoDestroy);
    return EncoderHandle(encoder, &DestroyOpenH264);
}

SoftwareH264Encoder::SoftwareH264Encoder(int width, int height, int frameRate, int bitrate, FrameCallback onFrame,
                                         const EncoderFactory& factory)
    : m_width(width)
    , m_height(height)
    , m_onFrame(std::move(onFrame))
    , m_encoder(factory ? factory() : CreateOpenH264())
{
    // Tests the member, because the parameter has already been moved from.
    if (!m_onFrame)
        throw ArgumentError(QStringLiteral("onFrame"));
    // Both sides must be even since each U, V pair covers 2 x 2 luma pixels.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        throw ArgumentError(QStringLiteral("width"), QStringLiteral("Taille d'image invalide."));
    if (!m_encoder)
        throw NotSupportedError(NoEncoderMessage);

    // Set before InitializeExt so that warnings raised during initialisation are traced too. The
    // results go unchecked: encoding does not depend on tracing.
    int level = WELS_LOG_WARNING;
    WelsTraceCallback callback = &TraceFromLibrary;
    m_encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &callback);
    m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);

    SEncParamExt params;
    std::memset(&params, 0, sizeof params);
    // The library's defaults come first; the assignments below replace only what matters here.
    Check("GetDefaultParams", m_encoder->GetDefaultParams(&params));
    params.iUsageType = CAMERA_VIDEO_REAL_TIME;
    params.iPicWidth = width;
    params.iPicHeight = height;
    params.iTargetBitrate = std::max(bitrate, 1);
    params.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    params.iRCMode = RC_BITRATE_MODE;
    params.fMaxFrameRate = float(std::max(frameRate, 1));
    params.iTemporalLayerNum = 1;
    params.iSpatialLayerNum = 1;
    // Key frames come only on request: no period, no scene-change IDR.
    params.uiIntraPeriod = 0;
    params.bEnableSceneChangeDetect = false;
    // OpenH264 holds the bit rate only when it may drop a picture now and then.
    params.bEnableFrameSkip = true;
    params.iNumRefFrame = 1;
    params.iEntropyCodingModeFlag = 0;
    // Stable parameter-set ids, so that a prepended SPS/PPS always matches.
    params.eSpsPpsIdStrategy = CONSTANT_ID;
    params.iMultipleThreadIdc = 1;
    // The single spatial layer carries its own size, rate and bit rate, which repeat the
    // picture-wide values.
    SSpatialLayerConfig& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = params.fMaxFrameRate;
    layer.iSpatialBitrate = params.iTargetBitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    Check("InitializeExt", m_encoder->InitializeExt(&params));
    int format = videoFormatI420;
    Check("SetOption(DATAFORMAT)", m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format));

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    // Failure here is tolerated: the header then stays unset and Emit prepends nothing.
    if (m_encoder->EncodeParameterSets(&info) == cmResultSuccess) {
        QByteArray header = JoinLayers(info);
        if (!header.isEmpty())
            m_sequenceHeader = std::move(header);
    }
    // Holds both quarter-size planes and is reused for every picture: 640 x 480 needs 153600
    // bytes, 76800 for each plane.
    m_chroma = QByteArray(qsizetype(width) * height / 2, '\0');
}

SoftwareH264Encoder::~SoftwareH264Encoder()
{
    Dispose();
}

void SoftwareH264Encoder::EncodeNv12(QByteArrayView nv12, qint64 sampleTime100ns)
{
    // For 640 x 480 the luma takes 307200 bytes, so at least 460800 bytes of input are required.
    const qsizetype lumaSize = qsizetype(m_width) * m_height;
    if (nv12.size() < lumaSize * 3 / 2)
        throw ArgumentError(QStringLiteral("nv12"), QStringLiteral("Image NV12 trop petite."));

    std::lock_guard lock(m_lock);
    if (m_disposed)
        throw InvalidOperation(QStringLiteral("L'encodeur H.264 est libéré."));

    bool forced = false;
    // Reading and clearing in one step means a request made while this picture is being encoded
    // stays set for the next one.
    if (m_keyFrameRequested.exchange(false)) {
        forced = m_encoder->ForceIntraFrame(true) == cmResultSuccess;
        if (!forced)
            m_keyFrameRequested = true; // refused: try again on the next picture
    }

    // OpenH264 takes I420: the luma plane is used in place, the chroma deinterleaved.
    const auto* source = reinterpret_cast<const std::uint8_t*>(nv12.data());
    const qsizetype quarter = lumaSize / 4;
    auto* u = reinterpret_cast<std::uint8_t*>(m_chroma.data());
    auto* v = u + quarter;
    const std::uint8_t* uv = source + lumaSize;
    for (qsizetype i = 0; i < quarter; ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
    }

    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = m_width;
    picture.iPicHeight = m_height;
    // The cast is needed because the library's picture structure takes non-const plane pointers.
    picture.pData[0] = const_cast<std::uint8_t*>(source);
    picture.pData[1] = u;
    picture.pData[2] = v;
    picture.iStride[0] = m_width;
    picture.iStride[1] = m_width / 2;
    picture.iStride[2] = m_width / 2;
    // From 100 ns units to the milliseconds OpenH264 expects: 333333 becomes 33.
    picture.uiTimeStamp = sampleTime100ns / 10000;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    // Started after the chroma split, so the reported time covers the library call and the joining
    // of its output.
    QElapsedTimer timer;
    timer.start();
    const int result = m_encoder->EncodeFrame(&picture, &info);
    if (result != cmResultSuccess) {
        // The forced key frame was not delivered, so the request is put back before throwing.
        if (forced)
            m_keyFrameRequested = true;
        throw OpenH264Error("EncodeFrame", result);
    }
    QByteArray bytes;
    if (info.eFrameType != videoFrameTypeSkip && info.eFrameType != videoFrameTypeInvalid)
        bytes = JoinLayers(info);
    // The rate control may drop a picture; a requested key frame then comes with the next one.
    if (forced && !H264Bitstream::ContainsNal(bytes, 5))
        m_keyFrameRequested = true;
    // A dropped picture yields no callback at all.
    if (bytes.isEmpty())
        return;
    // The callback runs with m_lock held, and the mutex is not recursive: it must not call
    // EncodeNv12, SetBitrate or Dispose on this encoder. RequestKeyFrame takes no lock and may be
    // called from there.
    Emit(std::move(bytes), sampleTime100ns, timer.nsecsElapsed());
}

void SoftwareH264Encoder::Emit(QByteArray bytes, qint64 sampleTime, qint64 elapsedNanoseconds)
{
    EncodedFrame frame;
    // NAL type 5 is an IDR slice and type 7 an SPS. The stored header goes in front only when the
    // key frame brings no SPS itself, so a decoder can start at any emitted key frame once a
    // header is known.
    frame.IsKeyFrame = H264Bitstream::ContainsNal(bytes, 5);
    if (frame.IsKeyFrame && m_sequenceHeader && !m_sequenceHeader->isEmpty() && !H264Bitstream::ContainsNal(bytes, 7))
        bytes.prepend(*m_sequenceHeader);
    frame.Data = std::move(bytes);
    frame.SampleTime100ns = sampleTime;
    frame.EncodeMilliseconds = double(elapsedNanoseconds) / 1e6;
    m_onFrame(frame);
}

void SoftwareH264Encoder::RequestKeyFrame()
{
    m_keyFrameRequested = true;
}

bool SoftwareH264Encoder::SetBitrate(int bitsPerSecond)
{
    // Waits for a picture being encoded, so the new target applies from a later picture.
    std::lock_guard lock(m_lock);
    if (m_disposed)
        return false;
    SBitrateInfo info;
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = std::max(bitsPerSecond, 1);
    return m_encoder->SetOption(ENCODER_OPTION_BITRATE, &info) == cmResultSuccess;
}

void SoftwareH264Encoder::Dispose()
{
    // Receives the encoder under the lock, so that the slow teardown happens outside it.
    // Uninitialize runs first, then the handle's deleter destroys the instance on leaving the
    // function. A second call returns early at the flag.
    EncoderHandle encoder(nullptr, &NoDestroy);
    {
        std::lock_guard lock(m_lock);
        if (m_disposed)
            return;
        m_disposed = true;
        encoder = std::move(m_encoder);
    }
    if (encoder)
        encoder->Uninitialize();
}

} // namespace Ostrel::Media
