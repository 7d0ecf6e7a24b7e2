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
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_HAVE_AVX2_PATH 1
#define OSTREL_AVX2 __attribute__((target("avx2")))
#define OSTREL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))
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

using Path = ColorConversion::Path;

constexpr Path BestPath()
{
#if defined(__SSE2__)
    return Path::Sse2;
#else
    return Path::Plain;
#endif
}

bool Supported(Path path)
{
    switch (path) {
    case Path::Plain:
        return true;
    case Path::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Path::Avx2:
#if defined(OSTREL_HAVE_AVX2_PATH)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case Path::Avx512:
#if defined(OSTREL_HAVE_AVX2_PATH)
        // The byte permutes need VBMI; the compiler's check includes the
        // operating system's support for the wide registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#else
        return false;
#endif
    }
    return false;
}

std::atomic<Path>& ChosenPath()
{
    static std::atomic<Path> path { Supported(Path::Avx512) ? Path::Avx512 : Supported(Path::Avx2) ? Path::Avx2 : BestPath() };
    return path;
}

std::atomic<int>& HelperLimit()
{
    static std::atomic<int> limit { std::max(0, QThread::idealThreadCount() - 1) };
    return limit;
}

// count pixels of one line, from their luma and the chroma terms of each.
template <bool Simd>
inline void ConvertPixels(const std::uint8_t* y, std::uint8_t* out, int count,
                          const int* blue, const int* green, const int* red)
{
    int i = 0;
#if defined(__SSE2__)
    if constexpr (Simd) {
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
    // The chroma of the line from pixel x (x even) on.
    InterleavedChroma From(int x) const { return { uv + x }; }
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
    PlanarChroma From(int x) const { return { u + x / 2, v + x / 2 }; }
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
template <bool Simd, typename Chroma>
inline void ConvertLines(const std::uint8_t* const* yLines, std::uint8_t* const* outs, int lines, int width, Chroma chroma)
{
    alignas(16) int blue[Chunk];
    alignas(16) int green[Chunk];
    alignas(16) int red[Chunk];
    for (int start = 0; start < width; start += Chunk) {
        const int count = std::min(Chunk, width - start);
        int i = 0;
#if defined(__SSE2__)
        if constexpr (Simd) {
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
            ConvertPixels<Simd>(yLines[l] + start, outs[l] + 4 * std::size_t(start), count, blue, green, red);
    }
}

#if defined(OSTREL_HAVE_AVX2_PATH)
// The AVX2 path stays in 16-bit lanes and is still exact. For a channel with
// the chroma term B = T + 128 - 298 * 16 and any split B = 256 W + t,
//   (298 Y + B) >> 8 = W + ((298 Y + t) >> 8) = W + ((149 Y + (t >> 1)) >> 7)
// (298 Y is even, so t's low bit never carries). Splits with W and t >> 1 made
// of a few byte multiplies, and 149 Y + (t >> 1) below 65536 for every input:
//   blue   W = 2 U - 277    t >> 1 = 2 U + 112
//   green  W = 36 - V       t >> 1 = -50 U + 24 V + 12784
//   red    W = 2 V - 326    t >> 1 = (26464 - 103 V) >> 1
// W + ((...) >> 7) lies within -277..744, so the final pack saturates exactly
// as Clamp does. A test checks every (Y, U, V).
//
// Sixteen pixels sit in a register's 16-bit lanes in the order 0-3, 8-11 |
// 4-7, 12-15, so that the in-lane packs and unpacks of the output leave them
// in memory order without a final permute.

// The U, V byte pair of each of 16 pixels, in that lane order, from the eight
// pairs in both halves of a register.
OSTREL_AVX2 inline __m256i PixelPairs(__m256i pairs)
{
    const __m256i order = _mm256_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 8, 9, 8, 9, 10, 11, 10, 11,
                                           4, 5, 4, 5, 6, 7, 6, 7, 12, 13, 12, 13, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(pairs, order);
}

OSTREL_AVX2 inline __m256i PairsAvx2(const InterleavedChroma& chroma, int x)
{
    return PixelPairs(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.uv + x))));
}

OSTREL_AVX2 inline __m256i PairsAvx2(const PlanarChroma& chroma, int x)
{
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma.u + x / 2));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma.v + x / 2));
    return PixelPairs(_mm256_broadcastsi128_si256(_mm_unpacklo_epi8(u, v)));
}

// The chroma terms of 16 pixels: t >> 1 and W of each channel.
struct TermsAvx2 {
    __m256i blue, blueWhole, green, greenWhole, red, redWhole;
};

OSTREL_AVX2 inline __m256i UvFactors(int u, int v)
{
    return _mm256_set1_epi16(static_cast<short>((v << 8) | (u & 0xFF)));
}

