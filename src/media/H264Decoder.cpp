/*
 * Decodes H.264 access units with libavcodec and delivers the pictures as BGRA. Decode checks the
 * announced size, sends the unit as one packet and lets Drain collect the finished frames; for a
 * wanted image, Convert rents a buffer, verifies the planes and calls ColorConversion. The packet,
 * the frame and the layout are members reused by successive calls, so one decoder must not run two
 * calls at once. Errors of libavcodec end in a flush and the result Failed, whereas unusable
 * formats and buffers are raised as other exceptions.
 */
#include "media/H264Decoder.h"

#include "common/Errors.h"
#include "media/ColorConversion.h"
#include "media/H264Bitstream.h"
#include "media/MediaErrors.h"
#include "media/Nv12Layout.h"
#include "media/VideoLimits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <chrono>
#include <climits>
#include <cstring>

namespace Ostrel::Media {

namespace {

const QString OutOfLimits = QStringLiteral("Format de l'image décodée hors limites.");
const QString ShorterThanLayout = QStringLiteral("Image décodée plus petite que son format annoncé.");

// How the chroma samples lie in memory: Planar has U and V in planes 1 and 2, Interleaved has U, V
// pairs in plane 1. It decides the chroma line length, the number of planes to check and the
// conversion called.
enum class PlaneKind { Unsupported, Planar, Interleaved };

PlaneKind KindOf(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return PlaneKind::Planar;
    case AV_PIX_FMT_NV12:
        return PlaneKind::Interleaved;
    default:
        return PlaneKind::Unsupported;
    }
}

// A linesize may be negative in libavcodec, for pictures stored bottom-up; the lower bound turns
// those away along with lines too short for the picture.
bool ChromaStrideFits(int stride, int bytesPerLine)
{
    return stride >= bytesPerLine && stride <= Nv12Layout::MaxStride;
}

// The layout of a decoded frame. libavcodec has already applied the
// cropping, so the frame's own size is the visible one.
Nv12Layout LayoutOf(const AVFrame* frame, PlaneKind kind)
{
    Nv12Layout layout = Nv12Layout::Bound(frame->width, frame->height, frame->linesize[0]);
    if (!layout.Valid)
        return layout;
    // For a width of 1280, a planar frame has 640 bytes per line in each chroma plane and an
    // interleaved one 1280 in its single plane. The planar half is rounded up, so an odd last
    // column keeps its chroma sample.
    const int chromaBytes = kind == PlaneKind::Planar ? (layout.Width + 1) / 2 : layout.Width;
    if (!ChromaStrideFits(frame->linesize[1], chromaBytes)
        || (kind == PlaneKind::Planar && !ChromaStrideFits(frame->linesize[2], chromaBytes)))
        return {};
    return layout;
}

// Whether lines x bytesPerLine from the plane's start lie inside one of the
// frame's buffers.
bool PlaneInsideBuffers(const AVFrame* frame, int plane, int lines, int bytesPerLine)
{
    const std::uint8_t* start = frame->data[plane];
    if (start == nullptr)
        return false;
    // The last line counts only its visible bytes, as the padding after it need not exist: 1080
    // lines of 1920 bytes at a stride of 1984 need 1079 x 1984 + 1920 = 2142656 bytes.
    const std::size_t extent = static_cast<std::size_t>(lines - 1) * frame->linesize[plane] + bytesPerLine;
    for (const AVBufferRef* buffer : frame->buf) {
        if (buffer == nullptr)
            continue;
        // Planes may share one buffer or have one each, so the buffer is found by address, and the
        // room is counted from the plane's start to that buffer's end.
        if (start >= buffer->data && start < buffer->data + buffer->size)
            return extent <= static_cast<std::size_t>(buffer->data + buffer->size - start);
    }
    return false;
}

// The rented array's own storage: it is written in place, not detached, so
// that the caller's copy of the array holds the picture.
std::uint8_t* StorageOf(QByteArray& array)
{
    // An array that wraps raw data has no block of its own; data() gives it one, so the wrapped
    // memory is not written to.
    if (!array.data_ptr().isMutable())
        return reinterpret_cast<std::uint8_t*>(array.data());
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(array.constData()));
}

