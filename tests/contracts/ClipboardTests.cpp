/*
 * Checks the messages that carry clipboard text, images and file ids, and the object that holds
 * back a value it was told to remember. Images take the longest path: Format cuts PNG bytes into
 * chunk messages, TryParse turns each message back into a chunk, and the assembler joins chunks
 * given in order and releases the image once it is complete and its hash agrees. The parsers are
 * also run on refused input with a preset output, which must come back empty. ClipboardExchange
 * separates asking from recording: the Prepare calls leave its memory alone and the Remember calls
 * change it.
 */
#include "contracts/Screen/ClipboardExchange.h"
#include "contracts/Screen/ClipboardFilesProtocol.h"
#include "contracts/Screen/ClipboardImageProtocol.h"
#include "contracts/Screen/ClipboardProtocol.h"
#include "contracts/Json/JsonRead.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <thread>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::Screen;

namespace {

// A PNG header of the given pixel size, padded with varied bytes.
QByteArray Png(qsizetype size, quint32 width = 10, quint32 height = 10, int seed = 0)
{
    QByteArray png(size, Qt::Uninitialized);
    char* bytes = png.data();
    // The seed shifts the filler bytes, so images of equal size but different seeds differ in
    // content and hash.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    const char head[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    // Sixteen bytes cover the PNG signature, the IHDR length and the IHDR name; the literal's
    // closing zero is left out. The min keeps the copy inside images shorter than that.
    memcpy(png.data(), head, std::min<qsizetype>(16, size));
    // Width and height are big-endian at offsets 16 and 20, so 24 bytes are needed to hold both. A
    // shorter image, such as Png(20), keeps filler there.
    if (size >= 24) {
        qToBigEndian(width, png.data() + 16);
        qToBigEndian(height, png.data() + 20);
    }
    return png;
}

// Sends an image through Format and TryParse, so tests work on chunks as a receiver gets them. If
// Format refuses the image, the expectation fails and an empty list comes back, which is why
// callers assert the size before indexing.
QList<ClipboardImageChunk> Chunks(const QByteArray& png)
{
    QList<ClipboardImageChunk> chunks;
    const std::optional<QStringList> messages = ClipboardImageProtocol::Format(png);
    EXPECT_TRUE(messages);
    for (const QString& message : messages.value_or(QStringList {})) {
        ClipboardImageChunk chunk;
        EXPECT_TRUE(ClipboardImageProtocol::TryParse(message.toUtf8(), chunk));
        chunks.append(chunk);
    }
    return chunks;
}

// The members are spliced in as raw JSON text, so a test can give a field the wrong type, such as
// a quoted i.
QByteArray ImageMessage(const QByteArray& members)
{
    return R"({"v":1,"t":"clipboard-image","id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",)" + members + "}";
}

QByteArray Data(qsizetype n)
{
    return QByteArray(n, 'x').toBase64();
}

// This has the form of a SHA-256 in hex but is not computed from the test data. A parse that
// succeeds with it shows that TryParse does not compare the hash with the data; the assembler does
// that.
const QByteArray kHash(64, 'a');

} // namespace

TEST(ClipboardText, FormatLimits)
{
    // Two limits apply. Text may hold 50,000 UTF-16 units, and the finished message has a byte
    // limit: 50,000 euro signs take 150,000 bytes and pass, while 50,000 control characters,
    // escaped to six bytes each, take 300,000 and fail.
    struct Case {
        const char* name;
        QString text;
        bool ok;
    } cases[] = {
        { "empty", QString(""), false },
        { "absent", QString(), false },
        { "50,000 ASCII", QString(50000, u'a'), true },
        { "50,001 ASCII", QString(50001, u'a'), false },
        { "50,000 three-byte", QString(50000, QChar(0x20AC)), true },
        { "50,000 control characters", QString(50000, QChar(0x01)), false },
    };
    for (const auto& c : cases) {
        // Starting from junk shows that a refusal clears the output instead of leaving the
        // caller's old text in it.
        QString message = "junk";
        EXPECT_EQ(ClipboardProtocol::TryFormat(c.text, message), c.ok) << c.name;
        if (c.ok) {
            QString back;
            EXPECT_TRUE(ClipboardProtocol::TryParse(message.toUtf8(), back)) << c.name;
            EXPECT_EQ(back, c.text) << c.name;
        } else {
            EXPECT_TRUE(message.isEmpty()) << c.name;
        }
    }
    QString message;
    // The writer escapes the quote, backslash, newline and control character but leaves é, <, &
    // and the emoji as they are. The whole message is compared, so a changed escape or member
    // order fails here.
    ASSERT_TRUE(ClipboardProtocol::TryFormat(QString::fromUtf8("é<&\"\\\n\x01 \xF0\x9F\x98\x80"), message));
    EXPECT_EQ(message, QString::fromUtf8(R"({"v":1,"t":"clipboard","text":"é<&\"\\\n\u0001 )" "\xF0\x9F\x98\x80" R"("})"));
}

