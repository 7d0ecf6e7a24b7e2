/*
 * Finds NAL units in an access unit by their start codes, without decoding them. Both public
 * methods walk the data through NextStartCode and read the type from the low five bits of the byte
 * after the code; TryReadSps also cuts out the parameter sets and has H264Parameters read their
 * sizes.
 */
#include "media/H264Bitstream.h"

#include "media/Recording/H264Parameters.h"

#include <algorithm>
#include <cstring>

namespace Ostrel::Media {

namespace {

// The first start code 0, 0, 1 at an offset from first to last (both
// included), or -1. memchr finds the 1s: a picture's slices are long, and
// this runs on every access unit before it is decoded.
qsizetype NextStartCode(QByteArrayView data, qsizetype first, qsizetype last)
{
    // Also covers data too short for a start code and a header, where the callers' last offset is
    // negative.
    if (first > last)
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // The search starts at the third byte of the first candidate, so looking two bytes back stays
    // inside the data.
    const unsigned char* at = bytes + first + 2;
    const unsigned char* end = bytes + last + 3;
    while (at < end) {
        const auto* one = static_cast<const unsigned char*>(std::memchr(at, 1, std::size_t(end - at)));
        if (one == nullptr)
            return -1;
        if (one[-1] == 0 && one[-2] == 0)
            return one - 2 - bytes;
        at = one + 1;
    }
    return -1;
}

} // namespace

bool H264Bitstream::ContainsNal(QByteArrayView data, int type)
{
    for (qsizetype i = NextStartCode(data, 0, data.size() - 4); i >= 0; i = NextStartCode(data, i + 1, data.size() - 4)) {
        if ((static_cast<unsigned char>(data[i + 3]) & 0x1F) == type)
            return true;
    }
    return false;
}

bool H264Bitstream::TryReadSps(QByteArrayView data, std::optional<Recording::SpsSize>& size)
{
    size.reset();
    bool found = false;
    bool allReadable = true;
    Recording::SpsSize largest;
    qsizetype i = 0;
    while ((i = NextStartCode(data, i, data.size() - 4)) >= 0) {
        const qsizetype header = i + 3;
        const int type = static_cast<unsigned char>(data[header]) & 0x1F;
        if (type != 7 && type != 15) {
            i = header;
            continue;
        }
        // The limit is one further than in the loop, because a start code that ends the data still
        // closes this set even with no header after it.
        const qsizetype next = NextStartCode(data, header + 1, data.size() - 3);
        const qsizetype end = next >= 0 ? next : data.size();
        found = true;
        if (const auto one = Recording::H264Parameters::ReadSize(data.sliced(header, end - header))) {
            // Each side grows on its own: 1920x1080 and 1280x1440 together give 1920x1440, a bound
            // for both.
            largest.Width = std::max(largest.Width, one->Width);
            largest.Height = std::max(largest.Height, one->Height);
            largest.CodedWidth = std::max(largest.CodedWidth, one->CodedWidth);
            largest.CodedHeight = std::max(largest.CodedHeight, one->CodedHeight);
        } else {
            allReadable = false;
        }
        // Resumes on the next start code itself, so that an adjacent parameter set is examined
        // too.
        i = end;
    }
    if (found && allReadable)
        size = largest;
    return found;
}

} // namespace Ostrel::Media
