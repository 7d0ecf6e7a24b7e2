/*
 * Checks the pointer messages: positions, which are plain numbers, and shapes, whose pixels travel
 * as a zlib stream in Base64 inside JSON. The helpers build that chain forwards, from Pixels
 * through Deflate and Packed to Shape, and TryParseShape has to undo it and return the same bytes.
 * Refusal cases mostly spoil one link of the chain and leave the others sound. Outputs are filled
 * beforehand so that leftovers show after a refusal.
 */
#include "contracts/Screen/PointerProtocol.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace Ostrel::Contracts::Screen;

namespace {

QByteArray Deflate(const QByteArray& raw)
{
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
    // overwrites size with the length it really used, and without the resize below the stream
    // would end in uninitialised bytes.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a QByteArray.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                        static_cast<uLong>(raw.size()), 6),
              Z_OK);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// The bytes run 3, 10, 17 and so on, wrapping at 256. Neighbours differ, so a shifted or reordered
// copy does not compare equal.
QByteArray Pixels(qsizetype n)
{
    QByteArray raw(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        raw[i] = static_cast<char>(i * 7 + 3);
    return raw;
}

// The pixel text is pasted in unescaped, which lets a case place a JSON escape inside the Base64.
QByteArray Shape(int w, int h, int hx, int hy, const QByteArray& px)
{
    return QByteArray(R"({"v":1,"t":"shape","w":)") + QByteArray::number(w) + R"(,"h":)" + QByteArray::number(h)
        + R"(,"hx":)" + QByteArray::number(hx) + R"(,"hy":)" + QByteArray::number(hy) + R"(,"px":")" + px + "\"}";
}

QByteArray Packed(const QByteArray& raw)
{
    return Deflate(raw).toBase64();
}

} // namespace

TEST(PointerPosition, Reads)
{
    // Width and height run from 1 to 16384, while x and y may be negative. "vis" must be a number,
    // and any used here other than 0 means visible, so 2 passes but the literal true is refused.
    // "s" must fit a signed 64-bit integer, so 9223372036854775808 is one too many. "i" is lenient
    // about type but not about range: missing, "2" and 2.0 give 0, whereas the integers 4 and -1
    // refuse the message.
    struct Case {
        const char* members;
        bool ok;
        PointerPosition expected;
    } cases[] = {
        { R"("x":640,"y":360,"w":1920,"h":1080,"vis":1,"s":1842,"i":0)", true, { 640, 360, 1920, 1080, true, 1842, 0 } },
        { R"("x":-5,"y":0,"w":16384,"h":1,"vis":2,"s":5000000000)", true, { -5, 0, 16384, 1, true, 5000000000, 0 } },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":-1,"i":3)", true, { 1, 2, 3, 4, false, -1, 3 } },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":9,"i":"2")", true, { 1, 2, 3, 4, false, 9, 0 } },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":9,"i":2.0)", true, { 1, 2, 3, 4, false, 9, 0 } },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":9,"i":4)", false, {} },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":9,"i":-1)", false, {} },
        { R"("x":1,"y":2,"w":0,"h":4,"vis":0,"s":9)", false, {} },
        { R"("x":1,"y":2,"w":3,"h":16385,"vis":0,"s":9)", false, {} },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":1.5)", false, {} },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0)", false, {} },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":0,"s":9223372036854775808)", false, {} },
        { R"("x":2147483648,"y":2,"w":3,"h":4,"vis":0,"s":1)", false, {} },
        { R"("x":1,"y":2,"w":3,"h":4,"vis":true,"s":1)", false, {} },
        { R"("y":2,"w":3,"h":4,"vis":1,"s":1)", false, {} },
    };
    for (const auto& c : cases) {
        QByteArray text = QByteArray(R"({"v":1,"t":"pos",)") + c.members + "}";
        PointerPosition position { 9, 9, 9, 9, true, 9, 9 };
        EXPECT_EQ(PointerProtocol::TryParsePosition(text, position), c.ok) << c.members;
        EXPECT_EQ(position, c.expected) << c.members;
    }
    // The members are all valid here, so the type "shape" alone causes the refusal.
    PointerPosition position;
    EXPECT_FALSE(PointerProtocol::TryParsePosition(R"({"v":1,"t":"shape","x":1,"y":2,"w":3,"h":4,"vis":0,"s":1})",
                                                   position));
}