TEST(ClipboardText, ParseLimits)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        { "plain", R"({"v":1,"t":"clipboard","text":"a\u00e9"})", true },
        { "empty text", R"({"v":1,"t":"clipboard","text":""})", false },
        { "no text", R"({"v":1,"t":"clipboard"})", false },
        { "text a number", R"({"v":1,"t":"clipboard","text":5})", false },
        { "50,001 units", R"({"v":1,"t":"clipboard","text":")" + QByteArray(50001, 'a') + "\"}", false },
        { "over 200,000 bytes", R"({"v":1,"t":"clipboard","text":"a"})" + QByteArray(200000, ' '), false },
        { "image message", R"({"v":1,"t":"clipboard-image","text":"a","x":"\"clipboard\""})", false },
        { "escaped kind", R"({"v":1,"t":"clip\u0062oard","text":"a"})", false },
        { "version 1.0", R"({"v":1.0,"t":"clipboard","text":"a"})", false },
    };
    for (const auto& c : cases) {
        QString text = "junk";
        EXPECT_EQ(ClipboardProtocol::TryParse(c.bytes, text), c.ok) << c.name;
        EXPECT_EQ(text.isEmpty(), !c.ok) << c.name;
    }
}

TEST(ClipboardImage, Shareable)
{
    // The smallest accepted image is the 8-byte signature plus a 25-byte IHDR chunk, 33 bytes. The
    // pixel limit is 40,000,000, which 8000 x 5000 meets exactly and 8000 x 5001 exceeds by 8,000.
    // The huge sides test the multiplication: in 32 bits their product wraps to 1 and would seem
    // small.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        { "33 bytes", Png(33), true },
        { "32 bytes", Png(32), false },
        { "8 MiB", Png(8388608), true },
        { "8 MiB and one byte", Png(8388609), false },
        { "8000 x 5000", Png(100, 8000, 5000), true },
        { "8000 x 5001", Png(100, 8000, 5001), false },
        { "huge sides", Png(100, 0xFFFFFFFF, 0xFFFFFFFF), false },
        { "zero width", Png(100, 0, 10), false },
        { "jpeg", QByteArray("\xFF\xD8\xFF\xE0") + Png(100).mid(4), false },
        { "no IHDR", Png(100).replace("IHDR", "IDAT"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardImageProtocol::IsShareable(c.bytes), c.ok) << c.name;
    EXPECT_EQ(ClipboardImageProtocol::Hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ClipboardImage, FormatCutsIntoChunks)
{
    // One chunk holds up to 98,304 bytes. The sizes cover an exact fit, one byte over, which needs
    // a second chunk for that byte, and three chunks with the last ten bytes short.
    struct Case {
        qsizetype size;
        qsizetype chunks;
    } cases[] = { { 98304, 1 }, { 98305, 2 }, { 3 * 98304 - 10, 3 } };
    for (const auto& c : cases) {
        QByteArray png = Png(c.size);
        auto chunks = Chunks(png);
        ASSERT_EQ(chunks.size(), c.chunks) << c.size;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].Index, i);
            EXPECT_EQ(chunks[i].Count, c.chunks);
            EXPECT_EQ(chunks[i].Size, c.size);
            EXPECT_EQ(chunks[i].Id, chunks[0].Id);
            EXPECT_EQ(chunks[i].Hash, ClipboardImageProtocol::Hash(png));
            // mid stops at the end of the image, so the expected last chunk may be shorter than
            // the rest.
            EXPECT_EQ(chunks[i].Data, png.mid(i * 98304, 98304));
        }
    }
    // 8,388,608 bytes make 85 full chunks, or 8,355,840 bytes, and a last one with the other
    // 32,768.
    EXPECT_EQ(ClipboardImageProtocol::Format(Png(8388608))->size(), 86);
    EXPECT_FALSE(ClipboardImageProtocol::Format(Png(32)));
    EXPECT_FALSE(ClipboardImageProtocol::Format(QByteArray()));
}

