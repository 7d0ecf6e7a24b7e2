/*
 * Reads the messages that give a pointer's position and shape, and holds the constant refresh
 * message. Both parsers reset their output, check the envelope and then the fields, and write the
 * result only at the end. A shape's pixels take two more steps, strict Base64 and then a zlib
 * inflate that must give exactly width x height x 4 bytes, so an accepted shape always agrees with
 * its pixel data.
 */
#include "PointerProtocol.h"

#include "contracts/Screen/Base64.h"
#include "contracts/Screen/ChannelEnvelope.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace Ostrel::Contracts::Screen {

namespace {

// Inflates a zlib stream into exactly `size` bytes. A stream that ends early,
// is corrupt or truncated, or would yield one byte more, gives nothing; the
// output never grows past `size`.
std::optional<QByteArray> InflateExactly(QByteArrayView compressed, qsizetype size)
{
    // The bytes start uninitialized, which is acceptable because the array is returned only after
    // the stream has filled all of it.
    QByteArray out(size, Qt::Uninitialized);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;

    const auto* input = reinterpret_cast<const Bytef*>(compressed.data());
    qsizetype inputLeft = compressed.size();
    // One spare byte of room lets inflate go on once the image is full, either to reach the end of
    // the stream and its checksum or to show that there is too much output.
    unsigned char extra = 0;
    bool intoExtra = false;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);

    bool ok = false;
    for (;;) {
        // zlib counts its input in a uInt, so a longer input is fed in pieces, each given only
        // when the previous one is used up.
        if (stream.avail_in == 0 && inputLeft > 0) {
            uInt chunk = static_cast<uInt>(std::min<qsizetype>(inputLeft, UINT_MAX));
            // The cast only satisfies the type of next_in; inflate does not write to its input.
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = chunk;
            input += chunk;
            inputLeft -= chunk;
        }
        // For a 1 x 1 image the first 4 bytes fill the array and the spare byte is offered next.
        // If a fifth byte lands in it, avail_out is 0 again and the loop ends with ok still false.
        if (stream.avail_out == 0) {
            if (intoExtra)
                break; // one byte more than the image holds
            intoExtra = true;
            stream.next_out = &extra;
            stream.avail_out = 1;
        }
        // When the input has run out before the end of the stream, inflate cannot progress and
        // returns Z_BUF_ERROR, so the loop cannot spin.
        int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // Either the image filled up exactly, or the spare byte stayed empty.
            ok = intoExtra ? stream.avail_out == 1 : stream.avail_out == 0;
            break;
        }
        // Z_OK always means progress; anything else is a corrupt or cut stream.
        if (result != Z_OK)
            break;
    }
    // Each way out of the loop passes here, so the zlib state is released on success and failure
    // alike.
    inflateEnd(&stream);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

bool PointerProtocol::TryParsePosition(QByteArrayView bytes, PointerPosition& position)
{
    position = PointerPosition {};
    Json::json document;
    if (!ChannelEnvelope::TryRead(bytes, "pos", document))
        return false;
    auto x = Json::AsInt32(Json::Member(document, "x"));
    auto y = Json::AsInt32(Json::Member(document, "y"));
    auto w = Json::AsInt32(Json::Member(document, "w"));
    auto h = Json::AsInt32(Json::Member(document, "h"));
    auto vis = Json::AsInt32(Json::Member(document, "vis"));
    auto s = Json::AsInt64(Json::Member(document, "s"));
    if (!x || !y || !w || !h || !vis || !s)
        return false;
    // Only w and h are limited. x and y are not compared with them, so a position outside that
    // area is accepted.
    if (*w < 1 || *w > MaxScreenSide || *h < 1 || *h > MaxScreenSide)
        return false;
    // An index that cannot be read counts as 0, but one that is read and lies outside
    // 0..MaxScreenIndex refuses the message.
    int32_t screen = Json::AsInt32(Json::Member(document, "i")).value_or(0);
    if (screen < 0 || screen > MaxScreenIndex)
        return false;
    position = PointerPosition { *x, *y, *w, *h, *vis != 0, *s, screen };
    return true;
}

bool PointerProtocol::TryParseShape(QByteArrayView bytes, PointerShape& shape)
{
    shape = PointerShape {};
    Json::json document;
    if (!ChannelEnvelope::TryRead(bytes, "shape", document))
        return false;
    auto w = Json::AsInt32(Json::Member(document, "w"));
    auto h = Json::AsInt32(Json::Member(document, "h"));
    auto hx = Json::AsInt32(Json::Member(document, "hx"));
    auto hy = Json::AsInt32(Json::Member(document, "hy"));
    if (!w || !h || !hx || !hy || !IsValidSize(*w, *h))
        return false;
    // The point must fall on a pixel of the image: a width of 32 allows hx from 0 to 31.
    if (*hx < 0 || *hx >= *w || *hy < 0 || *hy >= *h)
        return false;
    const Json::json* px = Json::Member(document, "px");
    if (!px || !px->is_string())
        return false;
    const std::string& encoded = px->get_ref<const std::string&>();
    auto compressed = Base64::DecodeStrict(QByteArrayView(encoded.data(), static_cast<qsizetype>(encoded.size())));
    if (!compressed)
        return false;
    // At most 128 x 128 x 4 = 65,536 bytes, known before inflating.
    auto pixels = InflateExactly(*compressed, static_cast<qsizetype>(*w) * *h * 4);
    if (!pixels)
        return false;
    shape = PointerShape { *w, *h, *hx, *hy, std::move(*pixels) };
    return true;
}

// The lower bound matters as much as the upper one: it keeps the byte count computed from the two
// sides above zero.
bool PointerProtocol::IsValidSize(int32_t width, int32_t height)
{
    return width >= 1 && width <= MaxShapeSide && height >= 1 && height <= MaxShapeSide;
}

const QString& PointerProtocol::RefreshMessage()
{
    // Built once, on the first call, which C++ makes thread-safe for a local static. The returned
    // reference stays valid until the program exits.
    static const QString text = QStringLiteral("{\"v\":1,\"t\":\"refresh\"}");
    return text;
}

} // namespace Ostrel::Contracts::Screen
