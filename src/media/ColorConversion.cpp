#include "media/ColorConversion.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ostrel::Media {

namespace {

inline int Channel(int value)
{
    return ColorConversion::Clamp(value >> 8);
}

// Pixels of a line are done in chunks: first the chroma terms of each pixel
// (each U, V pair serves two), then the pixels themselves.
constexpr int Chunk = 64;

// count pixels of one line, from their luma and the chroma terms of each.
inline void ConvertPixels(const std::uint8_t* y, std::uint8_t* out, int count,
                          const int* blue, const int* green, const int* red)
{
    int i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time; the packs saturate exactly as Clamp does
    // (every value after the shift lies well inside 16 bits).
    const __m128i zero = _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i lumaFactor = _mm_set1_epi32(298);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; i + 8 <= count; i += 8) {
        __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i));
        luma = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), sixteen);
        const __m128i cLow = _mm_madd_epi16(_mm_unpacklo_epi16(luma, zero), lumaFactor);
        const __m128i cHigh = _mm_madd_epi16(_mm_unpackhi_epi16(luma, zero), lumaFactor);
        auto channel = [&](const int* terms) {
            const __m128i low = _mm_srai_epi32(_mm_add_epi32(cLow, _mm_load_si128(reinterpret_cast<const __m128i*>(terms + i))), 8);
            const __m128i high = _mm_srai_epi32(_mm_add_epi32(cHigh, _mm_load_si128(reinterpret_cast<const __m128i*>(terms + i + 4))), 8);
            const __m128i words = _mm_packs_epi32(low, high);
            return _mm_packus_epi16(words, words);
        };
        const __m128i blueGreen = _mm_unpacklo_epi8(channel(blue), channel(green));
        const __m128i redAlpha = _mm_unpacklo_epi8(channel(red), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(blueGreen, redAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
    }
#endif
    for (; i < count; ++i) {
        const int c = 298 * (y[i] - 16);
        std::uint8_t* o = out + 4 * i;
        o[0] = static_cast<std::uint8_t>(Channel(c + blue[i]));
        o[1] = static_cast<std::uint8_t>(Channel(c + green[i]));
        o[2] = static_cast<std::uint8_t>(Channel(c + red[i]));
        o[3] = 255;
    }
}

// Chroma of NV12: interleaved U, V pairs.
struct InterleavedChroma {
    const std::uint8_t* uv;
    void At(int c, int& u, int& v) const { u = uv[2 * c]; v = uv[2 * c + 1]; }
#if defined(__SSE2__)
    // U, V pairs for the eight pixels from pixel x (x even).
    __m128i Pairs(int x) const { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)); }
#endif
};

// Chroma of I420: separate U and V planes.
struct PlanarChroma {
    const std::uint8_t* u;
    const std::uint8_t* v;
    void At(int c, int& uOut, int& vOut) const { uOut = u[c]; vOut = v[c]; }
#if defined(__SSE2__)
    __m128i Pairs(int x) const
    {
        std::int32_t us, vs;
        std::memcpy(&us, u + x / 2, 4);
        std::memcpy(&vs, v + x / 2, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(us), _mm_cvtsi32_si128(vs));
    }
#endif
};

// One or two picture lines that share a chroma line.
template <typename Chroma>
inline void ConvertLines(const std::uint8_t* const* yLines, std::uint8_t* const* outs, int lines, int width, Chroma chroma)
{
    alignas(16) int blue[Chunk];
    alignas(16) int green[Chunk];
    alignas(16) int red[Chunk];
    for (int start = 0; start < width; start += Chunk) {
        const int count = std::min(Chunk, width - start);
        int i = 0;
#if defined(__SSE2__)
        // Four U, V pairs at a time: with D and E side by side in 16-bit
        // lanes, one multiply-add gives each term.
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi16(128);
        const __m128i rounding = _mm_set1_epi32(128);
        const __m128i blueFactors = _mm_set1_epi32(516);
        const __m128i greenFactors = _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(-208) << 16) | static_cast<std::uint16_t>(-100)));
        const __m128i redFactors = _mm_set1_epi32(409 << 16);
        for (; i + 8 <= count; i += 8) {
            const __m128i de = _mm_sub_epi16(_mm_unpacklo_epi8(chroma.Pairs(start + i), zero), bias);
            auto store = [&](int* terms, __m128i factors) {
                const __m128i four = _mm_add_epi32(_mm_madd_epi16(de, factors), rounding);
                _mm_store_si128(reinterpret_cast<__m128i*>(terms + i), _mm_unpacklo_epi32(four, four));
                _mm_store_si128(reinterpret_cast<__m128i*>(terms + i + 4), _mm_unpackhi_epi32(four, four));
            };
            store(blue, blueFactors);
            store(green, greenFactors);
            store(red, redFactors);
        }
