#include "../common/BareH264.h"
#include "H264Fixtures.h"

#include "media/ColorConversion.h"
#include "media/H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <libyuv/convert_argb.h>

#include <QThreadPool>

#include <algorithm>
#include <latch>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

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
class BareDecoder {
public:
    BareDecoder()
    {
        if (!m_bare.Open)
            throw std::runtime_error("no decoder");
    }

    // The whole stream; the number of pictures. afterEach sees every picture
    // before the next unit goes in.
    template <typename AfterEach>
    std::int64_t DecodeAll(const EncodedStream& stream, AfterEach afterEach)
    {
        std::int64_t pictures = 0;
        for (const QByteArray& unit : stream.AccessUnits) {
            av_new_packet(m_bare.Packet, int(unit.size()));
            std::memcpy(m_bare.Packet->data, unit.constData(), unit.size());
            avcodec_send_packet(m_bare.Context, m_bare.Packet);
            av_packet_unref(m_bare.Packet);
            while (avcodec_receive_frame(m_bare.Context, m_bare.Frame) == 0) {
                benchmark::DoNotOptimize(m_bare.Frame->data[0]);
                afterEach(*m_bare.Frame);
                ++pictures;
                av_frame_unref(m_bare.Frame);
            }
        }
        return pictures;
    }

    std::int64_t DecodeAll(const EncodedStream& stream)
    {
        return DecodeAll(stream, [](const AVFrame&) {});
    }

private:
    OstrelBench::BareH264 m_bare;
};

// Our decoder with the BGRA conversion, one reused buffer as the viewer has.
class BgraDecoder {
public:
    BgraDecoder()
        : m_decoder(H264Decoders::Create())
        , m_buffer(qsizetype(Width) * Height * 4, '\0')
    {
    }

    std::int64_t DecodeAll(const EncodedStream& stream)
    {
        std::int64_t pictures = 0;
        const auto rent = [&](qsizetype) { return m_buffer; };
        const auto onImage = [&](const DecodedImage& image) {
            ++pictures;
            ConvertMilliseconds += image.ConvertMilliseconds;
            benchmark::DoNotOptimize(image.Bgra.constData());
        };
        for (const QByteArray& unit : stream.AccessUnits)
            m_decoder->Decode(unit, 0, true, rent, onImage);
        return pictures;
    }

    double ConvertMilliseconds = 0;

private:
    std::unique_ptr<IH264Decoder> m_decoder;
    QByteArray m_buffer;
};

// Pictures per second of one decoder over the whole stream, again and again.
template <typename Decoder>
std::int64_t DecodeRepeatedly(benchmark::State& state, Decoder& decoder)
{
    std::int64_t pictures = 0;
    const EncodedStream& stream = Stream();
    for (auto _ : state)
        pictures += decoder.DecodeAll(stream);
    state.SetItemsProcessed(pictures);
    state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    return pictures;
}

void BareDecode(benchmark::State& state)
{
    BareDecoder decoder;
    DecodeRepeatedly(state, decoder);
}

void DecodeToBgra(benchmark::State& state)
{
    BgraDecoder decoder;
    const std::int64_t pictures = DecodeRepeatedly(state, decoder);
    state.counters["convert_ms"] = pictures > 0 ? decoder.ConvertMilliseconds / double(pictures) : 0;
}

// Times of runs over the whole stream, taken stream after stream in turns so
// that each sees the same load of a busy machine, the run that goes first
// moving round, after one untimed pass each (the stream is made, the decoders
// are warm); per picture in milliseconds, in the order of the runs.
using StreamRun = std::function<std::int64_t(const EncodedStream&)>;

std::vector<double> InTurns(benchmark::State& state, const std::vector<StreamRun>& runs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> times(runs.size());
    std::int64_t pictures = 0;
    std::size_t first = 0;
    const EncodedStream& stream = Stream();
    for (const StreamRun& run : runs)
        run(stream);
    for (auto _ : state) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const std::size_t i = (first + k) % runs.size();
            const auto start = Clock::now();
            const std::int64_t decoded = runs[i](stream);
            times[i] += Clock::now() - start;
            if (k == 0)
                pictures += decoded;
        }
        first = (first + 1) % runs.size();
    }
    std::vector<double> perPicture;
    for (const Clock::duration total : times)
        perPicture.push_back(pictures > 0 ? std::chrono::duration<double, std::milli>(total).count() / double(pictures) : 0);
    return perPicture;
}

