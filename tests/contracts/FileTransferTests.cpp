/*
 * Pins the wire format of file transfer and of the voice state messages, both in writing and in
 * reading. A frame starts with a marker byte: 1 is followed by a JSON control message, 2 by a
 * 16-byte id and raw payload. Message builds control frames as text, so the reader is tested apart
 * from the writer, and Parse also checks that a refused frame leaves no half-filled result.
 * Separate tests cover the header that can still be read from a refused frame. Voice states are
 * bare JSON without a marker, and their reader follows looser rules about trailing bytes.
 */
#include "contracts/Files/FileControlTypes.h"
#include "contracts/Files/FileTransferProtocol.h"
#include "contracts/Files/VoiceProtocol.h"

#include <gtest/gtest.h>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::Files;

namespace {

// The sixteen bytes all differ, so a swapped byte order shows up in the layout test.
const char* kId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

QByteArray Frame(const QByteArray& json)
{
    return QByteArray(1, '\x01') + json;
}

// A control message of the type with the id above and the given members.
QByteArray Message(const char* type, const QByteArray& members = {})
{
    QByteArray text = QByteArray(R"({"v":1,"t":")") + type + R"(","id":")" + kId + "\"";
    // The comma is added only when members follow, since a trailing comma would itself get the
    // frame refused.
    if (!members.isEmpty())
        text += "," + members;
    return Frame(text + "}");
}

std::optional<FileControl> Parse(const QByteArray& frame)
{
    FileControl control;
    // The junk value proves that a refusal resets the caller's object to its defaults and does not
    // just leave it alone.
    control.Type = "junk";
    if (!FileTransferProtocol::TryParseControl(frame, control)) {
        EXPECT_EQ(control, FileControl {}) << frame.constData();
        return std::nullopt;
    }
    return control;
}

QByteArray Repeat(char c, qsizetype n)
{
    return QByteArray(n, c);
}

QByteArray Entries(int count)
{
    QByteArray list = R"("entries":[)";
    for (int i = 0; i < count; ++i)
        list += QByteArray(i ? "," : "") + R"({"name":"a","path":"C:\\a"})";
    return list + "]";
}

} // namespace

