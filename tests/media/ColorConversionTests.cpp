/*
 * Checks the conversion of 4:2:0 YUV pictures, planar I420 and interleaved NV12, to BGRA bytes.
 * Test pictures come from Planar or are built by hand, are converted in both layouts, and are
 * compared with fixed reference pixels, a one-colour conversion through OnePixel, the plain path's
 * bytes or the integer formula itself. The code path and the helper limit are set through static
 * calls and outlive a single test, so the code that changes them puts the earlier value back.
 * Other tests cover how a picture is cut into blocks and that a conversion ends while the thread
 * pool is full.
 */
#include "media/ColorConversion.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

using Ostrel::Media::ColorConversion;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 4:2:0 picture whose lines are longer than the picture (padding filled
// with a value that would show if it were read).
struct Planar {
    // ChromaStride serves U, V and Uv alike, so it must hold a whole interleaved line: two bytes
    // per cell, with an odd width rounded up. A width of 5 with padding 3 gives 3 cells, 6 bytes
    // and a stride of 9, while LumaStride is 8.
    int Width, Height, LumaStride, ChromaStride;
    Bytes Y, U, V, Uv;

    // The seed fixes the content, so a failing picture comes out the same on the next run.
    Planar(int width, int height, int padding, std::uint32_t seed)
        : Width(width), Height(height), LumaStride(width + padding), ChromaStride((width + 1) / 2 * 2 + padding)
    {
        // Rounding up gives the last column or line of an odd-sized picture a chroma cell of its
        // own.
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        Y.assign(std::size_t(LumaStride) * height, 0xEE);
        U.assign(std::size_t(ChromaStride) * chromaHeight, 0xEE);
        V.assign(U.size(), 0xEE);
        Uv.assign(U.size(), 0xEE);
        std::mt19937 random(seed);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Y[std::size_t(y) * LumaStride + x] = std::uint8_t(random());
        for (int r = 0; r < chromaHeight; ++r) {
            for (int c = 0; c < chromaWidth; ++c) {
                // Both values are drawn into locals first, which fixes their order in the random
                // sequence and lets the planar and the interleaved planes hold the same chroma.
                // Both layouts must therefore convert to the same bytes.
                const auto u = std::uint8_t(random());
                const auto v = std::uint8_t(random());
                U[std::size_t(r) * ChromaStride + c] = u;
                V[std::size_t(r) * ChromaStride + c] = v;
                Uv[std::size_t(r) * ChromaStride + 2 * c] = u;
                Uv[std::size_t(r) * ChromaStride + 2 * c + 1] = v;
            }
        }
    }

    // Lines first..first+lines of the picture, converted on their own.
    Bytes I420Band(int first, int lines) const
    {
        // The output is packed, Width * 4 bytes per line with no padding, so bands can be joined
        // end to end.
        Bytes out(std::size_t(Width) * lines * 4);
        // Chroma starts at line first / 2, so first must be even; an odd one would pair the band's
        // lines with the wrong cells.
        ColorConversion::I420ToBgra(Y.data() + std::size_t(first) * LumaStride, LumaStride,
                                    U.data() + std::size_t(first / 2) * ChromaStride, ChromaStride,
                                    V.data() + std::size_t(first / 2) * ChromaStride, ChromaStride,
                                    Width, lines, out.data());
        return out;
    }

    // Same contract as I420Band, including the even first line, but reads the interleaved plane.
    Bytes Nv12Band(int first, int lines) const
    {
        Bytes out(std::size_t(Width) * lines * 4);
        ColorConversion::Nv12ToBgra(Y.data() + std::size_t(first) * LumaStride, LumaStride,
                                    Uv.data() + std::size_t(first / 2) * ChromaStride, ChromaStride,
                                    Width, lines, out.data());
        return out;
    }
};

// Converts a uniform 2x2 picture, the smallest one that fills a whole chroma cell, and returns its
// first pixel. This gives other tests an expected value that depends on neither strides nor
// position.
std::array<std::uint8_t, 4> OnePixel(std::uint8_t y, std::uint8_t u, std::uint8_t v, bool nv12)
{
    const std::uint8_t luma[4] = { y, y, y, y };
    const std::uint8_t uv[2] = { u, v };
    std::array<std::uint8_t, 16> out {};
    if (nv12)
        ColorConversion::Nv12ToBgra(luma, 2, uv, 2, 2, 2, out.data());
    else
        ColorConversion::I420ToBgra(luma, 2, &u, 1, &v, 1, 2, 2, out.data());
    // Bytes 4 to 15 are the other three pixels; i % 4 picks the same channel of the first one. A
    // mismatch is recorded but the function still returns, so the caller's own comparison runs
    // too.
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(out[i], out[i % 4]) << "uniform picture, pixel byte " << i;
    return { out[0], out[1], out[2], out[3] };
}

} // namespace

