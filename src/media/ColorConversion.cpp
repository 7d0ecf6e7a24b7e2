#include "media/ColorConversion.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Ostrel::Media {

namespace {

inline void StorePixel(std::uint8_t* out, int y, int u, int v)
{
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    out[0] = static_cast<std::uint8_t>(ColorConversion::Clamp((c + 516 * d + 128) >> 8));
    out[1] = static_cast<std::uint8_t>(ColorConversion::Clamp((c - 100 * d - 208 * e + 128) >> 8));
    out[2] = static_cast<std::uint8_t>(ColorConversion::Clamp((c + 409 * e + 128) >> 8));
    out[3] = 255;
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
        for (int i = 2 * r; i < 2 * r + 2 && i < p.height; ++i) {
            const std::uint8_t* yLine = p.luma + static_cast<std::ptrdiff_t>(i) * p.lumaStride;
            std::uint8_t* out = p.destination + static_cast<std::size_t>(i) * outStride;
            if (p.interleaved) {
                for (int x = 0; x < p.width; ++x)
                    StorePixel(out + 4 * x, yLine[x], uLine[x & ~1], uLine[x | 1]);
            } else {
                for (int x = 0; x < p.width; ++x)
                    StorePixel(out + 4 * x, yLine[x], uLine[x >> 1], vLine[x >> 1]);
            }
        }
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
