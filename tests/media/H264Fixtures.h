#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace OstrelTest::Media {

// A 4:2:0 picture with tightly packed planes.
struct YuvPicture {
    int Width = 0;
    int Height = 0;
    QByteArray Y;
    QByteArray U;
    QByteArray V;
    int ChromaWidth() const { return (Width + 1) / 2; }
    int ChromaHeight() const { return (Height + 1) / 2; }
};

// A deterministic picture that moves with index, so that P pictures carry
// real changes.
YuvPicture MakePicture(int width, int height, int index);

struct EncoderOptions {
    int Width = 64;
    int Height = 48;
    int Frames = 6;
    bool Lossless = false;
    // Extra x264 settings ("slices=4", "keyint=..."), appended to the defaults.
    QString X264Params;
    // Picture indexes encoded as IDR pictures besides the first.
    QList<int> ForcedIdr;
    // 4:4:4 chroma (flat grey) in place of 4:2:0.
    bool Chroma444 = false;
};

EncoderOptions Options(int width, int height, int frames, bool lossless = false);

struct EncodedStream {
    QList<QByteArray> AccessUnits; // one Annex B unit per picture
    QList<YuvPicture> Pictures;
};

// Encodes with libx264 through libavcodec: no B pictures, one packet per
// picture, SPS and PPS in front of every IDR picture. Empty when the encoder
// is missing.
std::optional<EncodedStream> Encode(const EncoderOptions& options);

// As Encode; throws when libx264 is missing.
EncodedStream MustEncode(const EncoderOptions& options);

// The NAL units of an Annex B unit (header byte first, no start code).
QList<QByteArray> SplitNals(QByteArrayView accessUnit);
// NAL units joined with four-byte start codes.
QByteArray JoinNals(const QList<QByteArray>& nals);
int NalType(const QByteArray& nal);

// Writes H.264 syntax elements MSB first.
class BitWriter {
public:
    BitWriter& Bits(std::uint64_t value, int count);
    BitWriter& Ue(std::uint32_t value);
    BitWriter& Se(int value);
    // rbsp_trailing_bits: a 1, then zeros to the byte boundary.
    BitWriter& Trailing();
    QByteArray Bytes() const;

private:
    QByteArray m_bytes;
    int m_bitCount = 0;
};

// Header byte, then the payload with emulation prevention bytes inserted.
QByteArray MakeNal(int refIdc, int type, const QByteArray& rbsp);

struct SpsFields {
    int Profile = 66;
    int Level = 30;
    int SpsId = 0;
    int ChromaFormat = 1;
    bool SeparateColourPlane = false;
    // Delta lists of the scaling lists, by index (an empty one is absent); none:
    // no matrix.
    QList<QList<int>> ScalingLists;
    int ScalingListCount = 8;
    bool WriteScalingMatrixFlag = true;
    int Log2MaxFrameNumMinus4 = 0;
    int PocType = 2;
    std::uint32_t PocLsbMinus4 = 0;
    QList<int> PocCycle;
    int WidthMbsMinus1 = 3;
    int HeightMapUnitsMinus1 = 2;
    bool FrameMbsOnly = true;
    int CropLeft = 0, CropRight = 0, CropTop = 0, CropBottom = 0;
};

// The RBSP of an SPS (no header byte), up to the cropping fields, with VUI
// absent and trailing bits.
QByteArray SpsRbsp(const SpsFields& fields);
// The SPS NAL unit: header 0x67 and the RBSP with emulation prevention.
QByteArray MakeSps(const SpsFields& fields);

// A slice NAL unit whose header carries first_mb_in_slice, slice_type,
// pic_parameter_set_id and frame_num in frameNumBits bits.
QByteArray MakeSlice(int type, int refIdc, std::uint32_t firstMb, std::uint32_t frameNum, int frameNumBits,
                     std::uint32_t ppsId = 0);

// Annex B with four-byte start codes.
QByteArray AnnexB(const QList<QByteArray>& nals);

} // namespace OstrelTest::Media