// One input triple and its expected output. Bgra is in memory order, blue first, with alpha at 255
// in every reference pixel.
struct PixelCase {
    const char* Name;
    std::uint8_t Y, U, V;
    std::array<std::uint8_t, 4> Bgra;
};

// The formula's reference pixels, shared by the layout and the path tests.
const PixelCase ReferencePixels[] = {
    { "black", 16, 128, 128, { 0, 0, 0, 255 } },
    { "white", 235, 128, 128, { 255, 255, 255, 255 } },
    { "below black", 0, 128, 128, { 0, 0, 0, 255 } },
    { "above white", 255, 128, 128, { 255, 255, 255, 255 } },
    { "mid grey", 126, 128, 128, { 128, 128, 128, 255 } },
    { "red, blue below zero", 81, 90, 240, { 0, 0, 255, 255 } },
    { "green", 145, 54, 34, { 1, 255, 0, 255 } },
    { "blue", 41, 240, 110, { 255, 0, 0, 255 } },
    { "extreme chroma", 16, 255, 0, { 255, 54, 0, 255 } },
};

TEST(ColorConversion, PixelValuesInBothLayouts)
{
    // Mid grey shows the rounding: (298 * (126 - 16) + 128) >> 8 is 32908 >> 8, which is 128.
    // Extreme chroma shows the clamp: blue comes to 65660 >> 8, or 256, and is cut to 255.
    for (const auto& c : ReferencePixels) {
        EXPECT_EQ(OnePixel(c.Y, c.U, c.V, true), c.Bgra) << c.Name << " (NV12)";
        EXPECT_EQ(OnePixel(c.Y, c.U, c.V, false), c.Bgra) << c.Name << " (I420)";
    }
}

TEST(ColorConversion, ClampBounds)
{
    // The values just outside the range, -1 and 256, catch an off-by-one at either end; the large
    // ones catch a clamp that only handles small overshoots.
    const std::pair<int, int> cases[] = { { -1, 0 }, { -100000, 0 }, { 0, 0 }, { 128, 128 }, { 255, 255 }, { 256, 255 }, { 70000, 255 } };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ColorConversion::Clamp(value), expected) << value;
}

// Padding is the number of extra bytes per line that Planar adds to its strides.
struct ShapeCase {
    int Width, Height, Padding;
};

// Each pixel takes its own luma and the chroma of its 2x2 cell, whatever the
// strides and however the picture is split into blocks.
TEST(ColorConversion, EveryPixelUsesItsOwnChromaCell)
{
    // The shapes mix odd widths and heights, a single pixel, and 66 lines, which need three blocks
    // of 32.
    const ShapeCase cases[] = { { 6, 3, 5 }, { 5, 7, 3 }, { 1, 1, 0 }, { 17, 66, 9 }, { 133, 5, 1 } };
    for (const auto& c : cases) {
        const Planar p(c.Width, c.Height, c.Padding, 7);
        const Bytes i420 = p.I420Band(0, c.Height);
        const Bytes nv12 = p.Nv12Band(0, c.Height);
        for (int y = 0; y < c.Height; ++y) {
            for (int x = 0; x < c.Width; ++x) {
                const auto yv = p.Y[std::size_t(y) * p.LumaStride + x];
                const auto u = p.U[std::size_t(y / 2) * p.ChromaStride + x / 2];
                const auto v = p.V[std::size_t(y / 2) * p.ChromaStride + x / 2];
                const auto expected = OnePixel(yv, u, v, false);
                // The source is addressed by stride but the output by width, since the output
                // lines carry no padding.
                const std::size_t at = (std::size_t(y) * c.Width + x) * 4;
                for (int k = 0; k < 4; ++k) {
                    // ASSERT stops at the first wrong byte; otherwise one shifted line would
                    // report thousands of failures.
                    ASSERT_EQ(i420[at + k], expected[k]) << c.Width << "x" << c.Height << " I420 at " << x << "," << y;
                    ASSERT_EQ(nv12[at + k], expected[k]) << c.Width << "x" << c.Height << " NV12 at " << x << "," << y;
                }
            }
        }
    }
}