TEST(PointerShape, ReadsPixelsOfExactSize)
{
    // Four bytes a pixel make 4096 bytes. The hot spot at 31 is the last one inside a width and
    // height of 32.
    QByteArray raw = Pixels(32 * 32 * 4);
    PointerShape shape;
    ASSERT_TRUE(PointerProtocol::TryParseShape(Shape(32, 32, 31, 31, Packed(raw)), shape));
    EXPECT_EQ(shape.Width, 32);
    EXPECT_EQ(shape.Height, 32);
    EXPECT_EQ(shape.HotX, 31);
    EXPECT_EQ(shape.HotY, 31);
    EXPECT_EQ(shape.Bgra, raw);

    // 128 by 128 is the largest size accepted, 65536 bytes. The same shape object is used again,
    // so the new pixels must replace the old ones.
    QByteArray big = Pixels(128 * 128 * 4);
    ASSERT_TRUE(PointerProtocol::TryParseShape(Shape(128, 128, 0, 0, Packed(big)), shape));
    EXPECT_EQ(shape.Bgra, big);

    // A stored stream: its end marker and checksum come after the last pixel.
    uLongf size = 64;
    // Level 0 stores the bytes uncompressed: 2 bytes of header, 5 for the block, 4 of pixels and 4
    // of checksum make 15, well within 64.
    QByteArray out(static_cast<qsizetype>(size), 0);
    QByteArray one = Pixels(4);
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(one.constData()), 4,
                        0),
              Z_OK);
    out.resize(static_cast<qsizetype>(size));
    ASSERT_TRUE(PointerProtocol::TryParseShape(Shape(1, 1, 0, 0, out.toBase64()), shape));
    EXPECT_EQ(shape.Bgra, one);
}

TEST(PointerShape, RefusesWrongSizesAndStreams)
{
    QByteArray raw = Pixels(4 * 4 * 4);
    QByteArray deflated = Deflate(raw);
    QByteArray truncated = deflated.left(deflated.size() - 4); // no checksum
    QByteArray badChecksum = deflated;
    // Flipping one bit of the last byte spoils just the checksum; the pixels still inflate
    // correctly.
    badChecksum[badChecksum.size() - 1] = static_cast<char>(badChecksum.back() ^ 1);
    // A 4 by 4 shape needs exactly 64 bytes, hence 63 and 65. mid(2) cuts off the zlib header and
    // leaves bare deflate data. The inserted "\\n" is a backslash and an n, which JSON decodes to
    // a real line feed within the Base64. The 129-wide and zero-high cases carry pixel data of the
    // matching length, so the size limit itself has to refuse them.
    struct Case {
        const char* name;
        QByteArray text;
    } cases[] = {
        { "one byte short", Shape(4, 4, 0, 0, Packed(Pixels(63))) },
        { "one byte over", Shape(4, 4, 0, 0, Packed(Pixels(65))) },
        { "empty stream", Shape(4, 4, 0, 0, Packed(QByteArray())) },
        { "not zlib", Shape(4, 4, 0, 0, raw.toBase64()) },
        { "raw deflate", Shape(4, 4, 0, 0, deflated.mid(2).toBase64()) },
        { "truncated", Shape(4, 4, 0, 0, truncated.toBase64()) },
        { "bad checksum", Shape(4, 4, 0, 0, badChecksum.toBase64()) },
        { "not base64", Shape(4, 4, 0, 0, "@@@@") },
        { "base64 with a line break", Shape(4, 4, 0, 0, Packed(raw).insert(4, "\\n")) },
        { "hot x at width", Shape(4, 4, 4, 0, Packed(raw)) },
        { "hot y negative", Shape(4, 4, 0, -1, Packed(raw)) },
        { "too wide", Shape(129, 1, 0, 0, Packed(Pixels(129 * 4))) },
        { "zero high", Shape(4, 0, 0, 0, Packed(QByteArray())) },
        { "px a number", QByteArray(R"({"v":1,"t":"shape","w":1,"h":1,"hx":0,"hy":0,"px":5})") },
        { "no px", QByteArray(R"({"v":1,"t":"shape","w":1,"h":1,"hx":0,"hy":0})") },
        { "w in quotes", QByteArray(R"({"v":1,"t":"shape","w":"1","h":1,"hx":0,"hy":0,"px":""})") },
    };
    for (const auto& c : cases) {
        // Starts as a plausible 1 by 1 shape, so a width of 0 and empty pixels afterwards prove
        // that the parser cleared it.
        PointerShape shape { 1, 1, 0, 0, QByteArray("x") };
        EXPECT_FALSE(PointerProtocol::TryParseShape(c.text, shape)) << c.name;
        EXPECT_EQ(shape.Width, 0) << c.name;
        EXPECT_TRUE(shape.Bgra.isEmpty()) << c.name;
    }
}

TEST(PointerShape, SizesAndRefresh)
{
    EXPECT_TRUE(PointerProtocol::IsValidSize(1, 1));
    EXPECT_TRUE(PointerProtocol::IsValidSize(128, 128));
    EXPECT_FALSE(PointerProtocol::IsValidSize(0, 5));
    EXPECT_FALSE(PointerProtocol::IsValidSize(5, 129));
    EXPECT_EQ(PointerProtocol::RefreshMessage(), R"({"v":1,"t":"refresh"})");
}
