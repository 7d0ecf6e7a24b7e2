// libavcodec's H.264 decoder alone, one thread and low delay: the baseline
// the decode benchmarks measure the console's path against.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace OstrelBench {

struct BareH264 {
    BareH264()
    {
        const AVCodec* codec = avcodec_find_decoder_by_name("h264");
        Context = avcodec_alloc_context3(codec);
        Context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
        Context->thread_count = 1;
        Open = avcodec_open2(Context, codec, nullptr) >= 0;
        Packet = av_packet_alloc();
        Frame = av_frame_alloc();
    }
    ~BareH264()
    {
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Context);
    }
    BareH264(const BareH264&) = delete;
    BareH264& operator=(const BareH264&) = delete;

    AVCodecContext* Context = nullptr;
    AVPacket* Packet = nullptr;
    AVFrame* Frame = nullptr;
    bool Open = false;
};

} // namespace OstrelBench
