#include "H264Fixtures.h"

#include "media/ColorConversion.h"
#include "media/H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace Ostrel::Media;
using namespace OstrelTest::Media;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Frames = 60;

const EncodedStream& Stream()
{
    static const EncodedStream stream = [] {
        auto options = Options(Width, Height, Frames);
        options.X264Params = QStringLiteral("keyint=30");
        return MustEncode(options);
    }();
    return stream;
}

// libavcodec alone, set up as our decoder is: one thread, no delay.
void BareDecode(benchmark::State& state)
{
    const auto& stream = Stream();
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0)
        throw std::runtime_error("no decoder");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t pictures = 0;
    for (auto _ : state) {
        for (const QByteArray& unit : stream.AccessUnits) {
            av_new_packet(packet, int(unit.size()));
            std::memcpy(packet->data, unit.constData(), unit.size());
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, frame) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
                ++pictures;
                av_frame_unref(frame);
            }
        }
    }
    state.SetItemsProcessed(pictures);
    state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

// Our decoder with the BGRA conversion, one reused buffer as the viewer has.
void DecodeToBgra(benchmark::State& state)
{
    const auto& stream = Stream();
    auto decoder = H264Decoders::Create();
    QByteArray buffer(qsizetype(Width) * Height * 4, '\0');
    std::int64_t pictures = 0;
    double convertMilliseconds = 0;
    const auto rent = [&](qsizetype) { return buffer; };
    const auto onImage = [&](const DecodedImage& image) {
        ++pictures;
        convertMilliseconds += image.ConvertMilliseconds;
        benchmark::DoNotOptimize(image.Bgra.constData());
    };
    for (auto _ : state) {
        for (const QByteArray& unit : stream.AccessUnits)
            decoder->Decode(unit, 0, true, rent, onImage);
    }
    state.SetItemsProcessed(pictures);
    state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    state.counters["convert_ms"] = pictures > 0 ? convertMilliseconds / double(pictures) : 0;
}

// The conversion of one 1920x1080 picture on its own.
void ConvertOnly(benchmark::State& state)
{
    const YuvPicture picture = MakePicture(Width, Height, 0);
    QByteArray out(qsizetype(Width) * Height * 4, '\0');
    for (auto _ : state) {
        ColorConversion::I420ToBgra(reinterpret_cast<const std::uint8_t*>(picture.Y.constData()), Width,
                                    reinterpret_cast<const std::uint8_t*>(picture.U.constData()), picture.ChromaWidth(),
                                    reinterpret_cast<const std::uint8_t*>(picture.V.constData()), picture.ChromaWidth(),
                                    Width, Height, reinterpret_cast<std::uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeToBgra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConvertOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
