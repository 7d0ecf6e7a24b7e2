/*
 * Writes and reads the message that carries clipboard text. Both ways refuse an empty text, apply
 * the same limits and clear their output first, so a failure leaves it empty.
 */
#include "ClipboardProtocol.h"

#include "contracts/Json/JsonWriter.h"
#include "contracts/Screen/ChannelEnvelope.h"

namespace Ostrel::Contracts::Screen {

bool ClipboardProtocol::TryFormat(const QString& text, QString& message)
{
    message.clear();
    if (text.isEmpty() || text.size() > MaxTextLength)
        return false;
    Json::JsonWriter writer(Json::Escaping::Relaxed);
    writer.StartObject().Int(u"v", 1).String(u"t", u"clipboard").String(u"text", text).EndObject();
    // The earlier limit counts UTF-16 units, this one bytes. 50,000 control characters written as
    // six-byte escapes would take 300,000 bytes and be refused here.
    if (writer.Bytes().size() > MaxMessageBytes)
        return false;
    message = writer.Text();
    return true;
}

bool ClipboardProtocol::TryParse(QByteArrayView bytes, QString& text)
{
    text.clear();
    Json::json document;
    if (!ChannelEnvelope::TryReadLimited(bytes, MaxMessageBytes, "\"clipboard\"", "clipboard", document))
        return false;
    auto read = Json::AsString(Json::Member(document, "text"));
    if (!read || read->isEmpty() || read->size() > MaxTextLength)
        return false;
    text = std::move(*read);
    return true;
}

} // namespace Ostrel::Contracts::Screen
