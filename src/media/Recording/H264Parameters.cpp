/*
 * Reads the picture size out of an H.264 SPS and compares parameter sets. ReadSize strips the
 * escape bytes, then Parse walks the fields through a BitReader in bitstream order. No field has a
 * fixed position, so even unused ones must be read to reach the size and cropping. Running out of
 * data, a bad code or a size out of range throws InvalidSps, which ReadSize turns into an empty
 * result.
 */
#include "media/Recording/H264Parameters.h"

#include <cstdint>
#include <stdexcept>

namespace Ostrel::Media::Recording {

namespace {

constexpr long long MaxCodedSide = 16384;

// A type of its own, so that ReadSize catches parse failures and lets other exceptions through.
class InvalidSps : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BitReader {
public:
    explicit BitReader(QByteArray rbsp)
        : m_bytes(std::move(rbsp))
    {
    }

    // Takes bits from the highest of each byte downwards. The result is an int, so n must not
    // exceed 31.
    int Read(int n)
    {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (m_position >= static_cast<long long>(m_bytes.size()) * 8)
                throw InvalidSps("SPS tronqué.");
            const auto byte = static_cast<std::uint8_t>(m_bytes[m_position >> 3]);
            value = (value << 1) | ((byte >> (7 - (m_position & 7))) & 1);
            ++m_position;
        }
        return value;
    }

    // Exp-Golomb code: count the zeros before the first 1, read as many bits after it, and add
    // 2^zeros - 1. For 00101 that is two zeros, then 01, so 3 + 1 = 4. With 32 zeros the value
    // could pass 32 bits and is refused.
    std::uint32_t ReadUnsigned()
    {
        int zeros = 0;
        while (Read(1) == 0) {
            if (++zeros == 32)
                throw InvalidSps("Code Exp-Golomb invalide.");
        }
        if (zeros == 0)
            return 0;
        // Read() takes at most 31 bits; the 31-zero code needs one more.
        if (zeros == 31)
            return (((1u << 31) - 1) + ((static_cast<std::uint32_t>(Read(30)) << 1) | static_cast<std::uint32_t>(Read(1))));
        return ((1u << zeros) - 1) + static_cast<std::uint32_t>(Read(zeros));
    }

