/*
 * Writes and reads the message that lists the file ids of a clipboard copy. Reading goes through
 * the shared envelope check, then tests the list item by item and hands it over only when the
 * whole of it is good.
 */
#include "ClipboardFilesProtocol.h"

#include "contracts/Json/JsonWriter.h"
#include "contracts/Screen/ChannelEnvelope.h"
#include "contracts/Screen/GuidText.h"

namespace Ostrel::Contracts::Screen {

// TryParse refuses a list that names an id twice, so the caller must pass distinct ids.
std::optional<QString> ClipboardFilesProtocol::Format(const QList<QUuid>& ids)
{
    if (ids.isEmpty() || ids.size() > MaxIds)
        return std::nullopt;
    Json::JsonWriter writer;
    writer.StartObject().Int(u"v", 1).String(u"t", u"clipboard-files").Name(u"ids").StartArray();
    for (const QUuid& id : ids)
        writer.String(GuidText::Hyphenated(id));
    writer.EndArray().EndObject();
    return writer.Text();
}

bool ClipboardFilesProtocol::TryParse(QByteArrayView bytes, QList<QUuid>& ids)
{
    ids.clear();
    Json::json document;
    if (!ChannelEnvelope::TryReadLimited(bytes, MaxMessageBytes, "\"clipboard-files\"", "clipboard-files", document))
        return false;
    const Json::json* list = Json::Member(document, "ids");
    if (!list || !list->is_array() || list->empty() || list->size() > static_cast<size_t>(MaxIds))
        return false;
    QList<QUuid> read;
    for (const Json::json& item : *list) {
        if (!item.is_string())
            return false;
        auto id = GuidText::ParseHyphenated(item.get_ref<const std::string&>());
        // The linear search for a duplicate stays cheap because the list was already limited to
        // MaxIds items.
        if (!id || read.contains(*id))
            return false;
        read.append(*id);
    }
    ids = std::move(read);
    return true;
}

} // namespace Ostrel::Contracts::Screen