OSTREL_AVX2 inline TermsAvx2 MakeTerms(__m256i uv)
{
    TermsAvx2 t;
    const __m256i v = _mm256_srli_epi16(uv, 8);
    t.blue = _mm256_add_epi16(_mm256_maddubs_epi16(uv, UvFactors(2, 0)), _mm256_set1_epi16(112));
    t.blueWhole = _mm256_add_epi16(t.blue, _mm256_set1_epi16(-389));
    t.green = _mm256_add_epi16(_mm256_maddubs_epi16(uv, UvFactors(-50, 24)), _mm256_set1_epi16(12784));
    t.greenWhole = _mm256_sub_epi16(_mm256_set1_epi16(36), v);
    t.red = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(uv, UvFactors(0, -103)), _mm256_set1_epi16(26464)), 1);
    t.redWhole = _mm256_add_epi16(_mm256_add_epi16(v, v), _mm256_set1_epi16(-326));
    return t;
}

OSTREL_AVX2 inline __m256i ChannelAvx2(__m256i luma149, __m256i term, __m256i whole)
{
    return _mm256_add_epi16(whole, _mm256_srli_epi16(_mm256_add_epi16(luma149, term), 7));
}

// Luma of 16 pixels in the lane order, as 16-bit values.
OSTREL_AVX2 inline __m256i LumaAvx2(const std::uint8_t* y)
{
    const __m256i order = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1,
                                           4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), order);
}

// 16 pixels of one line. Packing blue with red and green with alpha lets one
// byte unpack pair them as B, G and R, A.
OSTREL_AVX2 inline void PixelsAvx2(const std::uint8_t* y, std::uint8_t* out, const TermsAvx2& t, __m256i factor)
{
    const __m256i luma149 = _mm256_mullo_epi16(LumaAvx2(y), factor);
    const __m256i br = _mm256_packus_epi16(ChannelAvx2(luma149, t.blue, t.blueWhole), ChannelAvx2(luma149, t.red, t.redWhole));
    const __m256i ga = _mm256_packus_epi16(ChannelAvx2(luma149, t.green, t.greenWhole), _mm256_set1_epi16(255));
    const __m256i bg = _mm256_unpacklo_epi8(br, ga); // pixels 0-3, 8-11 | 4-7, 12-15
    const __m256i ra = _mm256_unpackhi_epi8(br, ga);
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_unpacklo_epi16(bg, ra));     // pixels 0-7
    _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi16(bg, ra)); // 8-15
}

// Bytes of output fetched ahead of the stores: left to the hardware prefetcher,
// the stores of a picture larger than the caches wait for their lines.
constexpr std::size_t OutputAhead = 1024;

// Whole lines in steps of 16 pixels, the chroma terms of a step made once for
// both lines; the rest of the line goes through the SSE2 path.
template <int Lines, typename Chroma>
OSTREL_AVX2 inline int StepsAvx2(const std::uint8_t* const* yLines, std::uint8_t* const* outs, int width, Chroma chroma)
{
    __m256i factor = _mm256_set1_epi16(149);
    // A multiply, not the shifts and adds the compiler would make of it.
    __asm__("" : "+x"(factor));
    const std::uint8_t* y0 = yLines[0];
    const std::uint8_t* y1 = yLines[Lines - 1];
    std::uint8_t* o0 = outs[0];
    std::uint8_t* o1 = outs[Lines - 1];
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // The output lines a little ahead, a cache line per step as it is
        // written; a prefetch past the end of the picture is dropped.
        _mm_prefetch(reinterpret_cast<const char*>(o0 + 4 * std::size_t(x) + OutputAhead), _MM_HINT_T0);
        if constexpr (Lines == 2)
            _mm_prefetch(reinterpret_cast<const char*>(o1 + 4 * std::size_t(x) + OutputAhead), _MM_HINT_T0);
        const TermsAvx2 terms = MakeTerms(PairsAvx2(chroma, x));
        PixelsAvx2(y0 + x, o0 + 4 * std::size_t(x), terms, factor);
        if constexpr (Lines == 2)
            PixelsAvx2(y1 + x, o1 + 4 * std::size_t(x), terms, factor);
    }
    return x;
}

template <typename Chroma>
OSTREL_AVX2 void ConvertLinesAvx2(const std::uint8_t* const* yLines, std::uint8_t* const* outs, int lines, int width, Chroma chroma)
{
    const int x = lines == 2 ? StepsAvx2<2>(yLines, outs, width, chroma) : StepsAvx2<1>(yLines, outs, width, chroma);
    if (x == width)
        return;
    const std::uint8_t* restY[2] = { yLines[0] + x, lines > 1 ? yLines[1] + x : nullptr };
    std::uint8_t* restOut[2] = { outs[0] + 4 * std::size_t(x), lines > 1 ? outs[1] + 4 * std::size_t(x) : nullptr };
    ConvertLines<true>(restY, restOut, lines, width - x, chroma.From(x));
}

