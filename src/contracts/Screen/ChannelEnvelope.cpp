/*
 * Parses a message and checks its version and type before handing the document over. The limited
 * variant tests the raw bytes first and then relies on the plain one, and the output is written
 * only on success.
 */
#include "ChannelEnvelope.h"

namespace Ostrel::Contracts::Screen {

bool ChannelEnvelope::TryRead(QByteArrayView bytes, std::string_view kind, Json::json& document) noexcept
{
    std::optional<Json::json> parsed = Json::Parse(bytes);
    if (!parsed || !parsed->is_object())
        return false;
    // AsInt32 takes only integer literals: 1.0 and 1e0 are refused.
    if (Json::AsInt32(Json::Member(*parsed, "v")) != 1)
        return false;
    const Json::json* type = Json::Member(*parsed, "t");
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != kind)
        return false;
    document = std::move(*parsed);
    return true;
}

bool ChannelEnvelope::TryReadLimited(QByteArrayView bytes, qsizetype maxBytes, QByteArrayView mustContain,
                                     std::string_view kind, Json::json& document) noexcept
{
    // The search can only spare a parse: a match elsewhere in the message still has to pass the
    // type check in TryRead.
    if (bytes.size() > maxBytes || !bytes.contains(mustContain))
        return false;
    return TryRead(bytes, kind, document);
}

} // namespace Ostrel::Contracts::Screen
