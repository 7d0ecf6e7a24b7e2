/*
 * Converts packed NV12 and I420 camera pictures in memory, to BGRA for display or from I420 to
 * NV12. Both conversions check sizes before touching raw pointers, then write through StorageOf
 * into the caller's existing buffer.
 */
#include "media/Camera/CameraPixels.h"

#include "common/Errors.h"
#include "media/ColorConversion.h"

#include <cstring>

namespace Ostrel::Media {

namespace {

// QByteArray::data() would give a shared array a new block, and the other holders would miss the
// new picture. The write therefore goes through constData(), except for an array without a block
// of its own, such as one made by fromRawData, where data() allocates one first.
std::uint8_t* StorageOf(QByteArray& array)
{
    if (!array.data_ptr().isMutable())
        return reinterpret_cast<std::uint8_t*>(array.data());
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(array.constData()));
}

} // namespace

void CameraPixels::ToBgra(const CameraFrame& frame, QByteArray& bgra)
{
    if (bgra.isNull())
        throw ArgumentError(QStringLiteral("bgra"));
    if (frame.Width <= 0 || frame.Height <= 0)
        throw ArgumentError(QStringLiteral("bgra"), QStringLiteral("Tampon trop petit pour l'image."));
    const qsizetype n = qsizetype(frame.Width) * frame.Height;
    if (bgra.size() < n * 4 || frame.Data.size() < n * 3 / 2)
        throw ArgumentError(QStringLiteral("bgra"), QStringLiteral("Tampon trop petit pour l'image."));

    const auto* data = reinterpret_cast<const std::uint8_t*>(frame.Data.constData());
    std::uint8_t* out = StorageOf(bgra);
    if (frame.Format == CameraPixelFormat::Nv12) {
        ColorConversion::Nv12ToBgra(data, frame.Width, data + n, frame.Width, frame.Width, frame.Height, out);
    } else {
        const int chromaStride = frame.Width / 2;
        // At 640 x 480, n is 307200: U starts there, V at 384000, and each chroma row has 320
        // bytes.
        ColorConversion::I420ToBgra(data, frame.Width, data + n, chromaStride, data + n + n / 4, chromaStride,
                                    frame.Width, frame.Height, out);
    }
}

void CameraPixels::I420ToNv12(QByteArrayView source, int width, int height, QByteArray& destination)
{
    if (width <= 0 || height <= 0)
        throw ArgumentError(QStringLiteral("width"), QStringLiteral("Taille d'image invalide."));
    const qsizetype n = qsizetype(width) * height;
    const qsizetype q = n / 4;
    if (source.size() < n + 2 * q)
        throw ArgumentError(QStringLiteral("source"), QStringLiteral("Tampon trop petit pour l'image."));
    if (destination.size() < n + 2 * q)
        throw ArgumentError(QStringLiteral("destination"), QStringLiteral("Tampon trop petit pour l'image."));

    const auto* in = reinterpret_cast<const std::uint8_t*>(source.data());
    std::uint8_t* out = StorageOf(destination);
    std::memcpy(out, in, n);
    const std::uint8_t* u = in + n;
    const std::uint8_t* v = in + n + q;
    std::uint8_t* uv = out + n;
    // With a 4 x 2 picture, n is 8 and q is 2: U bytes 8 and 9 and V bytes 10 and 11 become U0 V0
    // U1 V1 at 8 to 11.
    for (qsizetype i = 0; i < q; ++i) {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
    }
}

} // namespace Ostrel::Media