// The AVX-512 path: the AVX2 path's arithmetic on 32 pixels at a time. Their
// 16-bit lanes are ordered so that the in-lane packs and unpacks leave them in
// memory order: 128-bit lane k holds pixels 4k..4k+3 and 16+4k..16+4k+3. Byte
// permutes put luma and chroma there directly.
//
// Lines go one at a time, the chroma terms made again for the second line of
// a pair (its chroma is still in the first-level cache): beside the decoder,
// two output lines written at once cost the decode more than the terms do.
constexpr int PixelInLane(int lane16)
{
    const int k = lane16 / 8, position = lane16 % 8;
    return position < 4 ? 4 * k + position : 16 + 4 * k + position - 4;
}

struct PermutesAvx512 {
    alignas(64) std::uint8_t luma[64];       // luma byte of each 16-bit lane's low byte
    alignas(64) std::uint8_t planar[64];     // U from the first table, V from the second
    alignas(64) std::uint8_t interleaved[64]; // the U, V pair of each lane
};

constexpr PermutesAvx512 MakePermutesAvx512()
{
    PermutesAvx512 p {};
    for (int b = 0; b < 64; ++b) {
        const int pixel = PixelInLane(b / 2);
        const bool high = b % 2 != 0;
        p.luma[b] = std::uint8_t(high ? 0 : pixel);
        p.planar[b] = std::uint8_t(high ? 64 + pixel / 2 : pixel / 2);
        p.interleaved[b] = std::uint8_t(2 * (pixel / 2) + (high ? 1 : 0));
    }
    return p;
}

constexpr PermutesAvx512 Permutes512 = MakePermutesAvx512();

OSTREL_AVX512 inline __m512i PairsAvx512(const InterleavedChroma& chroma, int x)
{
    const __m512i pairs = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma.uv + x)));
    // The masked form: the plain one trips the compiler's uninitialised-value
    // warning inside its own header.
    return _mm512_maskz_permutexvar_epi8(~0ULL, _mm512_load_si512(Permutes512.interleaved), pairs);
}

OSTREL_AVX512 inline __m512i PairsAvx512(const PlanarChroma& chroma, int x)
{
    const __m512i u = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.u + x / 2)));
    const __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.v + x / 2)));
    return _mm512_permutex2var_epi8(u, _mm512_load_si512(Permutes512.planar), v);
}

OSTREL_AVX512 inline __m512i UvFactors512(int u, int v)
{
    return _mm512_set1_epi16(static_cast<short>((v << 8) | (u & 0xFF)));
}

OSTREL_AVX512 inline __m512i ChannelAvx512(__m512i luma149, __m512i term, __m512i whole)
{
    return _mm512_add_epi16(whole, _mm512_srli_epi16(_mm512_add_epi16(luma149, term), 7));
}

// 32 pixels of one line.
OSTREL_AVX512 inline void PixelsAvx512(const std::uint8_t* y, std::uint8_t* out, __m512i uv, __m512i factor)
{
    const __m512i v = _mm512_srli_epi16(uv, 8);
    const __m512i blue = _mm512_add_epi16(_mm512_maddubs_epi16(uv, UvFactors512(2, 0)), _mm512_set1_epi16(112));
    const __m512i blueWhole = _mm512_add_epi16(blue, _mm512_set1_epi16(-389));
    const __m512i green = _mm512_add_epi16(_mm512_maddubs_epi16(uv, UvFactors512(-50, 24)), _mm512_set1_epi16(12784));
    const __m512i greenWhole = _mm512_sub_epi16(_mm512_set1_epi16(36), v);
    const __m512i red = _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(uv, UvFactors512(0, -103)), _mm512_set1_epi16(26464)), 1);
    const __m512i redWhole = _mm512_add_epi16(_mm512_add_epi16(v, v), _mm512_set1_epi16(-326));

    const __m512i raw = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)));
    const __m512i luma = _mm512_maskz_permutexvar_epi8(0x5555555555555555ULL, _mm512_load_si512(Permutes512.luma), raw);
    const __m512i luma149 = _mm512_mullo_epi16(luma, factor);
    const __m512i br = _mm512_packus_epi16(ChannelAvx512(luma149, blue, blueWhole), ChannelAvx512(luma149, red, redWhole));
    const __m512i ga = _mm512_packus_epi16(ChannelAvx512(luma149, green, greenWhole), _mm512_set1_epi16(255));
    const __m512i bg = _mm512_unpacklo_epi8(br, ga);
    const __m512i ra = _mm512_unpackhi_epi8(br, ga);
    _mm512_storeu_si512(out, _mm512_unpacklo_epi16(bg, ra));      // pixels 0-15
    _mm512_storeu_si512(out + 64, _mm512_unpackhi_epi16(bg, ra)); // 16-31
}