double Over(double ms, double baseMs)
{
    return baseMs > 0 ? ms / baseMs : 0;
}

// The picture's bytes in eight parts, seven of them on pool threads.
void FillOnPool(std::uint8_t* bgra, std::size_t total)
{
    constexpr int Parts = 8;
    std::latch left(Parts);
    const auto part = [&](int i) {
        std::memset(bgra + total * i / Parts, 0xff, total * (i + 1) / Parts - total * i / Parts);
        left.count_down();
    };
    for (int i = 1; i < Parts; ++i)
        QThreadPool::globalInstance()->start([&part, i] { part(i); });
    part(0);
    left.wait();
}

// Decode + BGRA against the bare decode and against the bare decode followed
// by a memset of each BGRA picture, on the calling thread and split over the
// pool (the floors of WriteFloorOverBare), all in turns: "ratio" is decode +
// BGRA over the bare decode, "over_fill" and "over_fill_pool" over the floors.
void InTurnsWithBare(benchmark::State& state)
{
    BareDecoder bare;
    BareDecoder filled;
    BareDecoder poolFilled;
    BgraDecoder ours;
    QByteArray out(qsizetype(Width) * Height * 4, '\0');
    auto* bgra = reinterpret_cast<std::uint8_t*>(out.data());
    const auto size = [](const AVFrame& frame) { return std::size_t(frame.width) * frame.height * 4; };
    std::int64_t pictures = 0;
    bool warm = false;
    const std::vector<double> ms = InTurns(state, {
        [&](const EncodedStream& stream) { return bare.DecodeAll(stream); },
        [&](const EncodedStream& stream) {
            const std::int64_t decoded = ours.DecodeAll(stream);
            if (warm)
                pictures += decoded;
            else
                ours.ConvertMilliseconds = 0;
            warm = true;
            return decoded;
        },
        [&](const EncodedStream& stream) {
            return filled.DecodeAll(stream, [&](const AVFrame& frame) {
                std::memset(bgra, 0xff, size(frame));
                benchmark::DoNotOptimize(bgra);
            });
        },
        [&](const EncodedStream& stream) {
            return poolFilled.DecodeAll(stream, [&](const AVFrame& frame) {
                FillOnPool(bgra, size(frame));
                benchmark::DoNotOptimize(bgra);
            });
        },
    });
    const double bareMs = ms[0], bgraMs = ms[1], fillMs = ms[2], fillPoolMs = ms[3];
    state.counters["bare_ms"] = bareMs;
    state.counters["bgra_ms"] = bgraMs;
    state.counters["fill_ms"] = fillMs;
    state.counters["fill_pool_ms"] = fillPoolMs;
    state.counters["convert_ms"] = pictures > 0 ? ours.ConvertMilliseconds / double(pictures) : 0;
    state.counters["ratio"] = Over(bgraMs, bareMs);
    state.counters["over_fill"] = Over(bgraMs, fillMs);
    state.counters["over_fill_pool"] = Over(bgraMs, fillPoolMs);
}

void DecodeToBgraOverBare(benchmark::State& state)
{
    InTurnsWithBare(state);
}