// A tall picture, converted in parallel blocks, equals its 32-line bands
// converted one by one on the calling thread, with every pool thread
// helping and with one.
TEST(ColorConversion, ParallelBlocksEqualBandsConvertedAlone)
{
    // Heights of 33 and 97 leave a last block of a single line, and 240 leaves one of 16 lines.
    const ShapeCase cases[] = { { 64, 33, 0 }, { 99, 97, 13 }, { 320, 240, 32 } };
    const int helpers = ColorConversion::Helpers();
    for (const int limit : { helpers, 1 }) {
        ColorConversion::UseHelpers(limit);
        for (const auto& c : cases) {
            const Planar p(c.Width, c.Height, c.Padding, 11);
            Bytes i420Bands, nv12Bands;
            // A step of 32 lines keeps first even, as the band functions need, and makes each band
            // exactly one block or less, so a band has nothing to share out.
            for (int first = 0; first < c.Height; first += 32) {
                const int lines = std::min(32, c.Height - first);
                const Bytes a = p.I420Band(first, lines);
                const Bytes b = p.Nv12Band(first, lines);
                i420Bands.insert(i420Bands.end(), a.begin(), a.end());
                nv12Bands.insert(nv12Bands.end(), b.begin(), b.end());
            }
            EXPECT_EQ(p.I420Band(0, c.Height), i420Bands) << c.Width << "x" << c.Height << ", " << limit << " helpers";
            EXPECT_EQ(p.Nv12Band(0, c.Height), nv12Bands) << c.Width << "x" << c.Height << ", " << limit << " helpers";
        }
    }
    // Restores the limit for later tests. The checks above are EXPECT, not ASSERT, so a mismatch
    // can't skip this line.
    ColorConversion::UseHelpers(helpers);
}

// Guards against a deadlock: a conversion that waited for pool threads to pick up its blocks would
// hang here, since all of them are held until it returns.
TEST(ColorConversion, CompletesWhileEveryPoolThreadIsBusy)
{
    const Planar p(64, 200, 0, 3);
    // Taken while the pool is still free, as the reference for the conversion under load.
    const Bytes expected = p.I420Band(0, 200);

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore started, release;
    for (int i = 0; i < threads; ++i)
        pool->start([&] { started.release(); release.acquire(); });
    // Waits until each blocking task is really running. Without it a pool thread could still be
    // idle when the conversion starts, and the test would prove nothing.
    started.acquire(threads);
    const Bytes converted = p.I420Band(0, 200);
    // Must come before waitForDone, which would otherwise wait for tasks that nobody lets go.
    release.release(threads);
    // The tasks hold references to both semaphores, so they must end before this function's locals
    // are destroyed.
    pool->waitForDone();
    EXPECT_EQ(converted, expected);
}

TEST(ColorConversion, BlocksOfSixteenChromaLines)
{
    // A block spans 16 chroma lines, or 32 luma lines, and both divisions round up: 33 lines have
    // 17 chroma lines and need 2 blocks; 1080 have 540 and need 34. An empty picture has none.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 3, 1 }, { 32, 1 }, { 33, 2 }, { 64, 2 }, { 1080, 34 } };
    for (const auto& [height, blocks] : cases)
        EXPECT_EQ(ColorConversion::BlockCount(height), blocks) << height;
}

namespace {

using Path = ColorConversion::Path;

// Runs body on every code path this processor has, the plain one first, and
// restores the chosen path afterwards.
template <typename Body>
void OnEveryPath(Body body)
{
    const Path before = ColorConversion::CurrentPath();
    for (Path path : { Path::Plain, Path::Sse2, Path::Avx2, Path::Avx512 }) {
        // A refused path is printed and skipped, so the tests pass on older processors while the
        // output shows what was not covered.
        if (!ColorConversion::UsePath(path)) {
            std::printf("colour conversion path %d not available here\n", int(path));
            continue;
        }
        // A failed ASSERT or FAIL inside a lambda body leaves only that call. The remaining paths
        // still run and the earlier path is still restored.
        body(path);
    }
    ColorConversion::UsePath(before);
}

// A picture whose chroma cells take every U, V pair (U by chroma line, V by
// chroma column) and whose luma runs through every value.
Planar EveryChromaPair()
{
    // 512 pixels make 256 chroma cells each way, one for each byte value of U and of V.
    Planar p(512, 512, 4, 1);
    // 7 is odd, so 256 neighbouring pixels of a line take 256 different luma values modulo 256.
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
            p.Y[std::size_t(y) * p.LumaStride + x] = std::uint8_t(x * 7 + y * 13);
    for (int r = 0; r < p.Height / 2; ++r) {
        for (int c = 0; c < p.Width / 2; ++c) {
            p.U[std::size_t(r) * p.ChromaStride + c] = p.Uv[std::size_t(r) * p.ChromaStride + 2 * c] = std::uint8_t(r);
            p.V[std::size_t(r) * p.ChromaStride + c] = p.Uv[std::size_t(r) * p.ChromaStride + 2 * c + 1] = std::uint8_t(c);
        }
    }
    return p;
}

} // namespace

