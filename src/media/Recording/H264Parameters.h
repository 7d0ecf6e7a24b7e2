#pragma once

#include "media/Recording/SpsSize.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>

namespace Ostrel::Media::Recording {

// The SPS and PPS NAL units (header byte included, no start code) of one
// stream, with its visible picture size.
struct H264Parameters {
    QByteArray Sps;
    QByteArray Pps;
    int Width = 0;
    int Height = 0;

    bool operator==(const H264Parameters&) const = default;

    // Same SPS and PPS bytes; the sizes take no part.
    bool SameAs(const H264Parameters* other) const;

    static std::optional<std::pair<int, int>> ReadDimensions(QByteArrayView sps);
    // Reads one SPS NAL unit up to its cropping fields; nothing when it is
    // truncated, malformed or announces a size out of range.
    static std::optional<SpsSize> ReadSize(QByteArrayView sps);
};

} // namespace Ostrel::Media::Recording
