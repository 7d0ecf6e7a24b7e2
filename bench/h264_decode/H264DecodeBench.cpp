#include "H264Fixtures.h"

#include "media/ColorConversion.h"
#include "media/H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <libyuv/convert_argb.h>

#include <algorithm>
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

const YuvPicture& Picture()
{
    static const YuvPicture picture = MakePicture(Width, Height, 0);
    return picture;
}

// Lines first..first+lines of the 1920-wide test picture.
void ConvertLines(const YuvPicture& picture, int first, int lines, std::uint8_t* out)
{
    const int chroma = picture.ChromaWidth();
    ColorConversion::I420ToBgra(reinterpret_cast<const std::uint8_t*>(picture.Y.constData()) + qsizetype(first) * Width, Width,
                                reinterpret_cast<const std::uint8_t*>(picture.U.constData()) + qsizetype(first / 2) * chroma, chroma,
                                reinterpret_cast<const std::uint8_t*>(picture.V.constData()) + qsizetype(first / 2) * chroma, chroma,
                                Width, lines, out + qsizetype(first) * Width * 4);
}

void Rate(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The conversion of the top range(0) lines of a 1920-wide picture on its own,
// split into blocks over the thread pool as the decoder does it.
void ConvertOnly(benchmark::State& state)
{
    const int height = int(state.range(0));
    QByteArray out(qsizetype(Width) * height * 4, '\0');
    for (auto _ : state) {
        ConvertLines(Picture(), 0, height, reinterpret_cast<std::uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out.constData());
    }
    Rate(state);
}

// The same on the calling thread alone (32-line bands, one block each), on
// code path range(0): 0 plain, 1 SSE2, 2 AVX2.
void ConvertOneThread(benchmark::State& state)
{
    const auto path = ColorConversion::Path(state.range(0));
    const int height = int(state.range(1));
    const ColorConversion::Path before = ColorConversion::CurrentPath();
    if (!ColorConversion::UsePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    QByteArray out(qsizetype(Width) * height * 4, '\0');
    for (auto _ : state) {
        for (int first = 0; first < height; first += 32)
            ConvertLines(Picture(), first, std::min(32, height - first), reinterpret_cast<std::uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out.constData());
    }
    ColorConversion::UsePath(before);
    Rate(state);
}

// The reference: libyuv's I420 to ARGB (which is B, G, R, A in memory) on one
// thread. Its arithmetic differs slightly; only its speed counts here.
void LibyuvI420ToArgb(benchmark::State& state)
{
    const YuvPicture& picture = Picture();
    const int height = int(state.range(0));
    QByteArray out(qsizetype(Width) * height * 4, '\0');
    for (auto _ : state) {
        libyuv::I420ToARGB(reinterpret_cast<const std::uint8_t*>(picture.Y.constData()), Width,
                           reinterpret_cast<const std::uint8_t*>(picture.U.constData()), picture.ChromaWidth(),
                           reinterpret_cast<const std::uint8_t*>(picture.V.constData()), picture.ChromaWidth(),
                           reinterpret_cast<std::uint8_t*>(out.data()), Width * 4, Width, height);
        benchmark::DoNotOptimize(out.constData());
    }
    Rate(state);
}

} // namespace

BENCHMARK(BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeToBgra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConvertOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(Height)->Arg(720)->Arg(480)->Arg(256)->Arg(128)->Arg(64);
BENCHMARK(ConvertOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Args({ 2, Height })->Args({ 1, Height })->Args({ 0, Height })
    ->Args({ 2, 720 })->Args({ 2, 480 })->Args({ 2, 256 })->Args({ 2, 128 })->Args({ 2, 64 });
BENCHMARK(LibyuvI420ToArgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(Height)->Arg(64);

BENCHMARK_MAIN();