// The widest supported path must be the current one. This also relies on the tests that switch
// paths having put the choice back.
TEST(ColorConversion, TheBestPathIsChosen)
{
    EXPECT_TRUE(ColorConversion::IsSupported(Path::Plain));
    if (ColorConversion::IsSupported(Path::Avx512)) {
        EXPECT_EQ(ColorConversion::CurrentPath(), Path::Avx512);
    } else if (ColorConversion::IsSupported(Path::Avx2)) {
        EXPECT_EQ(ColorConversion::CurrentPath(), Path::Avx2);
    }
}

// The reference pixels on every path, in pictures wide enough for the widest
// steps and with a tail that is not.
TEST(ColorConversion, EveryPathGivesTheReferencePixels)
{
    constexpr int width = 70;
    OnEveryPath([&](Path path) {
        for (const auto& c : ReferencePixels) {
            // Strides equal the width and the buffers end with the last pixel, so there is no
            // padding to hide a wide step that runs past the end in the output.
            const Bytes y(width * 2, c.Y), u(width / 2, c.U), v(width / 2, c.V);
            Bytes uv(width);
            for (int i = 0; i < width; i += 2) {
                uv[i] = c.U;
                uv[i + 1] = c.V;
            }
            Bytes i420(width * 2 * 4), nv12(width * 2 * 4);
            ColorConversion::I420ToBgra(y.data(), width, u.data(), width / 2, v.data(), width / 2, width, 2, i420.data());
            ColorConversion::Nv12ToBgra(y.data(), width, uv.data(), width, width, 2, nv12.data());
            for (int pixel = 0; pixel < width * 2; ++pixel) {
                const std::array<std::uint8_t, 4> a { i420[4 * pixel], i420[4 * pixel + 1], i420[4 * pixel + 2], i420[4 * pixel + 3] };
                const std::array<std::uint8_t, 4> b { nv12[4 * pixel], nv12[4 * pixel + 1], nv12[4 * pixel + 2], nv12[4 * pixel + 3] };
                ASSERT_EQ(a, c.Bgra) << c.Name << " I420, path " << int(path) << ", pixel " << pixel;
                ASSERT_EQ(b, c.Bgra) << c.Name << " NV12, path " << int(path) << ", pixel " << pixel;
            }
        }
    });
}

// Byte for byte the plain path's output: random pictures of awkward shapes
// and strides, and one with every chroma pair.
TEST(ColorConversion, EveryPathWritesTheSameBytes)
{
    // Widths lie on, just below and just above multiples of 32 and 64, and odd heights leave a
    // last line without a partner.
    const ShapeCase shapes[] = { { 1920, 68, 0 }, { 64, 2, 0 }, { 94, 7, 6 }, { 32, 1, 3 }, { 130, 35, 2 }, { 2, 2, 0 }, { 33, 3, 1 }, { 62, 64, 5 } };
    std::vector<Planar> pictures;
    for (const auto& c : shapes)
        pictures.emplace_back(c.Width, c.Height, c.Padding, std::uint32_t(c.Width * 31 + c.Height));
    // Added last because the formula check at the end finds it through back().
    pictures.push_back(EveryChromaPair());
    std::vector<std::pair<Bytes, Bytes>> plain;
    OnEveryPath([&](Path path) {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Planar& p = pictures[i];
            Bytes i420 = p.I420Band(0, p.Height);
            Bytes nv12 = p.Nv12Band(0, p.Height);
            // OnEveryPath runs the plain path first, so this fills the reference list in picture
            // order before another path looks up plain[i].
            if (path == Path::Plain) {
                plain.emplace_back(std::move(i420), std::move(nv12));
                continue;
            }
            EXPECT_EQ(i420, plain[i].first) << p.Width << "x" << p.Height << " I420, path " << int(path);
            EXPECT_EQ(nv12, plain[i].second) << p.Width << "x" << p.Height << " NV12, path " << int(path);
        }
    });
    // Makes sure the plain path ran exactly once for each picture before its last entry is used
    // below.
    ASSERT_EQ(plain.size(), pictures.size());
    // The plain path itself follows the formula on the every-pair picture.
    const Planar& p = pictures.back();
    // Steps of 3 and 5 are odd, so the samples fall on all four positions within a cell without
    // converting every pixel singly.
    for (int y = 0; y < p.Height; y += 3) {
        for (int x = 0; x < p.Width; x += 5) {
            const auto expected = OnePixel(p.Y[std::size_t(y) * p.LumaStride + x], std::uint8_t(y / 2), std::uint8_t(x / 2), false);
            const std::size_t at = (std::size_t(y) * p.Width + x) * 4;
            ASSERT_EQ((std::array<std::uint8_t, 4> { plain.back().first[at], plain.back().first[at + 1], plain.back().first[at + 2], plain.back().first[at + 3] }), expected)
                << x << "," << y;
        }
    }
}