template <typename Chroma>
OSTREL_AVX512 int StepsAvx512(const std::uint8_t* y, std::uint8_t* out, int width, Chroma chroma)
{
    __m512i factor = _mm512_set1_epi16(149);
    __asm__("" : "+v"(factor));
    int x = 0;
    for (; x + 32 <= width; x += 32)
        PixelsAvx512(y + x, out + 4 * std::size_t(x), PairsAvx512(chroma, x), factor);
    return x;
}

// The rest of a line beyond the last 32-pixel step goes through the AVX2 path.
template <typename Chroma>
OSTREL_AVX512 void ConvertLinesAvx512(const std::uint8_t* const* yLines, std::uint8_t* const* outs, int lines, int width, Chroma chroma)
{
    int x = 0;
    for (int l = 0; l < lines; ++l)
        x = StepsAvx512(yLines[l], outs[l], width, chroma);
    if (x == width)
        return;
    const std::uint8_t* restY[2] = { yLines[0] + x, lines > 1 ? yLines[1] + x : nullptr };
    std::uint8_t* restOut[2] = { outs[0] + 4 * std::size_t(x), lines > 1 ? outs[1] + 4 * std::size_t(x) : nullptr };
    ConvertLinesAvx2(restY, restOut, lines, width - x, chroma.From(x));
}
#endif

template <typename Chroma>
void ConvertLinesOn(Path path, const std::uint8_t* const* yLines, std::uint8_t* const* outs, int lines, int width, Chroma chroma)
{
    switch (path) {
#if defined(OSTREL_HAVE_AVX2_PATH)
    case Path::Avx512:
        ConvertLinesAvx512(yLines, outs, lines, width, chroma);
        return;
    case Path::Avx2:
        ConvertLinesAvx2(yLines, outs, lines, width, chroma);
        return;
#endif
    case Path::Plain:
        ConvertLines<false>(yLines, outs, lines, width, chroma);
        return;
    default:
        ConvertLines<true>(yLines, outs, lines, width, chroma);
        return;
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
    const Path path = ChosenPath().load(std::memory_order_relaxed);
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
            ConvertLinesOn(path, yLines, outs, lines, p.width, InterleavedChroma { uLine });
        else
            ConvertLinesOn(path, yLines, outs, lines, p.width, PlanarChroma { uLine, vLine });
    }

}

// Blocks are handed out through one counter that the calling thread draws
// from too, so the picture completes even when every pool thread is busy.
// A helper that starts after the last block was taken finds nothing to do and
// touches only the shared state, which it keeps alive.
//
// Helpers are started one from the other: waking a pool thread costs about as
// much as converting a block here, and the calling thread pays for one only.
struct Work {
    Planes planes;
    int chromaLines;
    int blocks;
    std::atomic<int> next { 0 };
    std::atomic<int> helpersLeft { 0 };
    std::atomic<int> done { 0 };
    std::mutex mutex;
    std::condition_variable allDone;

    static void StartHelper(const std::shared_ptr<Work>& work)
    {
        if (work->helpersLeft.fetch_sub(1) <= 0 || work->next.load(std::memory_order_relaxed) >= work->blocks)
            return;
        QThreadPool::globalInstance()->start([work] {
            StartHelper(work);
            work->RunBlocks();
        });
    }

    void RunBlocks()
    {
        for (;;) {
            const int b = next.fetch_add(1);
            if (b >= blocks)
                return;
            const int first = b * ColorConversion::BlockChromaLines;
            ConvertChromaLines(planes, first, std::min(first + ColorConversion::BlockChromaLines, chromaLines));
            if (done.fetch_add(1) + 1 == blocks) {
                // Under the lock, so that the wait cannot miss it.
                std::lock_guard lock(mutex);
                allDone.notify_all();
            }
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
    work->helpersLeft = std::min(blocks - 1, HelperLimit().load(std::memory_order_relaxed));
    Work::StartHelper(work);
    work->RunBlocks();
    std::unique_lock lock(work->mutex);
    work->allDone.wait(lock, [&] { return work->done.load() == work->blocks; });
}

} // namespace

int ColorConversion::BlockCount(int height)
{
    const int chromaLines = (height + 1) / 2;
    return (chromaLines + BlockChromaLines - 1) / BlockChromaLines;
}

bool ColorConversion::IsSupported(Path path)
{
    return Supported(path);
}

bool ColorConversion::UsePath(Path path)
{
    if (!Supported(path))
        return false;
    ChosenPath().store(path);
    return true;
}

ColorConversion::Path ColorConversion::CurrentPath()
{
    return ChosenPath().load();
}

void ColorConversion::UseHelpers(int count)
{
    HelperLimit().store(std::max(1, count));
}

int ColorConversion::Helpers()
{
    return HelperLimit().load();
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
