/*
 * Parses the input as a file control message, checks the ranges of an accepted one, then formats
 * and parses it again to see that the writer and the reader agree.
 */
#include "../FuzzCheck.h"
#include "contracts/Files/FileControlTypes.h"
#include "contracts/Files/FileTransferProtocol.h"

using namespace Ostrel::Contracts::Files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileControl control;
    if (!FileTransferProtocol::TryParseControl(FuzzBytes(data, size), control)) {
        // A refusal may leave no half-filled field behind.
        FUZZ_CHECK(control == FileControl {});
        return 0;
    }
    FUZZ_CHECK(FileControlTypes::IsKnown(control.Type));
    FUZZ_CHECK(control.Size >= 0 && control.Offset >= 0 && (!control.Next || *control.Next >= 0));
    FUZZ_CHECK(!control.Entries || control.Entries->size() <= FileTransferProtocol::MaxEntries);
    // What was accepted writes and reads back.
    FileControl again;
    FUZZ_CHECK(FileTransferProtocol::TryParseControl(FileTransferProtocol::Format(control), again));
    // Only these three fields are compared after the round trip.
    FUZZ_CHECK(again.Type == control.Type && again.Id == control.Id && again.Path == control.Path);
    return 0;
}
