/*
 * Produces the H.264 test data in two ways. Encode draws synthetic pictures, passes them through
 * libx264 and returns the packets together with their sources, one packet per picture at the same
 * index. For header tests, BitWriter assembles the fields bit by bit, MakeNal adds the header and
 * the emulation prevention bytes, and AnnexB puts start codes in front. SplitNals goes the other
 * way and takes an access unit apart. The content depends on the arguments alone, so a test can
 * rebuild or compare it exactly.
 */
#include "H264Fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <stdexcept>

namespace OstrelTest::Media {

YuvPicture MakePicture(int width, int height, int index)
{
    YuvPicture p;
    p.Width = width;
    p.Height = height;
    p.Y.resize(qsizetype(width) * height);
    p.U.resize(qsizetype(p.ChromaWidth()) * p.ChromaHeight());
    p.V.resize(p.U.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Luma stays within 32 to 191, which the square at 230 exceeds. The index shifts the
            // pattern by 7, so neighbouring pictures differ everywhere and a picture delivered out
            // of turn is noticed.
            int value = 32 + ((x * 3 + y * 2 + index * 7) % 160);
            // a bright square that moves across the picture
            const int sx = (index * 4) % std::max(1, width - 8);
            // The square moves 4 pixels per picture and wraps at width - 8: at width 64 it is back
            // at 0 for index 14. The lower bound of 1 avoids a division by zero when the width is
            // 8.
            if (x >= sx && x < sx + 8 && y >= 8 && y < 16)
                value = 230;
            p.Y[qsizetype(y) * width + x] = char(value);
        }
    }
    for (int y = 0; y < p.ChromaHeight(); ++y) {
        for (int x = 0; x < p.ChromaWidth(); ++x) {
            // U does not depend on the row while V does, so swapped chroma planes do not compare
            // equal.
            p.U[qsizetype(y) * p.ChromaWidth() + x] = char(64 + ((x * 5 + index * 3) % 128));
            p.V[qsizetype(y) * p.ChromaWidth() + x] = char(64 + ((y * 5 + x + index) % 128));
        }
    }
    return p;
}

// Returns nullopt when libx264 is absent and throws for any other failure, so a caller can tell a
// missing encoder from bad settings.
std::optional<EncodedStream> Encode(const EncoderOptions& options)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr)
        return std::nullopt;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Captures the pointers by reference because the libav functions set them to null as they
    // free. Each error exit below calls it before throwing.
    auto release = [&] {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    };
    context->width = options.Width;
    context->height = options.Height;
    const AVPixelFormat format = options.Chroma444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    context->pix_fmt = format;
    context->time_base = AVRational { 1, 30 };
    context->framerate = AVRational { 30, 1 };
    // Longer than the streams made here, so IDR pictures appear at the start and where ForcedIdr
    // asks for them. No B pictures and a single thread keep packets in picture order.
    context->gop_size = 1000;
    context->max_b_frames = 0;
    context->thread_count = 1;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context->priv_data, "forced-idr", "1", 0);
    // A quantizer of 0 makes 8-bit x264 lossless, which the exact pixel comparisons depend on.
    if (options.Lossless)
        av_opt_set(context->priv_data, "qp", "0", 0);
    // Starting with one entry lets the caller's settings follow after a colon: "slices=4" becomes
    // "log=-1:slices=4".
    QString params = QStringLiteral("log=-1");
    if (!options.X264Params.isEmpty())
        params += QLatin1Char(':') + options.X264Params;
    av_opt_set(context->priv_data, "x264-params", params.toUtf8().constData(), 0);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        release();
        throw std::runtime_error("libx264 refused the settings");
    }

    EncodedStream stream;
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            // Copies the bytes, since the packet's own buffer is released on the next line.
            stream.AccessUnits.append(QByteArray(reinterpret_cast<const char*>(packet->data), packet->size));
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < options.Frames; ++i) {
        YuvPicture picture = MakePicture(options.Width, options.Height, i);
        // The av_frame_unref at the end of each round clears these fields along with the buffer,
        // so they are set again before a new buffer is requested.
        frame->format = format;
        frame->width = options.Width;
        frame->height = options.Height;
        if (av_frame_get_buffer(frame, 0) < 0 || av_frame_make_writable(frame) < 0) {
            release();
            throw std::runtime_error("no frame buffer");
        }
        // Copied row by row because linesize may include padding beyond the width.
        for (int y = 0; y < options.Height; ++y)
            memcpy(frame->data[0] + y * frame->linesize[0], picture.Y.constData() + y * options.Width, options.Width);
        // At 4:4:4 the chroma planes have full size, which the half-size U and V of the picture
        // cannot fill. They get the neutral value 128, so the returned Pictures match such a
        // stream in luma only.
        if (options.Chroma444) {
            for (int y = 0; y < options.Height; ++y) {
                memset(frame->data[1] + y * frame->linesize[1], 128, options.Width);
                memset(frame->data[2] + y * frame->linesize[2], 128, options.Width);
            }
        }
        for (int y = 0; !options.Chroma444 && y < picture.ChromaHeight(); ++y) {
            memcpy(frame->data[1] + y * frame->linesize[1], picture.U.constData() + y * picture.ChromaWidth(), picture.ChromaWidth());
            memcpy(frame->data[2] + y * frame->linesize[2], picture.V.constData() + y * picture.ChromaWidth(), picture.ChromaWidth());
        }
        frame->pts = i;
        frame->pict_type = options.ForcedIdr.contains(i) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(context, frame) < 0) {
            release();
            throw std::runtime_error("libx264 refused a picture");
        }
        av_frame_unref(frame);
        drain();
        stream.Pictures.append(std::move(picture));
    }
    // A null frame tells the encoder that the input has ended, and the drain after it collects
    // whatever was held back.
    avcodec_send_frame(context, nullptr);
    drain();
    release();
    // Tests use one index for both lists, so unequal counts would compare packets with the wrong
    // pictures.
    if (stream.AccessUnits.size() != stream.Pictures.size())
        throw std::runtime_error("the encoder did not give one packet per picture");
    return stream;
}