// The same with the conversion on code path range(0) (see ConvertOneThread).
void DecodeToBgraOverBareOnPath(benchmark::State& state)
{
    const ColorConversion::Path before = ColorConversion::CurrentPath();
    if (!ColorConversion::UsePath(ColorConversion::Path(state.range(0)))) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    InTurnsWithBare(state);
    ColorConversion::UsePath(before);
}
// The same with at most range(0) pool threads helping the calling thread.
void DecodeToBgraOverBareWithHelpers(benchmark::State& state)
{
    const int before = ColorConversion::Helpers();
    ColorConversion::UseHelpers(int(state.range(0)));
    InTurnsWithBare(state);
    ColorConversion::UseHelpers(before);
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
// code path range(0): 0 plain, 1 SSE2, 2 AVX2, 3 AVX-512.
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

// Ours on the best path this processor has and libyuv's, whole pictures in
// turns on the calling thread: "ratio" is ours over libyuv's.
void ConvertOneThreadOverLibyuv(benchmark::State& state)
{
    const YuvPicture& picture = Picture();
    const int height = int(state.range(0));
    const ColorConversion::Path before = ColorConversion::CurrentPath();
    QByteArray ours(qsizetype(Width) * height * 4, '\0');
    QByteArray theirs(ours.size(), '\0');
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime {}, theirTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int first = 0; first < height; first += 32)
            ConvertLines(picture, first, std::min(32, height - first), reinterpret_cast<std::uint8_t*>(ours.data()));
        benchmark::DoNotOptimize(ours.constData());
        const auto middle = Clock::now();
        libyuv::I420ToARGB(reinterpret_cast<const std::uint8_t*>(picture.Y.constData()), Width,
                           reinterpret_cast<const std::uint8_t*>(picture.U.constData()), picture.ChromaWidth(),
                           reinterpret_cast<const std::uint8_t*>(picture.V.constData()), picture.ChromaWidth(),
                           reinterpret_cast<std::uint8_t*>(theirs.data()), Width * 4, Width, height);
        benchmark::DoNotOptimize(theirs.constData());
        const auto end = Clock::now();
        oursTime += middle - start;
        theirTime += end - middle;
    }
    ColorConversion::UsePath(before);
    const auto perPicture = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
    };
    state.counters["ours_ms"] = perPicture(oursTime);
    state.counters["libyuv_ms"] = perPicture(theirTime);
    state.counters["ratio"] = theirTime.count() > 0 ? double(oursTime.count()) / double(theirTime.count()) : 0;
}

// Split over the thread pool as the decoder does it, and on the calling thread
// alone in 32-line bands, in turns: "ratio" below 1 is where splitting pays.
void ConvertPoolOverOneThread(benchmark::State& state)
{
    const YuvPicture& picture = Picture();
    const int height = int(state.range(0));
    QByteArray pooled(qsizetype(Width) * height * 4, '\0');
    QByteArray alone(pooled.size(), '\0');
    using Clock = std::chrono::steady_clock;
    Clock::duration pooledTime {}, aloneTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        ConvertLines(picture, 0, height, reinterpret_cast<std::uint8_t*>(pooled.data()));
        benchmark::DoNotOptimize(pooled.constData());
        const auto middle = Clock::now();
        for (int first = 0; first < height; first += 32)
            ConvertLines(picture, first, std::min(32, height - first), reinterpret_cast<std::uint8_t*>(alone.data()));
        benchmark::DoNotOptimize(alone.constData());
        const auto end = Clock::now();
        pooledTime += middle - start;
        aloneTime += end - middle;
    }
    const auto perPicture = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
    };
    state.counters["pool_ms"] = perPicture(pooledTime);
    state.counters["one_ms"] = perPicture(aloneTime);
    state.counters["ratio"] = aloneTime.count() > 0 ? double(pooledTime.count()) / double(aloneTime.count()) : 0;
}

// What the bare decode costs when each picture is followed by writing an
// 8 MB BGRA picture without our conversion: the least that decode + BGRA can
// cost on this machine. "ratio" is over the bare decode, in turns as above.
// OursPool and OursOneThread are our conversion from the same frame, as the
// decoder calls it and in 32-line bands on the calling thread alone.
// FillAndPoolReads is the one-thread fill while seven pool threads read the
// decoded picture: what other cores reading it cost the decodes after it.
enum class Floor { FillOneThread, FillPool, LibyuvOneThread, OursPool, OursOneThread, FillAndPoolReads };

// Every byte of the picture's visible lines, the luma lines first..end and
// the chroma lines of their pairs.
std::uint8_t ReadLines(const AVFrame& frame, int first, int end)
{
    std::uint8_t sum = 0;
    for (int i = first; i < end; ++i) {
        for (int plane = 0; plane < 3; ++plane) {
            if (plane > 0 && i % 2 != 0)
                continue;
            const int line = plane == 0 ? i : i / 2;
            const int bytes = plane == 0 ? frame.width : (frame.width + 1) / 2;
            const std::uint8_t* at = frame.data[plane] + std::ptrdiff_t(line) * frame.linesize[plane];
            for (int x = 0; x < bytes; x += 64)
                sum = std::uint8_t(sum + at[x]);
        }
    }
    return sum;
}