TEST(ClipboardImage, ChunkMessageText)
{
    // Ends in bytes whose Base64 holds "+" and "/", which the writer escapes.
    QByteArray png = Png(45) + QByteArray("\xFB\xEF\xBE\xFF\xFF\xFF", 6);
    // The image is 51 bytes, a multiple of three, so its Base64 has no padding. The last six bytes
    // begin on a group boundary at 45 and encode to ++++////, of which only the plus signs change
    // in the message.
    QStringList messages = ClipboardImageProtocol::Format(png).value_or(QStringList {});
    ASSERT_EQ(messages.size(), 1);
    auto parsed = Json::Parse(messages[0].toUtf8());
    ASSERT_TRUE(parsed);
    // The test cannot predict the id, so it reads it back and puts it into the expected text. The
    // rest of the message is fixed, down to the member order.
    const QString id = Json::AsString(Json::Member(*parsed, "id")).value_or(QString());
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(id, id.toLower());
    const QString data = QString::fromLatin1(png.toBase64()).replace(QStringLiteral("+"), QStringLiteral("\\u002B"));
    ASSERT_TRUE(data.endsWith(QStringLiteral("\\u002B\\u002B\\u002B\\u002B////")));
    EXPECT_EQ(messages[0], QStringLiteral(R"({"v":1,"t":"clipboard-image","id":")") + id
                               + R"(","i":0,"n":1,"size":51,"hash":")" + ClipboardImageProtocol::Hash(png)
                               + R"(","data":")" + data + "\"}");
}

TEST(ClipboardImage, ParseRefusesInconsistentChunks)
{
    // A size of 98,305 makes two chunks: index 0 must carry exactly 98,304 bytes and index 1
    // exactly one. TryParse can therefore check count and length from a single message. Here size
    // and n come before i, unlike in the written messages, so field order does not matter.
    const QByteArray size2 = R"("size":98305,"n":2,)";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        { "last chunk", ImageMessage(size2 + R"("i":1,"hash":")" + kHash + R"(","data":")" + Data(1) + "\""), true },
        { "upper-case hash", ImageMessage(size2 + R"("i":1,"hash":")" + kHash.toUpper() + R"(","data":")" + Data(1) + "\""), true },
        { "first chunk", ImageMessage(size2 + R"("i":0,"hash":")" + kHash + R"(","data":")" + Data(98304) + "\""), true },
        { "first chunk short", ImageMessage(size2 + R"("i":0,"hash":")" + kHash + R"(","data":")" + Data(98303) + "\""), false },
        { "last chunk long", ImageMessage(size2 + R"("i":1,"hash":")" + kHash + R"(","data":")" + Data(2) + "\""), false },
        { "n not matching size", ImageMessage(R"("size":98305,"n":3,"i":1,"hash":")" + kHash + R"(","data":")" + Data(1) + "\""), false },
        { "i equals n", ImageMessage(size2 + R"("i":2,"hash":")" + kHash + R"(","data":")" + Data(1) + "\""), false },
        { "i negative", ImageMessage(size2 + R"("i":-1,"hash":")" + kHash + R"(","data":")" + Data(1) + "\""), false },
        { "size 0", ImageMessage(R"("size":0,"n":0,"i":0,"hash":")" + kHash + R"(","data":""})"), false },
        { "size over 8 MiB", ImageMessage(R"("size":8388609,"n":86,"i":85,"hash":")" + kHash + R"(","data":")" + Data(1) + "\""), false },
        { "hash of 63", ImageMessage(size2 + R"("i":1,"hash":")" + kHash.left(63) + R"(","data":")" + Data(1) + "\""), false },
        { "hash not hex", ImageMessage(size2 + R"("i":1,"hash":")" + kHash.left(63) + R"(g","data":")" + Data(1) + "\""), false },
        { "data not base64", ImageMessage(size2 + R"("i":1,"hash":")" + kHash + R"(","data":"eA")"), false },
        { "i a string", ImageMessage(R"("size":98305,"n":2,"i":"1","hash":")" + kHash + R"(","data":")" + Data(1) + "\""), false },
        { "id not a guid", R"({"v":1,"t":"clipboard-image","id":"x",)" + size2 + R"("i":1,"hash":")" + kHash + R"(","data":")" + Data(1) + "\"}", false },
        { "over 200,000 bytes", ImageMessage(size2 + R"("i":1,"hash":")" + kHash + R"(","data":")" + Data(1) + "\"") + QByteArray(200000, ' '), false },
    };
    for (const auto& c : cases) {
        ClipboardImageChunk chunk;
        // A non-default index makes a missing reset visible when parsing fails.
        chunk.Index = 5;
        EXPECT_EQ(ClipboardImageProtocol::TryParse(c.bytes, chunk), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(chunk, ClipboardImageChunk {}) << c.name;
        }
    }
}

