/*
 * Parses arbitrary bytes as clipboard file ids and checks the result, whether accepted or
 * rejected.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ClipboardFilesProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<QUuid> ids;
    if (ClipboardFilesProtocol::TryParse(FuzzBytes(data, size), ids)) {
        FUZZ_CHECK(!ids.isEmpty() && ids.size() <= ClipboardFilesProtocol::MaxIds);
        QList<QUuid> again;
        auto text = ClipboardFilesProtocol::Format(ids);
        // Compares ids, not bytes, so accepted input may be spelled differently from what Format
        // writes.
        FUZZ_CHECK(text && ClipboardFilesProtocol::TryParse(text->toUtf8(), again) && again == ids);
    } else {
        // A rejected input must not leave partly read ids behind.
        FUZZ_CHECK(ids.isEmpty());
    }
    return 0;
}
