#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string_view>

namespace Ostrel::Contracts::Files {

// Whether a side's microphone ("mic") or camera ("cam") is on, on the "voice"
// channel.
class VoiceProtocol {
public:
    // The kind is written as given.
    static QString FormatState(QStringView kind, bool on);
    // Reads the first JSON value of the bytes; whatever follows it is ignored.
    // False, and off, for anything but a state of that kind.
    static bool TryParseState(QByteArrayView bytes, std::string_view kind, bool& on) noexcept;
};

} // namespace Ostrel::Contracts::Files