EncoderOptions Options(int width, int height, int frames, bool lossless)
{
    EncoderOptions options;
    options.Width = width;
    options.Height = height;
    options.Frames = frames;
    options.Lossless = lossless;
    return options;
}

EncodedStream MustEncode(const EncoderOptions& options)
{
    auto stream = Encode(options);
    if (!stream)
        throw std::runtime_error("libx264 is not available through libavcodec");
    return *stream;
}

// Returns the units without start codes. Bytes before the first start code are dropped, and data
// without any start code gives an empty list.
QList<QByteArray> SplitNals(QByteArrayView data)
{
    QList<qsizetype> starts;
    QList<qsizetype> codeStarts;
    for (qsizetype i = 0; i + 2 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // A zero before the three-byte pattern belongs to a four-byte start code, not to the
            // previous unit. In 0 0 0 1 67 42 0 0 0 1 68 (hex) the second code begins at index 6,
            // so the first unit is 67 42.
            codeStarts.append(i > 0 && data[i - 1] == 0 ? i - 1 : i);
            starts.append(i + 3);
            i += 2;
        }
    }
    QList<QByteArray> nals;
    for (qsizetype n = 0; n < starts.size(); ++n) {
        const qsizetype end = n + 1 < starts.size() ? codeStarts[n + 1] : data.size();
        nals.append(data.sliced(starts[n], end - starts[n]).toByteArray());
    }
    return nals;
}

QByteArray JoinNals(const QList<QByteArray>& nals)
{
    return AnnexB(nals);
}

int NalType(const QByteArray& nal)
{
    // The -1 for an empty unit lies outside the range 0 to 31, so it matches no real type.
    return nal.isEmpty() ? -1 : (static_cast<unsigned char>(nal[0]) & 0x1F);
}

// Writes the low count bits, highest first. A fresh byte starts as zero, so zeros only advance the
// position: Bits(5, 3) on an empty writer gives 0xA0.
BitWriter& BitWriter::Bits(std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (m_bitCount % 8 == 0)
            m_bytes.append('\0');
        if ((value >> i) & 1)
            m_bytes[m_bytes.size() - 1] = char(static_cast<unsigned char>(m_bytes.back()) | (0x80 >> (m_bitCount % 8)));
        ++m_bitCount;
    }
    return *this;
}

BitWriter& BitWriter::Ue(std::uint32_t value)
{
    // Exp-Golomb code: value + 1 in binary, preceded by one zero for each bit after its first. 5
    // becomes 6, binary 110, and is written as 00110. The 64-bit type keeps the largest 32-bit
    // value from wrapping to 0.
    const std::uint64_t coded = std::uint64_t(value) + 1;
    int bits = 0;
    while ((coded >> bits) > 1)
        ++bits;
    Bits(0, bits);
    return Bits(coded, bits + 1);
}

BitWriter& BitWriter::Se(int value)
{
    // Signed values alternate around zero: 1, -1, 2, -2 map to 1, 2, 3, 4. The -8 of a scaling
    // list is thus written as 16.
    return Ue(value > 0 ? std::uint32_t(2 * value - 1) : std::uint32_t(-2 * value));
}

