#pragma once

#include "media/DecodedImage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>

namespace Ostrel::Media {

class IH264Decoder {
public:
    // Supplies the BGRA buffer of a delivered picture: at least the given
    // number of bytes. The picture is written into the returned array's own
    // storage, so a caller can hand out the same buffer for every picture.
    using RentFunction = std::function<QByteArray(qsizetype)>;
    using ImageHandler = std::function<void(const DecodedImage&)>;

    // Outcomes of Decode.
    static constexpr int Clean = 0;
    static constexpr int Corrupted = 1;
    static constexpr int Failed = 2;

    virtual ~IH264Decoder() = default;

    // Decodes one Annex B access unit; each picture it completes is handed to
    // onImage on this thread before the call returns (converted only when
    // wantImage is set). Returns Clean, Corrupted when a picture carries the
    // decoder's corruption mark, or Failed when the unit was empty or the
    // decoder refused it (the decoder is then flushed and stays usable).
    virtual int Decode(QByteArrayView accessUnit, qint64 sampleTime, bool wantImage,
                       const RentFunction& rent, const ImageHandler& onImage) = 0;

    virtual void Dispose() = 0;
};

class H264Decoders {
public:
    static std::unique_ptr<IH264Decoder> Create();
};

} // namespace Ostrel::Media
