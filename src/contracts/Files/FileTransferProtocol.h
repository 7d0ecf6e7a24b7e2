#pragma once

#include "contracts/Files/FileControl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUuid>

#include <cstdint>

namespace Ostrel::Contracts::Files {

// Frames of the "files" channel: 1 then a JSON control message, or 2, a
// 16-byte transfer id and up to 16,384 bytes of a file.
class FileTransferProtocol {
public:
    static constexpr char ControlMarker = 1;
    static constexpr char DataMarker = 2;
    static constexpr qsizetype IdBytes = 16;
    static constexpr qsizetype DataHeaderBytes = 1 + IdBytes;
    static constexpr qsizetype MaxPayloadBytes = 16384;
    static constexpr int32_t LargeFilesFlag = 4;
    static constexpr int64_t MaxLargeFileSize = 274877906944; // 256 GiB
    static constexpr int64_t MaxSmallFileSize = 4294967296; // 4 GiB
    static constexpr int MaxEntries = 2000;

    static QByteArray Format(const FileControl& control);
    // False, with an empty message, for anything that is not an acceptable
    // control frame; never throws on content.
    static bool TryParseControl(QByteArrayView frame, FileControl& control);
    // The type and id of a control frame that TryParseControl may refuse: a
    // JSON object after the byte 1 with a text "t" and a GUID "id", whatever
    // else it holds. Lets a reader answer for a message it cannot take.
    static bool TryReadHeader(QByteArrayView frame, QString& type, QUuid& id);

    // The caller keeps the payload at 16,384 bytes or less.
    static QByteArray FormatData(const QUuid& id, QByteArrayView payload);
    // The payload is a view into the frame.
    static bool TryParseData(QByteArrayView frame, QUuid& id, QByteArrayView& payload);

    static int64_t MaxFileSizeFor(int32_t capabilities);

    // The transfer id as the data frames carry it: the first three groups
    // little-endian, the last eight bytes in text order.
    static void WriteId(const QUuid& id, char* out);
    static QUuid ReadId(const char* in);
};

} // namespace Ostrel::Contracts::Files
