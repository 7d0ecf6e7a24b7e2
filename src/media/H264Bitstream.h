#pragma once

#include "media/Recording/SpsSize.h"

#include <QByteArrayView>

#include <optional>

namespace Ostrel::Media {

// Scans Annex B access units (start codes 00 00 01 or 00 00 00 01).
class H264Bitstream {
public:
    // Whether a NAL unit of this type (0-31) is in the access unit.
    static bool ContainsNal(QByteArrayView accessUnit, int type);

    // True when the unit holds at least one SPS (or subset SPS). size is the
    // largest of each dimension over them, or none when any is unreadable.
    static bool TryReadSps(QByteArrayView accessUnit, std::optional<Recording::SpsSize>& size);
};

} // namespace Ostrel::Media
