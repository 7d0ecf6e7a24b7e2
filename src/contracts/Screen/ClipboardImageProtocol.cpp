/*
 * Splits a PNG into messages of Base64 chunks and puts it together again. Format writes the chunks
 * in index order, TryParse checks each message on its own, and the assembler copies accepted
 * chunks into one buffer, then checks the hash and the PNG header when the last one is in. Chunks
 * must reach the assembler in order from index 0, since a later one out of turn drops the image in
 * progress.
 */
#include "ClipboardImageProtocol.h"

#include "contracts/Json/JsonWriter.h"
#include "contracts/Screen/Base64.h"
#include "contracts/Screen/ChannelEnvelope.h"
#include "contracts/Screen/GuidText.h"

#include <openssl/evp.h>

#include <QtEndian>

#include <cstring>

namespace Ostrel::Contracts::Screen {

namespace {

const uint8_t kPngSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

bool IsHexDigits(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Rounds up: 98,304 bytes take one chunk and 98,305 take two.
qsizetype ChunkCount(qsizetype size)
{
    return (size + ClipboardImageProtocol::ChunkBytes - 1) / ClipboardImageProtocol::ChunkBytes;
}

} // namespace

std::optional<QStringList> ClipboardImageProtocol::Format(QByteArrayView png)
{
    if (!IsShareable(png))
        return std::nullopt;
    // A new id for each call keeps the chunks of two copies apart, even when the image and its
    // hash are the same.
    const QString id = GuidText::Hyphenated(QUuid::createUuid());
    const QString hash = Hash(png);
    const qsizetype count = ChunkCount(png.size());
    QStringList messages;
    messages.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // The last chunk takes what is left: 200,000 bytes are cut into 98,304, 98,304 and 3,392.
        QByteArrayView data = png.sliced(i * ChunkBytes, std::min(ChunkBytes, png.size() - i * ChunkBytes));
        // A full chunk is a multiple of 3 bytes, so it encodes to 131,072 characters without
        // padding.
        const QByteArray encoded = Base64::Encode(data);
        Json::JsonWriter writer;
        writer.StartObject()
            .Int(u"v", 1)
            .String(u"t", u"clipboard-image")
            .String(u"id", id)
            .Int(u"i", i)
            .Int(u"n", count)
            .Int(u"size", png.size())
            .String(u"hash", hash)
            .String(u"data", QString::fromLatin1(encoded))
            .EndObject();
        messages.append(writer.Text());
    }
    return messages;
}

bool ClipboardImageProtocol::TryParse(QByteArrayView bytes, ClipboardImageChunk& chunk)
{
    chunk = ClipboardImageChunk {};
    Json::json document;
    if (!ChannelEnvelope::TryReadLimited(bytes, MaxMessageBytes, "\"clipboard-image\"", "clipboard-image", document))
        return false;
    const Json::json* id = Json::Member(document, "id");
    const Json::json* hash = Json::Member(document, "hash");
    const Json::json* data = Json::Member(document, "data");
    auto index = Json::AsInt32(Json::Member(document, "i"));
    auto count = Json::AsInt32(Json::Member(document, "n"));
    auto size = Json::AsInt32(Json::Member(document, "size"));
    if (!id || !id->is_string() || !hash || !hash->is_string() || !data || !data->is_string() || !index || !count
        || !size)
        return false;
    auto guid = GuidText::ParseHyphenated(id->get_ref<const std::string&>());
    const std::string& hashText = hash->get_ref<const std::string&>();
    if (!guid || hashText.size() != 64 || !IsHexDigits(hashText))
        return false;
    // The count must follow from the size, so a sender cannot choose it freely: a size of 200,000
    // allows only a count of 3 and indexes 0 to 2.
    if (*size < 1 || *size > MaxImageBytes || *count != ChunkCount(*size) || *index < 0 || *index >= *count)
        return false;
    const std::string& encoded = data->get_ref<const std::string&>();
    auto decoded = Base64::DecodeStrict(QByteArrayView(encoded.data(), static_cast<qsizetype>(encoded.size())));
    if (!decoded)
        return false;
    // Every chunk but the last must be full. With a size of 200,000, chunk 2 must hold exactly
    // 200,000 - 2 * 98,304 = 3,392 bytes.
    const qsizetype expected = *index < *count - 1 ? ChunkBytes : *size - static_cast<qsizetype>(*count - 1) * ChunkBytes;
    if (decoded->size() != expected)
        return false;
    chunk = ClipboardImageChunk { *guid, *index, *count, *size, QString::fromLatin1(hashText.data(), 64),
                                  std::move(*decoded) };
    return true;
}

QString ClipboardImageProtocol::Hash(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives a null string, which cannot equal the 64 digits that TryParse lets
    // through.
    if (EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

bool ClipboardImageProtocol::IsShareable(QByteArrayView bytes)
{
    // The minimum covers the 8-byte signature and the 25-byte IHDR chunk, so the fixed offsets
    // read below, up to byte 23, stay inside the data.
    if (bytes.size() < MinImageBytes || bytes.size() > MaxImageBytes)
        return false;
    if (std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0
        || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return false;
    // Both sides are widened to 64 bits so that their product cannot overflow. 8000 x 5000 is
    // exactly 40,000,000 and passes, 8000 x 5001 does not.
    const uint64_t width = qFromBigEndian<quint32>(bytes.data() + 16);
    const uint64_t height = qFromBigEndian<quint32>(bytes.data() + 20);
    return width != 0 && height != 0 && width * height <= MaxPixels;
}

std::optional<QByteArray> ClipboardImageAssembler::Add(const ClipboardImageChunk& chunk)
{
    using P = ClipboardImageProtocol;
    // Index 0 starts over at any time and discards an unfinished image.
    if (chunk.Index == 0) {
        m_buffer.reset();
        // Reject a size no reader would pass before allocating for it.
        if (chunk.Size < 1 || chunk.Size > P::MaxImageBytes)
            return std::nullopt;
        // The whole image is allocated once, and its size then stands for the announced one when
        // later chunks are compared with it.
        m_buffer = QByteArray(chunk.Size, '\0');
        m_id = chunk.Id;
        m_next = 0;
    }
    if (!m_buffer || chunk.Id != m_id || chunk.Index != m_next || chunk.Size != m_buffer->size()) {
        m_buffer.reset();
        return std::nullopt;
    }
    const qsizetype offset = static_cast<qsizetype>(chunk.Index) * P::ChunkBytes;
    // The subtraction is signed: an offset past the end makes the right side negative, so even an
    // empty chunk is refused before the copy.
    if (chunk.Data.size() > m_buffer->size() - offset) {
        m_buffer.reset();
        return std::nullopt;
    }
    std::memcpy(m_buffer->data() + offset, chunk.Data.constData(), static_cast<size_t>(chunk.Data.size()));
    ++m_next;
    // Nothing is also the normal answer while chunks are still due, so the caller cannot tell
    // waiting from a dropped image.
    if (m_next < chunk.Count)
        return std::nullopt;

    QByteArray image = std::move(*m_buffer);
    // An optional still holds a value after its content is moved out. Without the reset, a further
    // chunk could pass the m_buffer test above.
    m_buffer.reset();
    if (P::Hash(image) != chunk.Hash || !P::IsShareable(image))
        return std::nullopt;
    return image;
}

} // namespace Ostrel::Contracts::Screen
