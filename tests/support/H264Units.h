#pragma once

#include <QByteArray>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <optional>
#include <utility>
#include <vector>

namespace OstrelTest {

// Decodes access units with FFmpeg's H.264 decoder: the size of the last picture.
inline std::optional<std::pair<int, int>> DecodedSize(const std::vector<QByteArray>& units)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::optional<std::pair<int, int>> size;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        for (const QByteArray& unit : units) {
            QByteArray padded = unit;
            padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
            packet->data = reinterpret_cast<uint8_t*>(padded.data());
            packet->size = static_cast<int>(unit.size());
            if (avcodec_send_packet(context, packet) < 0)
                continue;
            while (avcodec_receive_frame(context, frame) == 0)
                size = std::make_pair(frame->width, frame->height);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&context);
    return size;
}

// Whether an access unit holds an IDR slice (NAL type 5) behind a long start code.
inline bool HasIdr(const QByteArray& unit)
{
    const QByteArray start("\0\0\0\1", 4);
    for (qsizetype at = unit.indexOf(start); at >= 0 && at + 4 < unit.size(); at = unit.indexOf(start, at + 4))
        if ((unit[at + 4] & 0x1f) == 5)
            return true;
    return false;
}

} // namespace OstrelTest
