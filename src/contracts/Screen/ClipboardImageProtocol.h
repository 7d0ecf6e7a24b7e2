#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::Screen {

// One decoded "clipboard-image" message.
struct ClipboardImageChunk {
    QUuid Id;
    int32_t Index = 0;
    int32_t Count = 0;
    int32_t Size = 0;
    QString Hash;
    QByteArray Data;

    // The data compare by identity.
    bool operator==(const ClipboardImageChunk& other) const
    {
        return Id == other.Id && Index == other.Index && Count == other.Count && Size == other.Size
            && Hash == other.Hash && Data.isSharedWith(other.Data);
    }
};

// A PNG clipboard image, in chunks of 98,304 bytes.
class ClipboardImageProtocol {
public:
    static constexpr qsizetype ChunkBytes = 98304;
    static constexpr qsizetype MinImageBytes = 33;
    static constexpr qsizetype MaxImageBytes = 8388608;
    static constexpr uint64_t MaxPixels = 40000000;
    static constexpr qsizetype MaxMessageBytes = 200000;

    // The chunk messages in order; nothing when the image may not be shared.
    static std::optional<QStringList> Format(QByteArrayView png);
    static bool TryParse(QByteArrayView bytes, ClipboardImageChunk& chunk);
    // SHA-256 as 64 lower-case hexadecimal digits.
    static QString Hash(QByteArrayView bytes);
    // A PNG of 33 bytes to 8 MiB whose header gives a size of at most 40
    // million pixels.
    static bool IsShareable(QByteArrayView bytes);
};

// Rebuilds one image from its chunks; for the one thread that delivers a
// session's channel messages.
class ClipboardImageAssembler {
public:
    // The whole PNG when this chunk completes an image whose hash matches and
    // that may be shared; otherwise nothing. Any inconsistency drops the image.
    std::optional<QByteArray> Add(const ClipboardImageChunk& chunk);

private:
    std::optional<QByteArray> m_buffer;
    QUuid m_id;
    int32_t m_next = 0;
};

} // namespace Ostrel::Contracts::Screen
