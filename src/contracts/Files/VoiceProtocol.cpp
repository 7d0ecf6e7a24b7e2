/*
 * Writes and reads the small on/off messages of the voice channel. Reading takes the first JSON
 * value, then checks version, kind and state in turn, and sets the result only when all of them
 * hold.
 */
#include "VoiceProtocol.h"

#include "contracts/Json/JsonRead.h"
#include "contracts/Screen/ComposedText.h"

namespace Ostrel::Contracts::Files {

namespace {

using Json::json;

// The first value of the bytes, leaving whatever follows unread.
std::optional<json> ParseFirstValue(QByteArrayView bytes) noexcept
{
    // Non-strict parsing stops after one value, where json::parse would demand the end of input.
    // Syntax errors return false; the catch takes what can still throw, such as a failed
    // allocation, which would otherwise end the program through noexcept.
    try {
        json value;
        nlohmann::detail::json_sax_dom_parser<json> sax(value, /*allow_exceptions*/ false);
        if (!json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, /*strict*/ false,
                             /*ignore_comments*/ false))
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString VoiceProtocol::FormatState(QStringView kind, bool on)
{
    QString text = Screen::ComposedText::Start(kind);
    Screen::ComposedText::AppendInt(text, u"on", on ? 1 : 0);
    return text + u'}';
}

bool VoiceProtocol::TryParseState(QByteArrayView bytes, std::string_view kind, bool& on) noexcept
{
    on = false;
    std::optional<json> value = ParseFirstValue(bytes);
    if (!value || !value->is_object())
        return false;
    if (Json::AsInt32(Json::Member(*value, "v")) != 1)
        return false;
    const json* type = Json::Member(*value, "t");
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != kind)
        return false;
    std::optional<int32_t> state = Json::AsInt32(Json::Member(*value, "on"));
    if (!state)
        return false;
    // Any non-zero integer means on; a JSON true was refused above, not being an integer.
    on = *state != 0;
    return true;
}

} // namespace Ostrel::Contracts::Files