TEST(ClipboardImage, AssemblerReturnsOnlyCompleteMatchingImages)
{
    const QByteArray first = Png(3 * 98304 - 10, 10, 10, 1);
    const QByteArray second = Png(2 * 98304, 10, 10, 2);
    auto a = Chunks(first);
    auto b = Chunks(second);
    ASSERT_EQ(a.size(), 3);
    ASSERT_EQ(b.size(), 2);

    // Index 0 starts a new image and drops whatever was being gathered; later chunks count only
    // when they follow in turn. A repeated a[1] therefore spoils the image even though a[2]
    // arrives after it, and a[1] cannot revive an image that b[0] has replaced.
    struct Case {
        const char* name;
        QList<ClipboardImageChunk> feed;
        std::optional<QByteArray> result;
    } cases[] = {
        { "in order", a, first },
        { "repeated chunk", { a[0], a[1], a[1], a[2] }, std::nullopt },
        { "without chunk 0", { a[1], a[2] }, std::nullopt },
        { "chunk 0 of another image midway", { a[0], a[1], b[0], b[1] }, second },
        { "old image resumed after another began", { a[0], b[0], a[1], a[2] }, std::nullopt },
        { "chunk after the end", { b[0], b[1], b[1] }, std::nullopt },
    };
    for (const auto& c : cases) {
        ClipboardImageAssembler assembler;
        std::optional<QByteArray> last;
        for (qsizetype i = 0; i < c.feed.size(); ++i) {
            last = assembler.Add(c.feed[i]);
            // For feeds that must end with an image, each earlier Add has to return nothing. Feeds
            // without a result are judged by their last Add alone.
            if (i + 1 < c.feed.size() && c.result) {
                EXPECT_FALSE(last) << c.name << " returned early at " << i;
            }
        }
        EXPECT_EQ(last, c.result) << c.name;
    }

    ClipboardImageAssembler assembler;
    auto upper = b;
    // Only the letter case of the hash changes, and the same chunks completed above, so Add
    // compares the hash exactly. TryParse, by contrast, accepts upper-case input.
    for (auto& chunk : upper)
        chunk.Hash = chunk.Hash.toUpper();
    EXPECT_FALSE(assembler.Add(upper[0]));
    EXPECT_FALSE(assembler.Add(upper[1]));

    // A matching hash over bytes that are no shareable PNG.
    QByteArray notPng = Png(100);
    notPng[0] = 'x';
    ClipboardImageChunk lone { QUuid::createUuid(), 0, 1, 100, ClipboardImageProtocol::Hash(notPng), notPng };
    EXPECT_FALSE(assembler.Add(lone));
    // A hand-made chunk that would run past the buffer.
    ClipboardImageChunk overlong { QUuid::createUuid(), 0, 1, 40, QString(), Png(200) };
    EXPECT_FALSE(assembler.Add(overlong));
}