void FillWhilePoolReads(std::uint8_t* bgra, std::size_t total, const AVFrame& frame)
{
    constexpr int Readers = 7;
    std::latch left(Readers);
    for (int i = 0; i < Readers; ++i) {
        QThreadPool::globalInstance()->start([&frame, &left, i] {
            benchmark::DoNotOptimize(ReadLines(frame, frame.height * i / Readers, frame.height * (i + 1) / Readers));
            left.count_down();
        });
    }
    std::memset(bgra, 0xff, total);
    left.wait();
}

void WriteFloorOverBare(benchmark::State& state)
{
    BareDecoder bare;
    BareDecoder floor;
    QByteArray out(qsizetype(Width) * Height * 4, '\0');
    auto* bgra = reinterpret_cast<std::uint8_t*>(out.data());
    const auto kind = Floor(state.range(0));
    const auto write = [&](const AVFrame& frame) {
        const std::size_t total = std::size_t(frame.width) * frame.height * 4;
        switch (kind) {
        case Floor::FillOneThread:
            std::memset(bgra, 0xff, total);
            break;
        case Floor::FillPool:
            FillOnPool(bgra, total);
            break;
        case Floor::LibyuvOneThread:
            libyuv::I420ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                               frame.data[2], frame.linesize[2], bgra, frame.width * 4, frame.width, frame.height);
            break;
        case Floor::FillAndPoolReads:
            FillWhilePoolReads(bgra, total, frame);
            break;
        case Floor::OursPool:
            ColorConversion::I420ToBgra(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                        frame.data[2], frame.linesize[2], frame.width, frame.height, bgra);
            break;
        case Floor::OursOneThread:
            for (int first = 0; first < frame.height; first += 32) {
                ColorConversion::I420ToBgra(frame.data[0] + std::ptrdiff_t(first) * frame.linesize[0], frame.linesize[0],
                                            frame.data[1] + std::ptrdiff_t(first / 2) * frame.linesize[1], frame.linesize[1],
                                            frame.data[2] + std::ptrdiff_t(first / 2) * frame.linesize[2], frame.linesize[2],
                                            frame.width, std::min(32, frame.height - first), bgra + std::size_t(first) * frame.width * 4);
            }
            break;
        }
        benchmark::DoNotOptimize(bgra);
    };
    const std::vector<double> ms = InTurns(state, {
        [&](const EncodedStream& stream) { return bare.DecodeAll(stream); },
        [&](const EncodedStream& stream) { return floor.DecodeAll(stream, write); },
    });
    state.counters["bare_ms"] = ms[0];
    state.counters["floor_ms"] = ms[1];
    state.counters["ratio"] = Over(ms[1], ms[0]);
}

} // namespace

BENCHMARK(BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeToBgra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeToBgraOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(DecodeToBgraOverBareOnPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Arg(2)->Arg(3);
BENCHMARK(DecodeToBgraOverBareWithHelpers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Arg(1)->Arg(2)->Arg(3)->Arg(7);
BENCHMARK(ConvertOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(Height)->Arg(720)->Arg(480)->Arg(256)->Arg(128)->Arg(64);
BENCHMARK(ConvertOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Args({ 3, Height })->Args({ 2, Height })->Args({ 1, Height })->Args({ 0, Height })
    ->Args({ 2, 720 })->Args({ 2, 480 })->Args({ 2, 256 })->Args({ 2, 128 })->Args({ 2, 64 });
BENCHMARK(LibyuvI420ToArgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(Height)->Arg(64);
BENCHMARK(ConvertPoolOverOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(Height)->Arg(720)->Arg(480)->Arg(256)->Arg(128)->Arg(64);
BENCHMARK(ConvertOneThreadOverLibyuv)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(Height)->Arg(64);

BENCHMARK(WriteFloorOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)
    ->Arg(int(Floor::FillOneThread))->Arg(int(Floor::FillPool))->Arg(int(Floor::LibyuvOneThread))
    ->Arg(int(Floor::OursPool))->Arg(int(Floor::OursOneThread))->Arg(int(Floor::FillAndPoolReads));

BENCHMARK_MAIN();
