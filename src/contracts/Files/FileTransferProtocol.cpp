/*
 * Turns file link messages into byte frames and back, telling the two kinds apart by the first
 * byte. A control frame is read in stages: marker, JSON, version, type and id, then the other
 * members into a local message, then the rules of its type and those common to all types. The
 * caller's message is filled only after the last check, so a refused frame leaves it empty. Data
 * frames skip JSON and carry the id in a fixed binary layout. No state is kept between calls.
 */
#include "FileTransferProtocol.h"

#include "contracts/Files/FileControlTypes.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"
#include "contracts/Screen/GuidText.h"

#include <QtEndian>

namespace Ostrel::Contracts::Files {

namespace {

using Json::json;

constexpr int64_t MinUnixMilliseconds = -62135596800000; // 0001-01-01T00:00:00Z
constexpr int64_t MaxUnixMilliseconds = 253402300799999; // 9999-12-31T23:59:59.999Z
// The text limits count UTF-16 units, as QString::size does, not bytes.
constexpr qsizetype MaxNameLength = 255;
constexpr qsizetype MaxEntryTextLength = 1280;
constexpr qsizetype MaxSavedLength = 1024;
constexpr qsizetype MaxFolderLength = 1024;
constexpr qsizetype MaxPathLength = 1280;

// A number member read as a signed 64-bit integer: nothing when missing,
// fractional or out of range. False when it holds another JSON type, which
// refuses the whole frame.
bool ReadNumber(const json& object, const char* name, std::optional<int64_t>& value)
{
    // Cleared first, so an old value cannot pass for this one. 5 gives 5; 5.5 gives true with no
    // value; "5" in quotes or an explicit null gives false.
    value.reset();
    const json* member = Json::Member(object, name);
    if (!member)
        return true;
    if (!member->is_number())
        return false;
    value = Json::AsInt64(member);
    return true;
}

std::optional<QString> ReadText(const json& object, const char* name)
{
    // Unlike ReadNumber, a member of another type reads as missing, and the type rule then decides
    // whether that matters.
    return Json::AsString(Json::Member(object, name));
}

bool LengthWithin(const std::optional<QString>& text, qsizetype min, qsizetype max)
{
    // An absent text fails too, so one call checks both presence and length of a required member.
    return text && text->size() >= min && text->size() <= max;
}

bool IsHexHash(const std::optional<QString>& hash)
{
    // 64 digits spell 32 bytes. Both letter cases pass and the text is kept as read, so equal
    // hashes may still differ as texts.
    if (!hash || hash->size() != 64)
        return false;
    for (QChar c : *hash) {
        char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

bool ReadEntries(const json& array, QList<FolderEntry>& entries)
{
    // Checked before the reserve below, so the peer cannot make it ask for more than MaxEntries
    // places.
    if (!array.is_array() || array.size() > static_cast<size_t>(FileTransferProtocol::MaxEntries))
        return false;
    entries.reserve(static_cast<qsizetype>(array.size()));
    for (const json& item : array) {
        if (!item.is_object())
            return false;
        auto name = ReadText(item, "name");
        auto path = ReadText(item, "path");
        // One bad entry refuses the whole list, and with it the frame.
        if (!LengthWithin(name, 1, MaxEntryTextLength) || !LengthWithin(path, 1, MaxEntryTextLength))
            return false;
        FolderEntry entry { *name, *path, false, 0, std::nullopt };
        const json* file = Json::Member(item, "file");
        // Anything but a literal true makes the entry a folder, whose size and date are then not
        // even looked at.
        entry.IsFile = file && file->is_boolean() && file->get<bool>();
        if (entry.IsFile) {
            std::optional<int64_t> size, modified;
            if (!ReadNumber(item, "size", size) || !ReadNumber(item, "modified", modified))
                return false;
            // A missing, fractional or negative size becomes 0 and the entry stays; only a size of
            // another JSON type refuses the list.
            entry.Size = size && *size >= 0 ? *size : 0;
            // A date outside these bounds is dropped without refusing the entry.
            if (modified && *modified >= MinUnixMilliseconds && *modified <= MaxUnixMilliseconds)
                entry.Modified = QDateTime::fromMSecsSinceEpoch(*modified, Qt::UTC);
        }
        entries.append(std::move(entry));
    }
    return true;
}

// The size comes separately because c.Size is not set yet at this point, and because -1 has to
// stand for a missing one.
bool PassesTypeRule(const FileControl& c, int64_t size)
{
    const QString& type = c.Type;
    if (type == FileControlTypes::Offer) {
        if (!LengthWithin(c.Name, 1, MaxNameLength))
            return false;
        // The -1 of a missing size fails here, while 0 passes as an empty file. The upper bound is
        // the larger limit, whatever capabilities were announced.
        if (size < 0 || size > FileTransferProtocol::MaxLargeFileSize)
            return false;
        // Tested before the save folders, since Names() does not hold the clipboard and the next
        // check would refuse it.
        if (c.Destination == FileDestinations::Clipboard)
            return !c.Folder;
        if (c.Destination && !FileDestinations::Names().contains(*c.Destination))
            return false;
        // An offer may give a known destination, a folder or neither, but not both.
        return !(c.Destination && c.Folder);
    }
    if (type == FileControlTypes::End)
        return IsHexHash(c.Hash);
    if (type == FileControlTypes::Fetch || type == FileControlTypes::Delete)
        return LengthWithin(c.Path, 1, MaxPathLength);
    if (type == FileControlTypes::Walk)
        return LengthWithin(c.Folder, 1, MaxFolderLength);
    if (type == FileControlTypes::Mkdir)
        return LengthWithin(c.Folder, 1, MaxFolderLength) && LengthWithin(c.Name, 1, MaxNameLength);
    if (type == FileControlTypes::Rename)
        return LengthWithin(c.Path, 1, MaxPathLength) && LengthWithin(c.Name, 1, MaxNameLength);
    if (type == FileControlTypes::Move)
        return LengthWithin(c.Path, 1, MaxPathLength) && LengthWithin(c.Folder, 1, MaxFolderLength);
    // The remaining known types have no required members; an unknown type is refused here.
    return FileControlTypes::IsKnown(type);
}

bool PassesCommonRules(const FileControl& c)
{
    // Only the upper length is checked, so an empty text passes here, unlike a folder or a path.
    if (c.SavedAs && c.SavedAs->size() > MaxSavedLength)
        return false;
    // Covers the types for which the folder is optional: a "list" message may leave it out but may
    // not send it empty.
    if (c.Folder && !LengthWithin(c.Folder, 1, MaxFolderLength))
        return false;
    if (c.Path && !LengthWithin(c.Path, 1, MaxPathLength))
        return false;
    return c.Offset >= 0 && (!c.Next || *c.Next >= 0);
}

} // namespace

// Writes the message without applying the parser's rules, so a message that breaks them still
// gives a frame, which TryParseControl then refuses.
QByteArray FileTransferProtocol::Format(const FileControl& control)
{
    Json::JsonWriter w;
    w.StartObject();
    w.Int(u"v", 1);
    w.String(u"t", control.Type);
    w.String(u"id", Screen::GuidText::Hyphenated(control.Id));
    if (control.Name)
        w.String(u"name", *control.Name);
    // Written even when 0, because the parser refuses an offer without a size.
    if (control.Type == FileControlTypes::Offer)
        w.Int(u"size", control.Size);
    if (control.Destination)
        w.String(u"dest", *control.Destination);
    if (control.Hash)
        w.String(u"hash", *control.Hash);
    if (control.Reason)
        control.Reason->Write(w, u"reasonCode", u"reason", u"reasonArgs");
    if (control.SavedAs)
        w.String(u"saved", *control.SavedAs);
    if (control.Folder)
        w.String(u"folder", *control.Folder);
    if (control.Path)
        w.String(u"path", *control.Path);
    // Zero and false are left out here and below; the parser reads a missing member back as the
    // same default.
    if (control.Offset > 0)
        w.Int(u"offset", control.Offset);
    // Tests presence, not value: a Next of 0 is written and stays distinct from none.
    if (control.Next)
        w.Int(u"next", *control.Next);
    if (control.Capabilities != 0)
        w.Int(u"caps", control.Capabilities);
    if (control.Overwrite)
        w.Bool(u"overwrite", true);
    if (control.Permanent)
        w.Bool(u"permanent", true);
    if (control.Entries) {
        w.Name(u"entries").StartArray();
        // A longer list is cut to its first MaxEntries items, since the parser would refuse the
        // frame whole.
        const qsizetype count = std::min<qsizetype>(control.Entries->size(), MaxEntries);
        for (qsizetype i = 0; i < count; ++i) {
            const FolderEntry& entry = control.Entries->at(i);
            w.StartObject().String(u"name", entry.Name).String(u"path", entry.Path);
            if (entry.IsFile) {
                w.Bool(u"file", true).Int(u"size", entry.Size);
                if (entry.Modified)
                    w.Int(u"modified", entry.Modified->toMSecsSinceEpoch());
            }
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();

    QByteArray frame;
    frame.reserve(1 + w.Bytes().size());
    frame.append(ControlMarker);
    frame.append(w.Bytes());
    return frame;
}

bool FileTransferProtocol::TryParseControl(QByteArrayView frame, FileControl& control)
{
    control = FileControl {};
    // A marker alone carries no JSON, hence at least two bytes.
    if (frame.size() < 2 || frame[0] != ControlMarker)
        return false;
    std::optional<json> parsed = Json::Parse(frame.sliced(1));
    if (!parsed || !parsed->is_object())
        return false;
    const json& root = *parsed;

    // Every member that is read as a number or a GUID and holds another JSON
    // type refuses the frame: the bytes are the peer's.
    std::optional<int64_t> version, size, offset, next, caps;
    // A missing or fractional version fails like a wrong one.
    if (!ReadNumber(root, "v", version) || !version || *version != 1)
        return false;
    const json* type = Json::Member(root, "t");
    const json* id = Json::Member(root, "id");
    if (!type || !type->is_string() || !id || !id->is_string())
        return false;
    auto guid = Screen::GuidText::ParseHyphenated(id->get_ref<const std::string&>());
    if (!guid)
        return false;
    if (!ReadNumber(root, "size", size) || !ReadNumber(root, "offset", offset) || !ReadNumber(root, "next", next)
        || !ReadNumber(root, "caps", caps))
        return false;

    FileControl read;
    read.Type = Json::ToQString(type->get_ref<const std::string&>());
    read.Id = *guid;
    read.Name = ReadText(root, "name");
    read.Destination = ReadText(root, "dest");
    read.Hash = ReadText(root, "hash");
    read.SavedAs = ReadText(root, "saved");
    read.Folder = ReadText(root, "folder");
    read.Path = ReadText(root, "path");

    auto reasonText = ReadText(root, "reason");
    // An overlong reason refuses the frame, whereas one that TryRead turns down just leaves Reason
    // unset.
    if (reasonText && reasonText->size() > Texts::CodedText::MaxLength)
        return false;
    std::optional<Texts::CodedText> reason;
    if (Texts::CodedText::TryRead(root, "reasonCode", "reason", "reasonArgs", reason))
        read.Reason = std::move(reason);

    // Keeps "no usable size" apart from a real 0 until the offer rule has run.
    const int64_t offeredSize = size.value_or(-1);
    read.Offset = offset.value_or(0);
    read.Next = next;
    // Out of range gives 0 instead of a narrowed value: 4294967300 would narrow to 4, which is
    // LargeFilesFlag.
    read.Capabilities = caps && *caps >= INT32_MIN && *caps <= INT32_MAX ? static_cast<int32_t>(*caps) : 0;
    const json* overwrite = Json::Member(root, "overwrite");
    read.Overwrite = overwrite && overwrite->is_boolean() && overwrite->get<bool>();
    const json* permanent = Json::Member(root, "permanent");
    read.Permanent = permanent && permanent->is_boolean() && permanent->get<bool>();

    if (const json* entries = Json::Member(root, "entries")) {
        QList<FolderEntry> list;
        // An "entries" member that is not an array, null included, refuses the frame.
        if (!ReadEntries(*entries, list))
            return false;
        read.Entries = std::move(list);
    }

    if (!PassesTypeRule(read, offeredSize) || !PassesCommonRules(read))
        return false;
    // The -1 ends here, so callers see 0 for a missing size. A size sent with a type other than an
    // offer is kept as well.
    read.Size = offeredSize >= 1 ? offeredSize : 0;
    control = std::move(read);
    return true;
}

bool FileTransferProtocol::TryReadHeader(QByteArrayView frame, QString& type, QUuid& id)
{
    // Both results are cleared first and set together at the end. The version and the type's name
    // are not checked, so the caller may get an unknown type.
    type.clear();
    id = QUuid();
    if (frame.size() < 2 || frame[0] != ControlMarker)
        return false;
    std::optional<json> parsed = Json::Parse(frame.sliced(1));
    if (!parsed || !parsed->is_object())
        return false;
    const json* t = Json::Member(*parsed, "t");
    const json* i = Json::Member(*parsed, "id");
    if (!t || !t->is_string() || !i || !i->is_string())
        return false;
    auto guid = Screen::GuidText::ParseHyphenated(i->get_ref<const std::string&>());
    if (!guid)
        return false;
    type = Json::ToQString(t->get_ref<const std::string&>());
    id = *guid;
    return true;
}

QByteArray FileTransferProtocol::FormatData(const QUuid& id, QByteArrayView payload)
{
    // Left uninitialized because every byte gets written: the marker at 0, the id at 1 to 16, the
    // payload from 17.
    QByteArray frame(DataHeaderBytes + payload.size(), Qt::Uninitialized);
    frame[0] = DataMarker;
    WriteId(id, frame.data() + 1);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!payload.isEmpty())
        memcpy(frame.data() + DataHeaderBytes, payload.data(), static_cast<size_t>(payload.size()));
    return frame;
}

bool FileTransferProtocol::TryParseData(QByteArrayView frame, QUuid& id, QByteArrayView& payload)
{
    id = QUuid();
    payload = QByteArrayView();
    // Accepts 17 bytes, an empty payload, up to 17 + 16,384 = 16,401.
    if (frame.size() < DataHeaderBytes || frame[0] != DataMarker || frame.size() - DataHeaderBytes > MaxPayloadBytes)
        return false;
    id = ReadId(frame.data() + 1);
    // Nothing is copied: the payload is valid only as long as the frame's bytes are.
    payload = frame.sliced(DataHeaderBytes);
    return true;
}

int64_t FileTransferProtocol::MaxFileSizeFor(int32_t capabilities)
{
    // Only the one bit counts: 5 has it and gives 256 GiB, 3 lacks it and gives 4 GiB.
    return (capabilities & LargeFilesFlag) != 0 ? MaxLargeFileSize : MaxSmallFileSize;
}

void FileTransferProtocol::WriteId(const QUuid& id, char* out)
{
    // 00112233-4455-6677-8899-aabbccddeeff goes out as 33 22 11 00 55 44 77 66 88 99 aa bb cc dd
    // ee ff. Exactly 16 bytes are written, so the caller provides the room.
    qToLittleEndian<quint32>(id.data1, out);
    qToLittleEndian<quint16>(id.data2, out + 4);
    qToLittleEndian<quint16>(id.data3, out + 6);
    memcpy(out + 8, id.data4, 8);
}

QUuid FileTransferProtocol::ReadId(const char* in)
{
    // Mirrors WriteId; a change to one layout needs the same change in the other.
    QUuid id;
    id.data1 = qFromLittleEndian<quint32>(in);
    id.data2 = qFromLittleEndian<quint16>(in + 4);
    id.data3 = qFromLittleEndian<quint16>(in + 6);
    memcpy(id.data4, in + 8, 8);
    return id;
}

} // namespace Ostrel::Contracts::Files
