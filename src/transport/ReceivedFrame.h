#pragma once

#include <QByteArray>
#include <QMetaType>

#include <cstdint>

namespace Ostrel::Transport {

// One received media frame. Video: the NAL units of one frame, each behind
// 00 00 00 01, stamped in 90 kHz units; sound: one Opus packet in 48 kHz
// units. Screen is 0 to 3, and 0 for sound, voice and cameras.
struct ReceivedFrame {
    QByteArray Data;
    std::uint32_t RtpTimestamp = 0;
    std::int32_t Screen = 0;

    // Data compares by identity: the same shared bytes, not equal bytes.
    friend bool operator==(const ReceivedFrame& a, const ReceivedFrame& b)
    {
        return a.Data.constData() == b.Data.constData() && a.Data.size() == b.Data.size()
            && a.RtpTimestamp == b.RtpTimestamp && a.Screen == b.Screen;
    }
};

} // namespace Ostrel::Transport

Q_DECLARE_METATYPE(Ostrel::Transport::ReceivedFrame)
