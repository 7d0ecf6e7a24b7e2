/*
 * Checks that the reference pictures of an H.264 stream arrive without a gap, by comparing the
 * frame_num values of the slice headers. Accept cuts the access unit at its start codes and passes
 * the NAL payloads to the readers above it, which decode just the leading header fields through
 * BitReader. A sequence parameter set supplies the modulus, an IDR slice the starting value, and
 * later slices are measured against the last reference picture. That state lives on between calls,
 * so units must come in the order received.
 */
#include "media/FrameContinuity.h"

#include <bit>
#include <optional>

namespace Ostrel::Media {

namespace {

// Reads the bits of a NAL payload in place, stepping over emulation
// prevention bytes; reading past the end yields zeros and sets overrun.
class BitReader {
public:
    BitReader(const unsigned char* data, qsizetype size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool Overrun() const { return m_overrun; }

    std::uint32_t Bit()
    {
        // At a byte boundary, a 03 after two zero bytes is dropped: 00 00 03 01 reads as 00 00 01.
        // The zero count restarts there, since the inserted byte ends the run.
        if (m_bit == 0) {
            if (m_zeros >= 2 && m_position < m_size && m_data[m_position] == 0x03) {
                ++m_position;
                m_zeros = 0;
            }
            if (m_position >= m_size) {
                m_overrun = true;
                return 0;
            }
            m_zeros = m_data[m_position] == 0 ? m_zeros + 1 : 0;
        }
        const std::uint32_t bit = (m_data[m_position] >> (7 - m_bit)) & 1;
        if (++m_bit == 8) {
            m_bit = 0;
            ++m_position;
        }
        return bit;
    }

    std::uint32_t Bits(int n)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | Bit();
        return value;
    }

    // Unsigned Exp-Golomb: n zeros, a 1, then n more bits. For 00101 the two zeros give 3 and the
    // final 01 adds 1, so the value is 4.
    std::uint32_t Ue()
    {
        int zeros = 0;
        while (Bit() == 0) {
            if (m_overrun)
                return 0;
            // Keeps the shift below within 32 bits; a longer run is treated like a read past the
            // end.
            if (++zeros > 30) {
                m_overrun = true;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + Bits(zeros);
    }

private:
    const unsigned char* m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    int m_bit = 0;
    int m_zeros = 0;
    bool m_overrun = false;
};

// Returns the modulus of frame_num, or 0, which Accept takes as unknown. The fields before it vary
// in length, so they must be read in order even where their values are dropped.
std::uint32_t ReadMaxFrameNum(const unsigned char* payload, qsizetype size)
{
    BitReader reader(payload, size);
    const std::uint32_t profileIdc = reader.Bits(8);
    reader.Bits(16);
    reader.Ue(); // seq_parameter_set_id
    switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
        if (reader.Ue() == 3) // chroma_format_idc
            reader.Bit(); // separate_colour_plane_flag
        reader.Ue(); // bit_depth_luma_minus8
        reader.Ue(); // bit_depth_chroma_minus8
        reader.Bit(); // qpprime_y_zero_transform_bypass_flag
        if (reader.Bit() == 1) // scaling lists are not parsed
            return 0;
        break;
    default:
        break;
    }
    const std::uint32_t log2MaxFrameNumMinus4 = reader.Ue();
    if (reader.Overrun() || log2MaxFrameNumMinus4 > 12)
        return 0;
    // A coded 0 gives 16, the largest accepted value, 12, gives 65536.
    return 1u << (log2MaxFrameNumMinus4 + 4);
}

std::optional<std::uint32_t> ReadFrameNum(const unsigned char* payload, qsizetype size, std::uint32_t maxFrameNum)
{
    BitReader reader(payload, size);
    if (reader.Ue() != 0) // only the first slice of a picture counts
        return std::nullopt;
    reader.Ue(); // slice_type
    reader.Ue(); // pic_parameter_set_id
    // The modulus is a power of two, so its trailing zeros are the width of the field: 16 gives 4
    // bits.
    const std::uint32_t frameNum = reader.Bits(std::countr_zero(maxFrameNum));
    if (reader.Overrun())
        return std::nullopt;
    return frameNum;
}

// Index of the 00 00 01 found from position from, or -1.
qsizetype FindStartCode(const unsigned char* data, qsizetype size, qsizetype from)
{
    for (qsizetype i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return -1;
}

} // namespace

bool FrameContinuity::Accept(QByteArrayView accessUnit)
{
    const auto* data = reinterpret_cast<const unsigned char*>(accessUnit.data());
    const qsizetype size = accessUnit.size();
    bool continuous = true;

    qsizetype code = FindStartCode(data, size, 0);
    while (code >= 0) {
        const qsizetype start = code + 3;
        code = FindStartCode(data, size, start);
        qsizetype end = size;
        // A zero just before 00 00 01 is taken as part of a four-byte start code and kept out of
        // this NAL.
        if (code >= 0)
            end = (code > start && data[code - 1] == 0) ? code - 1 : code;
        if (end - start <= 1)
            continue;

        const unsigned char header = data[start];
        const int type = header & 0x1F;
        const unsigned char* payload = data + start + 1;
        const qsizetype payloadSize = end - start - 1;
        if (type == 7) {
            m_maxFrameNum = ReadMaxFrameNum(payload, payloadSize);
            // Numbers counted under the earlier parameter set no longer serve as a base;
            // comparison resumes at the next IDR slice.
            m_hasPrevious = false;
            m_previousFrameNum = 0;
        } else if ((type == 5 || type == 1) && m_maxFrameNum > 0) {
            const auto frameNum = ReadFrameNum(payload, payloadSize, m_maxFrameNum);
            if (!frameNum)
                continue;
            if (type == 5) {
                m_hasPrevious = true;
                m_previousFrameNum = *frameNum;
            } else if (m_hasPrevious) {
                // With a modulus of 16, 0 is the successor of 15, while a 6 after a 4 is a gap.
                if (*frameNum != (m_previousFrameNum + 1) % m_maxFrameNum)
                    continuous = false;
                // Only a picture with a non-zero nal_ref_idc moves the base: after reference 4, a
                // non-reference 5 and the following picture's 5 both pass.
                if ((header & 0x60) != 0)
                    m_previousFrameNum = *frameNum;
            }
        }
    }
    return continuous;
}

} // namespace Ostrel::Media