// Types 1 to 5 are the coded slices, data partitions and IDR slices included. A unit of parameter
// sets alone gives false, which lets Decode accept the refusal of such a unit.
bool HoldsSlice(QByteArrayView accessUnit)
{
    for (int type = 1; type <= 5; ++type) {
        if (H264Bitstream::ContainsNal(accessUnit, type))
            return true;
    }
    return false;
}

// Releases the picture's buffers at the end of each pass in Drain, also when the conversion or the
// handler throws. The AVFrame itself stays allocated for the next picture.
struct FrameReference {
    AVFrame* frame;
    ~FrameReference() { av_frame_unref(frame); }
};

class H264Decoder final : public IH264Decoder {
public:
    H264Decoder()
    {
        // libavcodec's own decoder by name: never a wrapped external one.
        const AVCodec* codec = avcodec_find_decoder_by_name("h264");
        if (codec == nullptr)
            throw NotSupportedError(QStringLiteral("Aucun décodeur H.264 (Media Foundation absent : édition N de Windows sans Media Feature Pack ?)."));
        m_context = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (m_context == nullptr || m_packet == nullptr || m_frame == nullptr) {
            // The destructor does not run for an object whose constructor throws, so what was
            // allocated is freed here.
            Dispose();
            throw FfmpegError("avcodec_alloc_context3", AVERROR(ENOMEM));
        }
        // Output each picture as soon as its last slice is in: no reordering
        // delay and no frame threads. Damaged pictures still come out, marked.
        m_context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
        m_context->thread_count = 1;
        m_context->thread_type = 0;
        // Refuse oversized pictures inside libavcodec, when their parameter
        // set is applied, before it allocates picture buffers for them.
        m_context->max_pixels = VideoLimits::MaxPixels;
        if (const int result = avcodec_open2(m_context, codec, nullptr); result < 0) {
            Dispose();
            throw FfmpegError("avcodec_open2", result);
        }
    }

    ~H264Decoder() override { Dispose(); }

