/*
 * Splits the input into an id and a payload, then checks that formatting both gives the same frame
 * again, byte for byte.
 */
#include "../FuzzCheck.h"
#include "contracts/Files/FileTransferProtocol.h"

using namespace Ostrel::Contracts::Files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArrayView frame = FuzzBytes(data, size);
    QUuid id;
    QByteArrayView payload;
    if (FileTransferProtocol::TryParseData(frame, id, payload)) {
        FUZZ_CHECK(payload.size() <= FileTransferProtocol::MaxPayloadBytes);
        // The payload is a view into the frame, not a copy, so the frame must outlive it.
        FUZZ_CHECK(payload.data() == frame.data() + FileTransferProtocol::DataHeaderBytes);
        FUZZ_CHECK(FileTransferProtocol::FormatData(id, payload) == frame);
    } else {
        FUZZ_CHECK(id.isNull() && payload.isEmpty());
    }
    return 0;
}
