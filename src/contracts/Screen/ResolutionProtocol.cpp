/*
 * Composes the request that changes one screen's resolution and parses two kinds of reply: the
 * list of modes a screen offers and the outcome of a request. Both parsers reset their output
 * first, pass the bytes through TryRead, check the values with TryGetScreen, TryGetSide and
 * TryGetSize, and fill a local that is moved out only once everything has passed. A false return
 * therefore leaves a default value, not a half-filled one.
 */
#include "ResolutionProtocol.h"

#include "contracts/Screen/ChannelEnvelope.h"
#include "contracts/Screen/ComposedText.h"

namespace Ostrel::Contracts::Screen {

QString ScreenSize::ToString() const
{
    return QString::number(Width) + QStringLiteral(" \u00D7 ") + QString::number(Height);
}

QString ResolutionProtocol::FormatRequest(int32_t screen, const std::optional<ScreenSize>& size)
{
    QString text = ComposedText::Start(u"resolution");
    ComposedText::AppendInt(text, u"s", screen);
    if (size) {
        ComposedText::AppendInt(text, u"w", size->Width);
        ComposedText::AppendInt(text, u"h", size->Height);
    } else {
        ComposedText::AppendInt(text, u"original", 1);
    }
    // The object is still open after the last AppendInt, so the closing brace is added here.
    return text + u'}';
}

bool ResolutionProtocol::TryGetScreen(const Json::json& object, int32_t& screen)
{
    auto value = Json::AsInt32(Json::Member(object, "s"));
    // The highest index, 3, fits ScreenLayoutProtocol::MaxScreens of 4; a change to one needs a
    // change to the other.
    if (!value || *value < 0 || *value > 3)
        return false;
    screen = *value;
    return true;
}

bool ResolutionProtocol::TryGetSide(const Json::json* value, int32_t& side)
{
    auto read = Json::AsInt32(value);
    if (!read || *read < 1 || *read > 16384)
        return false;
    side = *read;
    return true;
}

bool ResolutionProtocol::TryGetSize(const Json::json& object, std::string_view width, std::string_view height,
                                    ScreenSize& size)
{
    // Both sides go into a local first, so a good width with a bad height leaves the caller's size
    // untouched.
    ScreenSize read;
    if (!TryGetSide(Json::Member(object, width), read.Width) || !TryGetSide(Json::Member(object, height), read.Height))
        return false;
    size = read;
    return true;
}

bool ResolutionProtocol::TryRead(QByteArrayView bytes, std::string_view kind, Json::json& document)
{
    // The search text has no closing quote, so one search lets through "resolutions",
    // "resolution-done" and "resolution-failed" alike.
    if (!bytes.contains(QByteArrayView("\"resolution")))
        return false;
    return ChannelEnvelope::TryRead(bytes, kind, document);
}

bool ResolutionProtocol::TryParseResolutions(QByteArrayView bytes, ScreenResolutions& resolutions)
{
    resolutions = ScreenResolutions {};
    Json::json document;
    if (!TryRead(bytes, "resolutions", document))
        return false;
    ScreenResolutions read;
    if (!TryGetScreen(document, read.Screen) || !TryGetSize(document, "w", "h", read.Current))
        return false;
    const Json::json* modes = Json::Member(document, "m");
    // An empty array passes; more than MaxModes entries, or a single bad pair further down,
    // refuses the whole message.
    if (!modes || !modes->is_array() || modes->size() > static_cast<size_t>(MaxModes))
        return false;
    // Either member demands the other: "ow" without "oh" refuses the message, while neither of
    // them leaves Original empty.
    if (Json::Member(document, "ow") || Json::Member(document, "oh")) {
        ScreenSize original;
        if (!TryGetSize(document, "ow", "oh", original))
            return false;
        read.Original = original;
    }
    for (const Json::json& mode : *modes) {
        ScreenSize size;
        if (!mode.is_array() || mode.size() != 2 || !TryGetSide(&mode[0], size.Width) || !TryGetSide(&mode[1], size.Height))
            return false;
        read.Modes.append(size);
    }
    resolutions = std::move(read);
    return true;
}

bool ResolutionProtocol::TryParseResult(QByteArrayView bytes, ResolutionResult& result)
{
    result = ResolutionResult {};
    Json::json document;
    if (TryRead(bytes, "resolution-done", document)) {
        ResolutionResult done;
        ScreenSize size;
        if (!TryGetScreen(document, done.Screen) || !TryGetSize(document, "w", "h", size))
            return false;
        done.Current = size;
        result = std::move(done);
        return true;
    }
    // Reached only when the message is not a "resolution-done"; one of that kind with bad values
    // has already returned false above.
    if (!TryRead(bytes, "resolution-failed", document))
        return false;
    ResolutionResult failed;
    std::optional<Texts::CodedText> error;
    // CodedText::TryRead fills error whenever it returns true, so a parsed result holds either
    // Current or Error, not both.
    if (!TryGetScreen(document, failed.Screen) || !Texts::CodedText::TryRead(document, "code", "reason", "args", error))
        return false;
    failed.Error = std::move(error);
    result = std::move(failed);
    return true;
}

} // namespace Ostrel::Contracts::Screen