    // Only FfmpegError is turned into Failed. Other exception types, such as those for a null
    // callback, a disposed decoder or a rented buffer that is too small, reach the caller.
    int Decode(QByteArrayView accessUnit, qint64 sampleTime, bool wantImage,
               const RentFunction& rent, const ImageHandler& onImage) override
    {
        if (!rent)
            throw ArgumentError(QStringLiteral("rent"));
        if (!onImage)
            throw ArgumentError(QStringLiteral("onImage"));
        if (accessUnit.isEmpty())
            return Failed;
        if (m_context == nullptr)
            throw InvalidOperation(QStringLiteral("Le décodeur H.264 est libéré."));
        try {
            // A parameter set of more pixels than any picture may have is
            // refused before libavcodec sizes its tables and pictures after it
            // (a side beyond the limits alone costs little: its pictures fail
            // when converted).
            std::optional<Recording::SpsSize> announced;
            // The coded size is compared, not the cropped one, since pictures are allocated at the
            // coded size. The product is taken in 64 bits so that two large sides cannot overflow.
            if (H264Bitstream::TryReadSps(accessUnit, announced) && announced
                && static_cast<long long>(announced->CodedWidth) * announced->CodedHeight > VideoLimits::MaxPixels)
                throw FfmpegError("sequence parameter set beyond the picture limits", AVERROR(EINVAL));
            // av_new_packet takes an int and adds the padding to it, so the size is checked before
            // the cast.
            if (accessUnit.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
                throw FfmpegError("av_new_packet", AVERROR(EINVAL));
            // The unit is copied because libavcodec may read past the end of its input; the packet
            // has the padding this requires, which the caller's view does not promise.
            if (const int result = av_new_packet(m_packet, static_cast<int>(accessUnit.size())); result < 0)
                throw FfmpegError("av_new_packet", result);
            std::memcpy(m_packet->data, accessUnit.data(), accessUnit.size());
            m_packet->pts = sampleTime;
            const int sent = avcodec_send_packet(m_context, m_packet);
            // libavcodec holds its own reference to what it needs, so the packet is released
            // before the result is looked at, whatever it is.
            av_packet_unref(m_packet);
            // libavcodec refuses a unit that holds no slice even when it has
            // taken the parameter sets from it; nothing is lost then, and no
            // picture is ready yet.
            if (sent < 0 && !(sent == AVERROR_INVALIDDATA && !HoldsSlice(accessUnit)))
                throw FfmpegError("avcodec_send_packet", sent);
            return Drain(wantImage, rent, onImage);
        } catch (const FfmpegError&) {
            av_packet_unref(m_packet);
            // The flush drops the reference pictures as well, so pictures predicted from them
            // cannot be decoded properly until a key frame arrives.
            avcodec_flush_buffers(m_context);
            return Failed;
        }
    }

    // The free functions set the pointers to null, so a second call does nothing, and a null
    // m_context is how Decode recognises a disposed decoder.
    void Dispose() override
    {
        avcodec_free_context(&m_context);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        m_layout = {};
    }

private:
    // Takes frames until libavcodec asks for more input, so that the next packet finds room. One
    // marked picture makes the whole result Corrupted, but it is still delivered like the others.
    int Drain(bool wantImage, const RentFunction& rent, const ImageHandler& onImage)
    {
        bool corrupted = false;
        for (;;) {
            const int received = avcodec_receive_frame(m_context, m_frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return corrupted ? Corrupted : Clean;
            if (received < 0)
                throw FfmpegError("avcodec_receive_frame", received);
            FrameReference reference { m_frame };
            if ((m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0)
                corrupted = true;
            const PlaneKind kind = KindOf(m_frame->format);
            if (kind == PlaneKind::Unsupported)
                throw NotSupportedError(QStringLiteral("Le décodeur H.264 ne propose pas de sortie NV12."));
            // An invalid layout is not an error yet: Convert raises it, hence only when the image
            // is wanted.
            m_layout = LayoutOf(m_frame, kind);
            if (!wantImage)
                continue;
            const auto started = std::chrono::steady_clock::now();
            // The measured time includes the call to rent, but not the handler.
            DecodedImage image = Convert(kind, rent);
            image.ConvertMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            onImage(image);
        }
    }

    // The layout, the buffer size and the planes are all checked before the first byte is written,
    // so a refused picture leaves the rented buffer untouched.
    DecodedImage Convert(PlaneKind kind, const RentFunction& rent)
    {
        if (!m_layout.Valid)
            throw InvalidOperation(OutOfLimits);
        // Widened before multiplying; 1920 x 1080 needs 8294400 bytes.
        const qsizetype bytes = static_cast<qsizetype>(m_layout.Width) * m_layout.Height * 4;
        QByteArray buffer = rent(bytes);
        if (buffer.size() < bytes)
            throw InvalidOperation(QStringLiteral("Le tampon fourni pour l'image décodée est trop petit."));
        // A chroma row serves two luma rows, rounded up: 1080 rows need 540, 1081 need 541.
        const int chromaRows = (m_layout.Rows + 1) / 2;
        const int chromaBytes = kind == PlaneKind::Planar ? (m_layout.Width + 1) / 2 : m_layout.Width;
        if (!PlaneInsideBuffers(m_frame, 0, m_layout.Rows, m_layout.Width)
            || !PlaneInsideBuffers(m_frame, 1, chromaRows, chromaBytes)
            || (kind == PlaneKind::Planar && !PlaneInsideBuffers(m_frame, 2, chromaRows, chromaBytes)))
            throw InvalidOperation(ShorterThanLayout);

        std::uint8_t* destination = StorageOf(buffer);
        if (kind == PlaneKind::Planar) {
            ColorConversion::I420ToBgra(m_frame->data[0], m_frame->linesize[0],
                                        m_frame->data[1], m_frame->linesize[1],
                                        m_frame->data[2], m_frame->linesize[2],
                                        m_layout.Width, m_layout.Height, destination);
        } else {
            ColorConversion::Nv12ToBgra(m_frame->data[0], m_frame->linesize[0],
                                        m_frame->data[1], m_frame->linesize[1],
                                        m_layout.Width, m_layout.Height, destination);
        }
        return DecodedImage { m_layout.Width, m_layout.Height, buffer, 0 };
    }

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    // Set by Drain for the current frame and read by Convert in the same pass.
    Nv12Layout m_layout;
};

} // namespace

// Throws when the decoder cannot be set up, so the result is never null.
std::unique_ptr<IH264Decoder> H264Decoders::Create()
{
    return std::make_unique<H264Decoder>();
}

} // namespace Ostrel::Media