// Every (Y, U, V) there is, on every path and in both layouts, against the
// formula itself: 64 pictures whose chroma cells take every U, V pair (U by
// chroma line, V by chroma column), the four pixels of a cell four luma
// values each time.
TEST(ColorConversion, EveryPathIsExactForEveryInput)
{
    constexpr int size = 512;
    constexpr int chromaSize = size / 2;
    // No padding here; the interleaved plane is twice the size of U because it holds both values
    // of a cell.
    Bytes y(std::size_t(size) * size), u(std::size_t(chromaSize) * chromaSize), v(u.size()), uv(2 * u.size());
    for (int r = 0; r < chromaSize; ++r) {
        for (int c = 0; c < chromaSize; ++c) {
            const std::size_t at = std::size_t(r) * chromaSize + c;
            u[at] = uv[2 * at] = std::uint8_t(r);
            v[at] = uv[2 * at + 1] = std::uint8_t(c);
        }
    }
    // The sum is kept as a signed int until after the shift. For Y 81 and U 90, blue is (298 * 65
    // - 516 * 38 + 128) >> 8, that is -110 >> 8 or -1, and Clamp turns it into 0.
    const auto channel = [](int luma, int term) { return std::uint8_t(ColorConversion::Clamp((298 * (luma - 16) + term + 128) >> 8)); };
    Bytes expected(std::size_t(size) * size * 4), i420(expected.size()), nv12(expected.size());
    for (int round = 0; round < 64; ++round) {
        for (int line = 0; line < size; ++line) {
            for (int x = 0; x < size; ++x) {
                // The four pixels of a cell take 4 * round to 4 * round + 3, so 64 rounds cover
                // luma 0 to 255. With 65,536 chroma pairs per round that makes all 16,777,216
                // inputs.
                const int luma = 4 * round + 2 * (line & 1) + (x & 1);
                const int d = line / 2 - 128;
                const int e = x / 2 - 128;
                const std::size_t at = std::size_t(line) * size + x;
                y[at] = std::uint8_t(luma);
                expected[4 * at] = channel(luma, 516 * d);
                expected[4 * at + 1] = channel(luma, -100 * d - 208 * e);
                expected[4 * at + 2] = channel(luma, 409 * e);
                expected[4 * at + 3] = 255;
            }
        }
        OnEveryPath([&](Path path) {
            ColorConversion::I420ToBgra(y.data(), size, u.data(), chromaSize, v.data(), chromaSize, size, size, i420.data());
            ColorConversion::Nv12ToBgra(y.data(), size, uv.data(), size, size, size, nv12.data());
            for (const Bytes* out : { &i420, &nv12 }) {
                // Whole buffers are compared first; the search for the differing byte runs only
                // after a mismatch, so it can't reach the end.
                if (*out == expected)
                    continue;
                const auto [a, b] = std::mismatch(out->begin(), out->end(), expected.begin());
                const std::size_t pixel = std::size_t(a - out->begin()) / 4;
                // Turns the byte offset back into the input that failed: line / 2 is U and x / 2
                // is V, just as the chroma planes were filled.
                const std::size_t line = pixel / size, x = pixel % size;
                FAIL() << (out == &i420 ? "I420" : "NV12") << ", path " << int(path) << ": Y " << int(y[pixel])
                       << " U " << line / 2 << " V " << x / 2 << ", byte " << (a - out->begin()) % 4
                       << " is " << int(*a) << ", not " << int(*b);
            }
        });
    }
}
