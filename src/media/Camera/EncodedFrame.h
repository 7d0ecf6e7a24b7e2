#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Ostrel::Media {

// One Annex B access unit out of the camera encoder. Data compares by identity.
struct EncodedFrame {
    QByteArray Data;
    qint64 SampleTime100ns = 0;
    // The unit holds an IDR slice.
    bool IsKeyFrame = false;
    // From just before the picture went into the encoder until this unit came out.
    double EncodeMilliseconds = 0;

    bool operator==(const EncodedFrame& other) const
    {
        return Data.constData() == other.Data.constData() && Data.size() == other.Data.size()
            && SampleTime100ns == other.SampleTime100ns && IsKeyFrame == other.IsKeyFrame
            && EncodeMilliseconds == other.EncodeMilliseconds;
    }
};

} // namespace Ostrel::Media
