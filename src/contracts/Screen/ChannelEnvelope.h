#pragma once

#include "contracts/Json/JsonRead.h"

#include <QByteArrayView>

#include <string_view>

namespace Ostrel::Contracts::Screen {

// The "v"/"t" envelope shared by every message of the screen channel.
class ChannelEnvelope {
public:
    // True when the bytes are one strict JSON object whose "v" is the integer 1
    // and whose "t" is the string `kind`; the document is then the caller's.
    // Never throws, whatever the bytes hold.
    static bool TryRead(QByteArrayView bytes, std::string_view kind, Json::json& document) noexcept;
    // The same behind a size limit and a byte search, both before any parsing.
    static bool TryReadLimited(QByteArrayView bytes, qsizetype maxBytes, QByteArrayView mustContain,
                               std::string_view kind, Json::json& document) noexcept;
};

} // namespace Ostrel::Contracts::Screen
