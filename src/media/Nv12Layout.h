#pragma once

namespace Ostrel::Media {

// The display area a decoder announces inside its coded picture.
struct Nv12Aperture {
    bool Valid = false;
    int Width = 0;
    int Height = 0;
};

// Where the pixels of the decoder's current output lie: Rows lines of luma at
// Stride bytes each, then (for NV12) the interleaved chroma plane; Width and
// Height are the visible picture, both even. An invalid layout is all zero.
struct Nv12Layout {
    bool Valid = false;
    int Rows = 0;
    int Stride = 0;
    int Width = 0;
    int Height = 0;

    static constexpr int MaxStride = 16384;

    static Nv12Layout Bound(int width, int height, int stride, Nv12Aperture aperture = {});

    bool operator==(const Nv12Layout&) const = default;
};

} // namespace Ostrel::Media