TEST(FileControlFrame, AcceptsAndRefusesByTypeAndCommonRules)
{
    // Upper-case hex digits are accepted in a hash. The "end" cases below show that 63 digits, or
    // a letter beyond f, are not.
    const QByteArray hash64 = Repeat('A', 64);
    struct Case {
        // Types are matched case-sensitively, so "HELLO" and "OK" are refused like an unknown
        // word.
        const char* type;
        // Limits are tested at the last accepted length and one above: 255 for a name, 300 for a
        // reason, 1024 for folder and saved, 1280 for a path, 2000 for entries. The size limit is
        // 274877906944, which is 2^38 or 256 GiB. An offer may give a destination or a folder but
        // not both, and members the reader does not know, such as "extra", are ignored.
        QByteArray members;
        bool ok;
    } cases[] = {
        { "hello", R"("caps":6)", true },
        { "HELLO", "", false },
        { "OK", "", false },
        { "unknown", "", false },
        { "ok", R"("path":"C:\\x","extra":{"a":[1]})", true },
        { "offer", R"("name":"a.txt","size":0)", true },
        { "offer", R"("name":"a.txt")", false },
        { "offer", R"("name":"a.txt","size":1.5)", false },
        { "offer", R"("name":"a.txt","size":-1)", false },
        { "offer", R"("name":"a.txt","size":274877906944)", true },
        { "offer", R"("name":"a.txt","size":274877906945)", false },
        { "offer", R"("name":")" + Repeat('n', 255) + R"(","size":1)", true },
        { "offer", R"("name":")" + Repeat('n', 256) + R"(","size":1)", false },
        { "offer", R"("name":"","size":1)", false },
        { "offer", R"("size":1)", false },
        { "offer", R"("name":5,"size":1)", false },
        { "offer", R"("name":"a","size":1,"dest":"downloads")", true },
        { "offer", R"("name":"a","size":1,"dest":"Desktop")", false },
        { "offer", R"("name":"a","size":1,"dest":"downloads","folder":"C:\\x")", false },
        { "offer", R"("name":"a","size":1,"dest":"clipboard")", true },
        { "offer", R"("name":"a","size":1,"dest":"clipboard","folder":"C:\\x")", false },
        { "offer", R"("name":"a","size":1,"folder":"C:\\x")", true },
        { "end", R"("hash":")" + hash64 + "\"", true },
        { "end", R"("hash":")" + Repeat('a', 63) + "\"", false },
        { "end", R"("hash":")" + Repeat('a', 63) + "g\"", false },
        { "end", "", false },
        { "fetch", R"("path":"C:\\f")", true },
        { "fetch", "", false },
        { "walk", R"("folder":"C:\\")", true },
        { "walk", "", false },
        { "browse", "", true },
        { "mkdir", R"("folder":"C:\\","name":"new")", true },
        { "mkdir", R"("folder":"C:\\")", false },
        { "rename", R"("path":"C:\\a","name":")" + Repeat('n', 256) + "\"", false },
        { "rename", R"("path":"C:\\a","name":"b")", true },
        { "move", R"("path":"C:\\a","folder":"D:\\")", true },
        { "move", R"("path":"C:\\a")", false },
        { "delete", R"("path":"C:\\a","permanent":true)", true },
        { "delete", "", false },
        { "done", R"("saved":")" + Repeat('s', 1024) + "\"", true },
        { "done", R"("saved":")" + Repeat('s', 1025) + "\"", false },
        { "list", R"("folder":")" + Repeat('f', 1024) + "\"", true },
        { "list", R"("folder":")" + Repeat('f', 1025) + "\"", false },
        { "list", R"("folder":"")", false },
        { "list", R"("path":"")", false },
        { "list", R"("path":")" + Repeat('p', 1280) + "\"", true },
        { "list", R"("path":")" + Repeat('p', 1281) + "\"", false },
        { "browse", R"("offset":-1)", false },
        { "folders", R"("next":-1)", false },
        { "reject", R"("reason":")" + Repeat('r', 300) + "\"", true },
        { "reject", R"("reason":")" + Repeat('r', 301) + "\"", false },
        { "folders", Entries(2000), true },
        { "folders", Entries(2001), false },
        { "folders", R"("entries":{})", false },
        { "folders", R"("entries":[5])", false },
        { "folders", R"("entries":[{"name":"","path":"p"}])", false },
        { "folders", R"("entries":[{"name":"n"}])", false },
        { "folders", R"("entries":[{"name":"n","path":")" + Repeat('p', 1281) + "\"}]", false },
    };
    // The members are cut to 80 characters in the message, as some cases run to thousands.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(Message(c.type, c.members)).has_value(), c.ok) << c.type << " " << c.members.left(80).constData();
}