TEST(ClipboardFiles, FormatAndParse)
{
    // A message may carry at most 20 ids, so 21 give one too many and the first 20 serve as the
    // largest accepted list.
    QList<QUuid> ids;
    for (int i = 0; i < 21; ++i)
        ids.append(QUuid::createUuid());
    EXPECT_FALSE(ClipboardFilesProtocol::Format({}));
    EXPECT_FALSE(ClipboardFilesProtocol::Format(ids));
    const QUuid known = QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    // Ids are written in lower case without braces, and a null id is written like any other.
    EXPECT_EQ(ClipboardFilesProtocol::Format({ known, QUuid() }),
              R"({"v":1,"t":"clipboard-files","ids":["0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","00000000-0000-0000-0000-000000000000"]})");

    QList<QUuid> twenty = ids.first(20);
    QList<QUuid> read;
    ASSERT_TRUE(ClipboardFilesProtocol::TryParse(ClipboardFilesProtocol::Format(twenty)->toUtf8(), read));
    EXPECT_EQ(read, twenty);

    const QByteArray g = R"("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")";
    QByteArray many = "[";
    for (int i = 0; i < 21; ++i)
        many += (i ? ",\"" : "\"") + ids[i].toString(QUuid::WithoutBraces).toLatin1() + "\"";
    many += "]";
    // Duplicates are compared as ids and not as text: the same GUID in upper case still counts as
    // a repeat. One entry that is not text refuses the whole list. The last case is a valid
    // message padded past 4,096 bytes.
    const QByteArray refused[] = {
        R"({"v":1,"t":"clipboard-files","ids":[)" + g + "," + g + "]}",
        R"({"v":1,"t":"clipboard-files","ids":[)" + g + ",\"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\"]}",
        R"({"v":1,"t":"clipboard-files","ids":)" + many + "}",
        R"({"v":1,"t":"clipboard-files","ids":[)" + g + ",5]}",
        R"({"v":1,"t":"clipboard-files","ids":[]})",
        R"({"v":1,"t":"clipboard-files","ids":)" + g + "}",
        R"({"v":1,"t":"clipboard-files","ids":[)" + g + "]}" + QByteArray(4096, ' '),
    };
    for (const QByteArray& bytes : refused) {
        read = { QUuid() };
        EXPECT_FALSE(ClipboardFilesProtocol::TryParse(bytes, read)) << bytes.left(120).constData();
        EXPECT_TRUE(read.isEmpty());
    }
}

TEST(ClipboardExchange, SuppressesEchoes)
{
    ClipboardExchange exchange;
    // Asking twice gives the same answer, because text is held back only after Remember has
    // recorded it. The comparison is case-sensitive.
    EXPECT_TRUE(exchange.Prepare("hello"));
    EXPECT_TRUE(exchange.Prepare("hello"));
    exchange.Remember("hello");
    EXPECT_FALSE(exchange.Prepare("hello"));
    EXPECT_TRUE(exchange.Prepare("Hello"));
    EXPECT_FALSE(exchange.Prepare(""));

    const QByteArray png = Png(50);
    // One memory serves all kinds: recording the image forgets hello, which may then be sent
    // again.
    exchange.RememberImage(png);
    EXPECT_TRUE(exchange.Prepare("hello"));
    EXPECT_FALSE(exchange.PrepareImage(png));
    EXPECT_TRUE(exchange.PrepareImage(Png(51)));
    EXPECT_FALSE(exchange.PrepareImage(QByteArray()));
    EXPECT_FALSE(exchange.PrepareImage(Png(20)));

    EXPECT_FALSE(exchange.PrepareFiles({}));
    exchange.RememberFiles({ "C:\\a", "C:\\b" });
    EXPECT_FALSE(exchange.PrepareFiles({ "C:\\a", "C:\\b" }));
    // File lists are compared in order, so swapping the two paths makes a new value.
    EXPECT_TRUE(exchange.PrepareFiles({ "C:\\b", "C:\\a" }));
    EXPECT_TRUE(exchange.PrepareImage(png));

    // Recording an empty image clears the memory and stores nothing, so both the files and the
    // image pass again.
    exchange.RememberImage(QByteArray());
    EXPECT_TRUE(exchange.PrepareFiles({ "C:\\a", "C:\\b" }));
    EXPECT_TRUE(exchange.PrepareImage(png));
}

TEST(ClipboardExchange, RemembersOneKindUnderConcurrentUse)
{
    ClipboardExchange exchange;
    const QByteArray png = Png(60);
    const QStringList files { "C:\\f" };
    // The threads use the locals by reference and must be joined before those go out of scope.
    // Three of them overwrite the same memory while the fourth keeps asking.
    std::thread threads[] = {
        std::thread([&] { for (int i = 0; i < 3000; ++i) exchange.Remember("t"); }),
        std::thread([&] { for (int i = 0; i < 3000; ++i) exchange.RememberImage(png); }),
        std::thread([&] { for (int i = 0; i < 3000; ++i) exchange.RememberFiles(files); }),
        std::thread([&] { for (int i = 0; i < 3000; ++i) (void)exchange.Prepare("t"), (void)exchange.PrepareFiles(files); }),
    };
    for (auto& t : threads)
        t.join();
    // Each negated result adds one when that value is held back. Any of the three writes may land
    // last, so the test names no winner. A sum other than one would mean that a write replaced the
    // memory only in part.
    const int remembered = !exchange.Prepare("t") + !exchange.PrepareImage(png) + !exchange.PrepareFiles(files);
    EXPECT_EQ(remembered, 1);
}
