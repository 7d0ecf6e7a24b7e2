/*
 * Reads an "unavailable" message into a coded reason. The caller's reason is reset before anything
 * is parsed, so a refused message does not leave an earlier one in place.
 */
#include "ScreenUnavailableProtocol.h"

#include "contracts/Screen/ChannelEnvelope.h"

namespace Ostrel::Contracts::Screen {

bool ScreenUnavailableProtocol::TryParse(QByteArrayView bytes, Texts::CodedText& reason)
{
    reason = Texts::CodedText(QString(), QString());
    Json::json document;
    if (!ChannelEnvelope::TryRead(bytes, "unavailable", document))
        return false;
    std::optional<Texts::CodedText> read;
    if (!Texts::CodedText::TryRead(document, "code", "reason", "args", read) || !read)
        return false;
    reason = std::move(*read);
    return true;
}

} // namespace Ostrel::Contracts::Screen