    long long ReadSigned()
    {
        const long long v = ReadUnsigned();
        // Codes alternate in sign: 1, 2, 3, 4 become 1, -1, 2, -2. The 64-bit type is needed since
        // v can exceed an int.
        return (v & 1) ? (v + 1) / 2 : -(v / 2);
    }

private:
    QByteArray m_bytes;
    long long m_position = 0;
};

QByteArray RemoveEmulationPrevention(QByteArrayView payload)
{
    QByteArray out;
    out.reserve(payload.size());
    int zeros = 0;
    for (const char c : payload) {
        const auto byte = static_cast<std::uint8_t>(c);
        // An encoder puts 03 after two zeros so that no start code appears inside the unit: 00 00
        // 03 01 becomes 00 00 01. The count restarts, so in 00 00 03 03 the second 03 is kept as
        // data.
        if (byte == 0x03 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        out.append(c);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

void SkipScalingList(BitReader& reader, int entries)
{
    int lastScale = 8;
    for (int j = 0; j < entries; ++j) {
        const long long delta = reader.ReadSigned();
        const int nextScale = static_cast<int>((lastScale + delta + 256) % 256);
        // A zero ends the list early and no more deltas follow in the stream. From the initial 8,
        // a first delta of -8 stops after one code.
        if (nextScale == 0)
            return;
        lastScale = nextScale;
    }
}

// Profiles whose SPS carries chroma format, bit depth and scaling fields. A wrong answer would
// shift every field read after them.
bool HasChromaFields(int profileIdc)
{
    switch (profileIdc) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122:
    case 128: case 134: case 135: case 138: case 139: case 244:
        return true;
    default:
        return false;
    }
}

SpsSize Parse(QByteArrayView sps)
{
    // The unit's header byte is not part of the fields.
    BitReader reader(RemoveEmulationPrevention(sps.sliced(1)));
    const int profileIdc = reader.Read(8);
    reader.Read(16);
    reader.ReadUnsigned(); // seq_parameter_set_id

    // Profiles without the field use 4:2:0, which is 1.
    long long chromaFormatIdc = 1;
    int separateColourPlane = 0;
    if (HasChromaFields(profileIdc)) {
        chromaFormatIdc = reader.ReadUnsigned();
        if (chromaFormatIdc == 3)
            separateColourPlane = reader.Read(1);
        reader.ReadUnsigned(); // bit_depth_luma_minus8
        reader.ReadUnsigned(); // bit_depth_chroma_minus8
        reader.Read(1); // qpprime_y_zero_transform_bypass_flag
        if (reader.Read(1) == 1) {
            // Six 4x4 lists come first, then 8x8 ones: two, or six for 4:4:4.
            const int lists = chromaFormatIdc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (reader.Read(1) == 1)
                    SkipScalingList(reader, i < 6 ? 16 : 64);
            }
        }
    }

    reader.ReadUnsigned(); // log2_max_frame_num_minus4
    const std::uint32_t picOrderCntType = reader.ReadUnsigned();
    if (picOrderCntType == 0) {
        reader.ReadUnsigned();
    } else if (picOrderCntType == 1) {
        reader.Read(1);
        reader.ReadSigned();
        reader.ReadSigned();
        const std::uint32_t cycle = reader.ReadUnsigned();
        // Each value takes at least one bit, so a huge count runs out of data.
        for (std::uint32_t i = 0; i < cycle; ++i)
            reader.ReadSigned();
    }

    reader.ReadUnsigned(); // max_num_ref_frames
    reader.Read(1); // gaps_in_frame_num_value_allowed_flag
    const long long widthInMbsMinus1 = reader.ReadUnsigned();
    const long long heightInMapUnitsMinus1 = reader.ReadUnsigned();
    const int frameMbsOnly = reader.Read(1);
    if (frameMbsOnly == 0)
        reader.Read(1); // mb_adaptive_frame_field_flag
    reader.Read(1); // direct_8x8_inference_flag
    long long cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (reader.Read(1) == 1) {
        cropLeft = reader.ReadUnsigned();
        cropRight = reader.ReadUnsigned();
        cropTop = reader.ReadUnsigned();
        cropBottom = reader.ReadUnsigned();
    }

    // Separately coded colour planes are cropped like monochrome, in single pixels.
    const long long chromaArrayType = separateColourPlane == 1 ? 0 : chromaFormatIdc;
    const long long cropUnitX = (chromaArrayType == 0 || chromaArrayType == 3) ? 1 : 2;
    const long long subHeightC = chromaArrayType == 1 ? 2 : 1;
    // Cropping counts in chroma rows, doubled when the stream may hold fields. For 1080 lines, 68
    // macroblock rows give 1088, and a bottom crop of 4 units of 2 removes 8.
    const long long cropUnitY = subHeightC * (2 - frameMbsOnly);

    const long long codedWidth = (widthInMbsMinus1 + 1) * 16;
    const long long codedHeight = (2 - frameMbsOnly) * (heightInMapUnitsMinus1 + 1) * 16;
    const long long width = codedWidth - cropUnitX * (cropLeft + cropRight);
    const long long height = codedHeight - cropUnitY * (cropTop + cropBottom);
    // The coded limits also bound the visible size, since cropping only subtracts, so the casts to
    // int below lose nothing.
    if (codedWidth > MaxCodedSide || codedHeight > MaxCodedSide || width <= 0 || height <= 0)
        throw InvalidSps("SPS hors limites.");
    return SpsSize { static_cast<int>(width), static_cast<int>(height),
                     static_cast<int>(codedWidth), static_cast<int>(codedHeight) };
}

} // namespace

bool H264Parameters::SameAs(const H264Parameters* other) const
{
    return other != nullptr && other->Sps == Sps && other->Pps == Pps;
}

std::optional<std::pair<int, int>> H264Parameters::ReadDimensions(QByteArrayView sps)
{
    const auto size = ReadSize(sps);
    if (!size)
        return std::nullopt;
    return std::pair { size->Width, size->Height };
}

std::optional<SpsSize> H264Parameters::ReadSize(QByteArrayView sps)
{
    // Header, profile, constraint and level bytes must be there; this also keeps sliced(1) within
    // the data.
    if (sps.size() < 4)
        return std::nullopt;
    try {
        return Parse(sps);
    } catch (const InvalidSps&) {
        return std::nullopt;
    }
}

} // namespace Ostrel::Media::Recording