#endif
        for (; i < count; i += 2) {
            int u, v;
            chroma.At((start + i) >> 1, u, v);
            const int d = u - 128;
            const int e = v - 128;
            blue[i] = blue[i + 1] = 516 * d + 128;
            green[i] = green[i + 1] = -100 * d - 208 * e + 128;
            red[i] = red[i + 1] = 409 * e + 128;
        }
        for (int l = 0; l < lines; ++l)
            ConvertPixels(yLines[l] + start, outs[l] + 4 * std::size_t(start), count, blue, green, red);
    }
}

struct Planes {
    const std::uint8_t* luma;
    int lumaStride;
    const std::uint8_t* u;
    int uStride;
    const std::uint8_t* v;
    int vStride;
    bool interleaved; // NV12: u holds U, V pairs and v is unused
    int width;
    int height;
    std::uint8_t* destination;
};

void ConvertChromaLines(const Planes& p, int firstChromaLine, int endChromaLine)
{
    const std::size_t outStride = static_cast<std::size_t>(p.width) * 4;
    for (int r = firstChromaLine; r < endChromaLine; ++r) {
        const std::uint8_t* uLine = p.u + static_cast<std::ptrdiff_t>(r) * p.uStride;
        const std::uint8_t* vLine = p.interleaved ? nullptr : p.v + static_cast<std::ptrdiff_t>(r) * p.vStride;
        const std::uint8_t* yLines[2];
        std::uint8_t* outs[2];
        int lines = 0;
        for (int i = 2 * r; i < 2 * r + 2 && i < p.height; ++i, ++lines) {
            yLines[lines] = p.luma + static_cast<std::ptrdiff_t>(i) * p.lumaStride;
            outs[lines] = p.destination + static_cast<std::size_t>(i) * outStride;
        }
        if (p.interleaved)
            ConvertLines(yLines, outs, lines, p.width, InterleavedChroma { uLine });
        else
            ConvertLines(yLines, outs, lines, p.width, PlanarChroma { uLine, vLine });
    }
}

// Blocks are handed out through one counter that the calling thread draws
// from too, so the picture completes even when every pool thread is busy.
// A helper that starts after the last block was taken finds nothing to do and
// touches only the shared state, which it keeps alive.
struct Work {
    Planes planes;
    int chromaLines;
    int blocks;
    std::atomic<int> next { 0 };
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;

    void RunBlocks()
    {
        for (;;) {
            const int b = next.fetch_add(1);
            if (b >= blocks)
                return;
            const int first = b * ColorConversion::BlockChromaLines;
            ConvertChromaLines(planes, first, std::min(first + ColorConversion::BlockChromaLines, chromaLines));
            std::lock_guard lock(mutex);
            if (++done == blocks)
                allDone.notify_all();
        }
    }
};

void Run(const Planes& planes)
{
    if (planes.width <= 0 || planes.height <= 0)
        return;
    const int chromaLines = (planes.height + 1) / 2;
    const int blocks = ColorConversion::BlockCount(planes.height);
    if (blocks == 1) {
        ConvertChromaLines(planes, 0, chromaLines);
        return;
    }
    auto work = std::make_shared<Work>();
    work->planes = planes;
    work->chromaLines = chromaLines;
    work->blocks = blocks;
    const int helpers = std::min(blocks, std::max(1, QThread::idealThreadCount())) - 1;
    for (int h = 0; h < helpers; ++h)
        QThreadPool::globalInstance()->start([work] { work->RunBlocks(); });
    work->RunBlocks();
    std::unique_lock lock(work->mutex);
    work->allDone.wait(lock, [&] { return work->done == work->blocks; });
}

} // namespace

int ColorConversion::BlockCount(int height)
{
    const int chromaLines = (height + 1) / 2;
    return (chromaLines + BlockChromaLines - 1) / BlockChromaLines;
}

void ColorConversion::Nv12ToBgra(const std::uint8_t* luma, int lumaStride,
                                 const std::uint8_t* chroma, int chromaStride,
                                 int width, int height, std::uint8_t* destination)
{
    Run(Planes { luma, lumaStride, chroma, chromaStride, nullptr, 0, true, width, height, destination });
}

void ColorConversion::I420ToBgra(const std::uint8_t* luma, int lumaStride,
                                 const std::uint8_t* u, int uStride,
                                 const std::uint8_t* v, int vStride,
                                 int width, int height, std::uint8_t* destination)
{
    Run(Planes { luma, lumaStride, u, uStride, v, vStride, false, width, height, destination });
}

} // namespace Ostrel::Media