BitWriter& BitWriter::Trailing()
{
    // The stop bit is written even when the data ends on a byte boundary, in which case a whole
    // byte 0x80 is added.
    Bits(1, 1);
    while (m_bitCount % 8 != 0)
        Bits(0, 1);
    return *this;
}

QByteArray BitWriter::Bytes() const
{
    return m_bytes;
}

QByteArray MakeNal(int refIdc, int type, const QByteArray& rbsp)
{
    QByteArray nal(1, char((refIdc << 5) | type));
    int zeros = 0;
    for (const char c : rbsp) {
        const auto byte = static_cast<unsigned char>(c);
        // Two zeros followed by a byte of 3 or less could be taken for a start code, so a 3 goes
        // between: 0 0 1 becomes 0 0 3 1. The comparison is unsigned because a signed char of 0x80
        // or more would count as small.
        if (zeros >= 2 && byte <= 3) {
            nal.append('\x03');
            zeros = 0;
        }
        nal.append(c);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return nal;
}

QByteArray SpsRbsp(const SpsFields& f)
{
    BitWriter w;
    w.Bits(f.Profile, 8).Bits(0, 8).Bits(f.Level, 8).Ue(f.SpsId);
    // These profiles carry chroma format, bit depth and scaling fields ahead of the frame number
    // size. A reader that missed one of them would take every later field from the wrong bit.
    switch (f.Profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122:
    case 128: case 134: case 135: case 138: case 139: case 244:
        w.Ue(f.ChromaFormat);
        if (f.ChromaFormat == 3)
            w.Bits(f.SeparateColourPlane ? 1 : 0, 1);
        w.Ue(0).Ue(0).Bits(0, 1);
        if (!f.WriteScalingMatrixFlag)
            break;
        w.Bits(f.ScalingLists.isEmpty() ? 0 : 1, 1);
        if (!f.ScalingLists.isEmpty()) {
            for (int i = 0; i < f.ScalingListCount; ++i) {
                // A flag is written for each of the ScalingListCount lists, and an absent or empty
                // list gets 0 with no deltas after it.
                const bool present = i < f.ScalingLists.size() && !f.ScalingLists[i].isEmpty();
                w.Bits(present ? 1 : 0, 1);
                if (present)
                    for (const int delta : f.ScalingLists[i])
                        w.Se(delta);
            }
        }
        break;
    default:
        break;
    }
    w.Ue(f.Log2MaxFrameNumMinus4).Ue(f.PocType);
    if (f.PocType == 0) {
        w.Ue(f.PocLsbMinus4);
    } else if (f.PocType == 1) {
        w.Bits(0, 1).Se(0).Se(-1).Ue(f.PocCycle.size());
        for (const int offset : f.PocCycle)
            w.Se(offset);
    }
    // One reference frame and no permitted gaps in the frame numbers, then the size. With
    // FrameMbsOnly false a height unit covers two macroblock rows, so the same number means twice
    // the height.
    w.Ue(1).Bits(0, 1).Ue(f.WidthMbsMinus1).Ue(f.HeightMapUnitsMinus1).Bits(f.FrameMbsOnly ? 1 : 0, 1);
    if (!f.FrameMbsOnly)
        w.Bits(0, 1);
    w.Bits(1, 1);
    const bool crop = f.CropLeft || f.CropRight || f.CropTop || f.CropBottom;
    w.Bits(crop ? 1 : 0, 1);
    if (crop)
        w.Ue(f.CropLeft).Ue(f.CropRight).Ue(f.CropTop).Ue(f.CropBottom);
    w.Bits(0, 1); // vui_parameters_present_flag
    return w.Trailing().Bytes();
}

QByteArray MakeSps(const SpsFields& fields)
{
    return MakeNal(3, 7, SpsRbsp(fields));
}

QByteArray MakeSlice(int type, int refIdc, std::uint32_t firstMb, std::uint32_t frameNum, int frameNumBits,
                     std::uint32_t ppsId)
{
    BitWriter w;
    w.Ue(firstMb).Ue(type == 5 ? 7 : 5).Ue(ppsId).Bits(frameNum, frameNumBits);
    // some macroblock-like payload after the header
    w.Bits(0xA5, 8).Bits(0x5A, 8);
    return MakeNal(refIdc, type, w.Trailing().Bytes());
}

QByteArray AnnexB(const QList<QByteArray>& nals)
{
    QByteArray out;
    // The length 4 is given because the literal begins with zeros, at which a length taken from
    // the string would stop. An empty unit leaves a bare start code.
    for (const QByteArray& nal : nals)
        out += QByteArray::fromRawData("\0\0\0\1", 4) + nal;
    return out;
}

} // namespace OstrelTest::Media
