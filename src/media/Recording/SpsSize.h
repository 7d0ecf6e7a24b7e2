#pragma once

namespace Ostrel::Media::Recording {

// Picture size announced by a sequence parameter set: visible (after
// cropping) and the coded macroblock grid.
struct SpsSize {
    int Width = 0;
    int Height = 0;
    int CodedWidth = 0;
    int CodedHeight = 0;

    bool operator==(const SpsSize&) const = default;
};

} // namespace Ostrel::Media::Recording
