#pragma once

#include <cstdint>

namespace Ostrel::Media {

// 4:2:0 YUV (BT.601, limited range) to BGRA in integer arithmetic. The output
// is width x height pixels, rows packed back to back, alpha 255. Pictures
// taller than one block of 32 lines are converted in parallel on the thread
// pool; every call returns only when the whole picture is written.
class ColorConversion {
public:
    // Chroma lines per block of work.
    static constexpr int BlockChromaLines = 16;

    // NV12: a luma plane and one plane of interleaved U, V byte pairs.
    static void Nv12ToBgra(const std::uint8_t* luma, int lumaStride,
                           const std::uint8_t* chroma, int chromaStride,
                           int width, int height, std::uint8_t* destination);

    // I420: a luma plane, a U plane and a V plane.
    static void I420ToBgra(const std::uint8_t* luma, int lumaStride,
                           const std::uint8_t* u, int uStride,
                           const std::uint8_t* v, int vStride,
                           int width, int height, std::uint8_t* destination);

    static int Clamp(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

    // How many blocks a picture of this height is split into.
    static int BlockCount(int height);

    // The code paths. The best one the processor has is chosen once; tests
    // and benchmarks may pick another. Every path writes the same bytes.
    enum class Path { Plain, Sse2, Avx2, Avx512 };
    static bool IsSupported(Path path);
    // Process-wide; a path the processor lacks is refused (false).
    static bool UsePath(Path path);
    static Path CurrentPath();

    // Pool threads that join the calling thread on a picture of several
    // blocks, at most; process-wide, at least 1. Benchmarks compare counts.
    static void UseHelpers(int count);
    static int Helpers();
};

} // namespace Ostrel::Media
