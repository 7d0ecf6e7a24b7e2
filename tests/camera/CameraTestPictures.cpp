/*
 * Makes predictable NV12 pictures, reorders them to I420 and measures how far two BGRA pictures
 * are apart. The functions keep no state, so the same size and index give the same bytes. They
 * take sizes on trust: width and height must be even and the arrays large enough.
 */
#include "CameraTestPictures.h"

#include <cstdlib>

namespace OstrelTest::Camera {

QByteArray MakeNv12(int width, int height, int index)
{
    QByteArray picture(qsizetype(width) * height * 3 / 2, '\0');
    auto* y = reinterpret_cast<unsigned char*>(picture.data());
    const int side = height / 4;
    // For 320 x 240 the side is 60 and the left edge runs through 0 to 259. The width must be
    // greater than a quarter of the height, or the remainder has no valid divisor.
    const int left = (index * 8) % (width - side);
    const int top = height / 3;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const bool inSquare = column >= left && column < left + side && row >= top && row < top + side;
            // The gradient stays within 32 to 159, so the square at 220 stands out everywhere.
            y[row * width + column] = inSquare ? 220 : static_cast<unsigned char>(32 + (column + row) * 128 / (width + height));
        }
    unsigned char* uv = y + qsizetype(width) * height;
    for (int row = 0; row < height / 2; ++row)
        for (int column = 0; column < width / 2; ++column) {
            uv[row * width + 2 * column] = static_cast<unsigned char>(96 + column * 64 / (width / 2));
            uv[row * width + 2 * column + 1] = static_cast<unsigned char>(160 - row * 64 / (height / 2));
        }
    return picture;
}

QByteArray Nv12ToI420(const QByteArray& nv12, int width, int height)
{
    const qsizetype n = qsizetype(width) * height;
    QByteArray out(n * 3 / 2, '\0');
    std::copy(nv12.constBegin(), nv12.constBegin() + n, out.begin());
    // For 4 x 2, bytes 8 and 10 are U and go to 8 and 9, while bytes 9 and 11 are V and go to 10
    // and 11.
    for (qsizetype i = 0; i < n / 4; ++i) {
        out[n + i] = nv12[n + 2 * i];
        out[n + n / 4 + i] = nv12[n + 2 * i + 1];
    }
    return out;
}

double MeanDifference(const QByteArray& a, const QByteArray& b, int width, int height)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a.constData());
    const auto* q = reinterpret_cast<const unsigned char*>(b.constData());
    long long total = 0;
    const qsizetype pixels = qsizetype(width) * height;
    // The fourth byte, alpha, is left out, as equal alpha would pull the mean down.
    for (qsizetype i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            total += std::abs(int(p[i * 4 + c]) - int(q[i * 4 + c]));
    return double(total) / double(pixels * 3);
}

} // namespace OstrelTest::Camera