TEST(FileControlFrame, RefusesBadFramesAndEnvelopes)
{
    const QByteArray good = QByteArray(R"({"v":1,"t":"list","id":")") + kId + "\"}";
    ASSERT_TRUE(Parse(Frame(good)));
    // Upper-casing everything and then restoring the member names and the type leaves just the
    // GUID in capitals, which shows that its hex digits may have either case.
    EXPECT_TRUE(Parse(Frame(good.toUpper().replace("\"V\"", "\"v\"").replace("\"T\":\"LIST\"", "\"t\":\"list\"")
                                 .replace("\"ID\"", "\"id\""))));
    // The marker has to be 1 and the JSON strict: no trailing text, trailing comma or comment. The
    // version must be the integer 1, so 1.0 is refused too. The id is taken only in its dashed
    // form, without braces, and the root must be an object.
    QByteArray frames[] = {
        QByteArray(1, '\x01'),
        QByteArray(),
        QByteArray(1, '\x02') + good,
        QByteArray(1, '\x00') + good,
        Frame(good + " x"),
        Frame(good.left(good.size() - 1) + ",}"),
        Frame("/**/" + good),
        Frame(R"({"v":2,"t":"list","id":")" + QByteArray(kId) + "\"}"),
        Frame(R"({"v":1.0,"t":"list","id":")" + QByteArray(kId) + "\"}"),
        Frame(R"({"t":"list","id":")" + QByteArray(kId) + "\"}"),
        Frame(R"({"v":1,"id":")" + QByteArray(kId) + "\"}"),
        Frame(R"({"v":1,"t":7,"id":")" + QByteArray(kId) + "\"}"),
        Frame(R"({"v":1,"t":"list"})"),
        Frame(R"({"v":1,"t":"list","id":"0f1e2d3c4b5a69788796a5b4c3d2e1f0"})"),
        Frame(R"({"v":1,"t":"list","id":"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"})"),
        Frame(R"({"v":1,"t":"list","id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg"})"),
        Frame("[1]"),
    };
    for (const QByteArray& frame : frames)
        EXPECT_FALSE(Parse(frame)) << frame.toHex().left(60).constData();
}

// A member of the wrong JSON type where a number or a GUID is read refuses
// the frame instead of escaping as an exception.
TEST(FileControlFrame, WrongJsonTypesOfNumbersRefuseTheFrame)
{
    const char* members[] = {
        R"("size":"5")", R"("offset":true)", R"("next":null)", R"("caps":[6])", R"("offset":{"a":1})",
        R"("entries":[{"name":"n","path":"p","file":true,"size":"5"}])",
        R"("entries":[{"name":"n","path":"p","file":true,"modified":null}])",
    };
    for (const char* m : members)
        EXPECT_FALSE(Parse(Message("folders", m))) << m;
    // The envelope follows the same rule: a version given as text or an id given as a number is a
    // refusal.
    EXPECT_FALSE(Parse(Frame(R"({"v":"1","t":"list","id":")" + QByteArray(kId) + "\"}")));
    EXPECT_FALSE(Parse(Frame(R"({"v":1,"t":"list","id":7})")));
    // A folder entry's size and date are not read at all.
    EXPECT_TRUE(Parse(Message("folders", R"("entries":[{"name":"n","path":"p","size":"x","modified":null}])")));
}

