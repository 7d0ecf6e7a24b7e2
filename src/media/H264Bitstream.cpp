#include "media/H264Bitstream.h"

#include "media/Recording/H264Parameters.h"

#include <algorithm>

namespace Ostrel::Media {

namespace {

inline bool StartCodeAt(QByteArrayView data, qsizetype i)
{
    return data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
}

} // namespace

bool H264Bitstream::ContainsNal(QByteArrayView data, int type)
{
    for (qsizetype i = 0; i + 3 < data.size(); ++i) {
        if (StartCodeAt(data, i) && (static_cast<unsigned char>(data[i + 3]) & 0x1F) == type)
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
    while (i + 3 < data.size()) {
        if (!StartCodeAt(data, i)) {
            ++i;
            continue;
        }
        const qsizetype header = i + 3;
        const int type = static_cast<unsigned char>(data[header]) & 0x1F;
        if (type != 7 && type != 15) {
            i = header;
            continue;
        }
        qsizetype end = data.size();
        for (qsizetype j = header + 1; j + 2 < data.size(); ++j) {
            if (StartCodeAt(data, j)) {
                end = j;
                break;
            }
        }
        found = true;
        if (const auto one = Recording::H264Parameters::ReadSize(data.sliced(header, end - header))) {
            largest.Width = std::max(largest.Width, one->Width);
            largest.Height = std::max(largest.Height, one->Height);
            largest.CodedWidth = std::max(largest.CodedWidth, one->CodedWidth);
            largest.CodedHeight = std::max(largest.CodedHeight, one->CodedHeight);
        } else {
            allReadable = false;
        }
        i = end;
    }
    if (found && allReadable)
        size = largest;
    return found;
}

} // namespace Ostrel::Media