TEST(FileControlFrame, ReadsMembersWithTheirDefaults)
{
    // Flags count only when they are JSON true, so "permanent":1 reads as false. The hash "h"
    // passes here because the 64-digit rule belongs to "end", not to "offer".
    auto offer = Parse(Message("offer", R"("name":"a\u00e9.txt","size":42,"dest":"documents","hash":"h","caps":6,)"
                                        R"("overwrite":true,"permanent":1,"offset":7,"next":0,"saved":"s")"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->Type, "offer");
    EXPECT_EQ(offer->Id, QUuid::fromString(QString(kId)));
    EXPECT_EQ(offer->Name, QString::fromUtf8("aé.txt"));
    EXPECT_EQ(offer->Size, 42);
    EXPECT_EQ(offer->Destination, "documents");
    EXPECT_EQ(offer->Hash, "h");
    EXPECT_EQ(offer->SavedAs, "s");
    EXPECT_EQ(offer->Capabilities, 6);
    EXPECT_TRUE(offer->Overwrite);
    EXPECT_FALSE(offer->Permanent);
    EXPECT_EQ(offer->Offset, 7);
    EXPECT_EQ(offer->Next, 0);

    // Odd values that do not refuse a "hello" fall back to the default: text members of another
    // type are absent, and a negative size or a fractional offset is 0. The next value 1e3 is
    // absent because it is not written as an integer, and 4294967296 is 2^32, one more than 32
    // bits can hold, so the capabilities become 0.
    auto bare = Parse(Message("hello", R"("name":7,"size":-9,"offset":1.5,"next":1e3,"caps":4294967296,"folder":true)"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->Name);
    EXPECT_EQ(bare->Size, 0);
    EXPECT_EQ(bare->Offset, 0);
    EXPECT_FALSE(bare->Next);
    EXPECT_EQ(bare->Capabilities, 0);
    EXPECT_FALSE(bare->Folder);
    EXPECT_FALSE(bare->Reason);
    EXPECT_FALSE(bare->Entries);

    // When a member appears twice, the last one wins.
    auto twice = Parse(Message("ok", R"("path":"first","path":"last")"));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->Path, "last");

    auto rejected = Parse(Message("reject", R"("reason":"Refus","reasonCode":"busy","reasonArgs":["a",3])"));
    ASSERT_TRUE(rejected && rejected->Reason);
    EXPECT_EQ(rejected->Reason->Code, "busy");
    EXPECT_EQ(rejected->Reason->Text, "Refus");
    // An argument that is not text becomes an empty string instead of being dropped, so the later
    // ones would keep their positions.
    EXPECT_EQ(*rejected->Reason->Args, (QStringList { "a", "" }));
}

TEST(FileControlFrame, ReadsEntries)
{
    // Size and date are kept for files only, and "file" must be JSON true, so the first and last
    // entries lose theirs. A negative size becomes 0. The date 253402300800000 is the first
    // millisecond of year 10000 and is dropped, while -62135596800000 is the start of year 1 and
    // is kept.
    auto listing = Parse(Message("folders", R"("folder":"C:\\","entries":[)"
                                            R"({"name":"d","path":"C:\\d","size":10,"modified":0},)"
                                            R"({"name":"f","path":"C:\\f","file":true,"size":-5,"modified":1700000000123},)"
                                            R"({"name":"g","path":"C:\\g","file":true,"size":3,"modified":253402300800000},)"
                                            R"({"name":"h","path":"C:\\h","file":true,"modified":-62135596800000},)"
                                            R"({"name":"i","path":"C:\\i","file":1,"size":4}])"));
    ASSERT_TRUE(listing && listing->Entries);
    const QList<FolderEntry>& e = *listing->Entries;
    ASSERT_EQ(e.size(), 5);
    EXPECT_EQ(e[0], (FolderEntry { "d", "C:\\d", false, 0, std::nullopt }));
    EXPECT_EQ(e[1], (FolderEntry { "f", "C:\\f", true, 0, QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC) }));
    // Comparing two QDateTime values compares instants, so the offset from UTC needs a check of
    // its own.
    EXPECT_EQ(e[1].Modified->offsetFromUtc(), 0);
    EXPECT_EQ(e[2], (FolderEntry { "g", "C:\\g", true, 3, std::nullopt }));
    EXPECT_EQ(e[3].Modified, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(e[4], (FolderEntry { "i", "C:\\i", false, 0, std::nullopt }));
}

TEST(FileControlFrame, WritesMembersInOrder)
{
    FileControl offer;
    offer.Type = "offer";
    // The id is parsed from capitals and still written in lower case, because a QUuid does not
    // remember how it was spelled.
    offer.Id = QUuid::fromString(QString(kId).toUpper());
    offer.Name = QString::fromUtf8("é<.txt");
    // An offer writes its size even when it is 0. The two messages further down have sizes of 99
    // and 7 and leave them out, as they are not offers.
    offer.Size = 0;
    offer.Folder = "C:\\In";
    offer.Capabilities = 6;
    offer.Overwrite = true;
    // Next is optional, so a value that is set gets written, here -1 and further down 0. An offset
    // or capabilities of 0 and flags that are false are left out.
    offer.Next = -1;
    // One coded text spreads over three members: reason, reasonCode and reasonArgs. With an empty
    // code and no arguments, as in the next message, just the reason remains.
    offer.Reason = Texts::CodedText("c", "t", QStringList { "a" });
    EXPECT_EQ(FileTransferProtocol::Format(offer),
              Frame(R"({"v":1,"t":"offer","id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","name":"\u00E9\u003C.txt",)"
                    R"("size":0,"reason":"t","reasonCode":"c","reasonArgs":["a"],"folder":"C:\\In","next":-1,)"
                    R"("caps":6,"overwrite":true})"));

    // The initialisers follow the order of the struct, which is not the order on the wire: the
    // entries stand before the path here but are written last. An empty list still gives
    // "entries":[], unlike a list that is not set.
    FileControl all { "folders", QUuid(), QString("n"), 99, QString("d"), QString("h"), Texts::CodedText("", "r"),
                      QString("s"), QString("f"), QList<FolderEntry> {}, QString("p"), 5, 0, 0, false, true };
    EXPECT_EQ(FileTransferProtocol::Format(all),
              Frame(R"({"v":1,"t":"folders","id":"00000000-0000-0000-0000-000000000000","name":"n","dest":"d",)"
                    R"("hash":"h","reason":"r","saved":"s","folder":"f","path":"p","offset":5,"next":0,)"
                    R"("permanent":true,"entries":[]})"));

    FileControl accept { "accept", QUuid(), std::nullopt, 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, 0, false, false };
    EXPECT_EQ(FileTransferProtocol::Format(accept),
              Frame(R"({"v":1,"t":"accept","id":"00000000-0000-0000-0000-000000000000"})"));
}

TEST(FileControlFrame, WritesEntriesAndReadsThemBack)
{
    FileControl listing;
    listing.Type = "folders";
    listing.Id = QUuid::createUuid();
    QList<FolderEntry> entries;
    // The same instant is held at an offset of one hour. It must be written as 1700000000123,
    // milliseconds in UTC, whatever the offset.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC).toOffsetFromUtc(3600);
    // Odd numbers are files with a size and a date, even ones are folders with neither, so both
    // shapes appear in the text checked below.
    for (int i = 0; i < 2500; ++i)
        entries.append({ QString("n%1").arg(i), QString("C:\\n%1").arg(i), i % 2 == 1, i % 2 ? i : 0,
                         i % 2 ? std::optional(modified) : std::nullopt });
    listing.Entries = entries;
    QByteArray frame = FileTransferProtocol::Format(listing);
    EXPECT_TRUE(frame.contains(R"({"name":"n0","path":"C:\\n0"},{"name":"n1","path":"C:\\n1","file":true,"size":1,)"
                               R"("modified":1700000000123})"));
    auto back = Parse(frame);
    ASSERT_TRUE(back && back->Entries);
    // Of 2500 entries 2000 come back. The reader refuses longer lists, so it is Format that cuts
    // the list, and it does so without an error.
    EXPECT_EQ(*back->Entries, entries.first(2000));
    EXPECT_EQ(back->Id, listing.Id);
}

TEST(FileDataFrame, LengthsAndMarkers)
{
    const QUuid id = QUuid::fromString(QString(kId));
    struct Case {
        qsizetype length;
        // The header takes 1 + 16 = 17 bytes, so 17 is a frame with an empty payload and 16401 is
        // one with the full 16384. One byte less or more is refused.
        bool ok;
    } cases[] = { { 16, false }, { 17, true }, { 16401, true }, { 16402, false } };
    for (const auto& c : cases) {
        QByteArray frame = FileTransferProtocol::FormatData(id, QByteArray(c.length - 17 < 0 ? 0 : c.length - 17, 'x'));
        // For the length 16 the payload size is clamped to 0, and this then cuts off the last byte
        // of the id.
        frame.resize(c.length);
        // Both outputs start with other values, to show that a refusal clears them to a null id
        // and an empty view.
        QUuid readId = QUuid::createUuid();
        QByteArrayView payload("junk");
        EXPECT_EQ(FileTransferProtocol::TryParseData(frame, readId, payload), c.ok) << c.length;
        EXPECT_EQ(readId, c.ok ? id : QUuid()) << c.length;
        EXPECT_EQ(payload.size(), c.ok ? c.length - 17 : 0) << c.length;
        if (c.ok) {
            // The payload is a view into the frame and not a copy, so it is valid only as long as
            // the frame's buffer is.
            EXPECT_EQ(payload.data(), frame.constData() + 17);
        }
    }
    QUuid readId;
    QByteArrayView payload;
    QByteArray control = Message("list");
    // Cut to 17 bytes, the control frame has a valid length for data, so the marker alone must get
    // it refused. The reverse check gives the control reader a data frame whose payload is valid
    // JSON.
    control.resize(17);
    EXPECT_FALSE(FileTransferProtocol::TryParseData(control, readId, payload));
    FileControl parsed;
    EXPECT_FALSE(FileTransferProtocol::TryParseControl(FileTransferProtocol::FormatData(id, "{}"), parsed));
}

TEST(FileDataFrame, IdByteLayout)
{
    const QUuid id = QUuid::fromString(QString(kId));
    QByteArray frame = FileTransferProtocol::FormatData(id, "ab");
    // The first three fields of the GUID are little-endian, so 0f1e2d3c becomes 3c2d1e0f, and the
    // last eight bytes stay as written. This differs from QUuid::toRfc4122, which would keep the
    // order of the text throughout.
    EXPECT_EQ(frame.toHex(), QByteArray("02") + "3c2d1e0f" + "5a4b" + "7869" + "8796a5b4c3d2e1f0" + "6162");
    QUuid back;
    QByteArrayView payload;
    ASSERT_TRUE(FileTransferProtocol::TryParseData(frame, back, payload));
    EXPECT_EQ(back, id);
    EXPECT_EQ(payload, "ab");
}

TEST(FileTransfer, TypesDestinationsAndSizeLimits)
{
    EXPECT_TRUE(FileControlTypes::IsOperation(u"delete"));
    EXPECT_TRUE(FileControlTypes::IsOperation(u"mkdir"));
    EXPECT_FALSE(FileControlTypes::IsOperation(u"Delete"));
    EXPECT_FALSE(FileControlTypes::IsOperation(u"ok"));
    EXPECT_FALSE(FileControlTypes::IsOperation(QString()));
    // "clipboard" is not among these names although an offer may use it as its destination.
    EXPECT_EQ(FileDestinations::Names(), (QStringList { "desktop", "downloads", "documents" }));
    // The argument is a set of capability bits. 6 is 4 + 2, and since 2 alone stays at 4294967296,
    // or 4 GiB, it is the bit of value 4 that raises the limit to 256 GiB.
    EXPECT_EQ(FileTransferProtocol::MaxFileSizeFor(6), 274877906944);
    EXPECT_EQ(FileTransferProtocol::MaxFileSizeFor(2), 4294967296);
    EXPECT_EQ(FileTransferProtocol::MaxFileSizeFor(0), 4294967296);
}

TEST(VoiceState, WritesAndReads)
{
    EXPECT_EQ(VoiceProtocol::FormatState(u"mic", true), R"({"v":1,"t":"mic","on":1})");
    EXPECT_EQ(VoiceProtocol::FormatState(u"cam", false), R"({"v":1,"t":"cam","on":0})");
    struct Case {
        // A state is on for an integer other than 0, so 2 and -1 count as on, while true, "1" and
        // 1.5 are refused. The kind must match what the caller asks for, in the same case. Reading
        // stops at the end of the object, so text or even invalid UTF-8 after it does no harm, but
        // an unclosed object is refused.
        const char* text;
        const char* kind;
        bool ok, on;
    } cases[] = {
        { R"({"v":1,"t":"mic","on":1})", "mic", true, true },
        { R"({"v":1,"t":"mic","on":1})", "cam", false, false },
        { R"({"v":1,"t":"mic","on":2})", "mic", true, true },
        { R"({"v":1,"t":"mic","on":-1})", "mic", true, true },
        { R"({"on":0,"t":"mic","v":1,"x":[]})", "mic", true, false },
        { R"({"v":1,"t":"mic","on":true})", "mic", false, false },
        { R"({"v":1,"t":"mic","on":"1"})", "mic", false, false },
        { R"({"v":1,"t":"mic","on":1.5})", "mic", false, false },
        { R"({"v":1,"t":"mic"})", "mic", false, false },
        { R"({"v":2,"t":"mic","on":1})", "mic", false, false },
        { R"({"t":"mic","on":1})", "mic", false, false },
        { R"({"v":"1","t":"mic","on":1})", "mic", false, false },
        { R"({"v":1,"t":"MIC","on":1})", "mic", false, false },
        { R"({"v":1,"t":"cam","on":1} trailing {{{ )", "cam", true, true },
        { "{\"v\":1,\"t\":\"cam\",\"on\":0}\xff\xfe", "cam", true, false },
        { R"({"v":1,"t":"cam","on":1)", "cam", false, false },
        { R"([{"v":1,"t":"cam","on":1}])", "cam", false, false },
        { "", "cam", false, false },
    };
    for (const auto& c : cases) {
        // Starting from the opposite value shows that the reader sets it in every case. On a
        // refusal it must turn to false.
        bool on = !c.on;
        EXPECT_EQ(VoiceProtocol::TryParseState(QByteArrayView(c.text), c.kind, on), c.ok) << c.text << " " << c.kind;
        EXPECT_EQ(on, c.on) << c.text;
    }
}

// The type and id of a frame the reader refuses for its other members, so
// that an answer that cannot be read still names the request it answers.
TEST(FileControlFrame, HeaderOfARefusedFrame)
{
    struct Case {
        const char* Label;
        QByteArray Frame;
        // The header needs a marker of 1, a JSON object, a type that is text and a full GUID. The
        // version and whether the type is known do not matter, so a message of version 2 can still
        // be answered by its id.
        const char* Type; // null: no header
    };
    const Case cases[] = {
        { "entries that are none", Message("folders", R"("entries":7)"), "folders" },
        { "more than 2000 entries", Message("folders", Entries(2001)), "folders" },
        { "a negative next", Message("ok", R"("next":-1)"), "ok" },
        { "flags as text", Message("hello", R"("caps":"6")"), "hello" },
        { "an offer without a name", Message("offer", R"("size":3)"), "offer" },
        { "an unknown type", Message("later"), "later" },
        { "another version", Frame(R"({"v":2,"t":"ok","id":")" + QByteArray(kId) + "\"}"), "ok" },
        { "a readable frame too", Message("ok"), "ok" },
        { "no id", Frame(R"({"v":1,"t":"ok"})"), nullptr },
        { "an id that is no GUID", Frame(R"({"v":1,"t":"ok","id":"0f1e2d3c"})"), nullptr },
        { "a type that is no text", Frame(R"({"v":1,"t":7,"id":")" + QByteArray(kId) + "\"}"), nullptr },
        { "not JSON", Frame(R"({"v":1,"t":"ok","id":)"), nullptr },
        { "an array", Frame("[1]"), nullptr },
        { "a data frame", QByteArray(1, '\x02') + Message("ok").mid(1), nullptr },
        { "empty", QByteArray(), nullptr },
    };
    for (const Case& c : cases) {
        // As with the other readers, junk goes in first, and a failed read must leave an empty
        // type and a null id.
        QString type = QStringLiteral("junk");
        QUuid id = QUuid::createUuid();
        const bool read = FileTransferProtocol::TryReadHeader(c.Frame, type, id);
        EXPECT_EQ(read, c.Type != nullptr) << c.Label;
        if (c.Type) {
            EXPECT_EQ(type, QString::fromLatin1(c.Type)) << c.Label;
            EXPECT_EQ(id, QUuid(QString::fromLatin1(kId))) << c.Label;
        } else {
            EXPECT_TRUE(type.isEmpty()) << c.Label;
            EXPECT_TRUE(id.isNull()) << c.Label;
        }
    }
}
