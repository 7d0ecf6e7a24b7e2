/*
 * Feeds the raw input to the clipboard image chunk reader, checks the bounds of an accepted chunk
 * and that a refusal leaves a default one, then judges the same bytes as a whole image.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ClipboardImageProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClipboardImageChunk chunk;
    if (ClipboardImageProtocol::TryParse(FuzzBytes(data, size), chunk)) {
        FUZZ_CHECK(chunk.Size >= 1 && chunk.Size <= ClipboardImageProtocol::MaxImageBytes);
        FUZZ_CHECK(chunk.Index >= 0 && chunk.Index < chunk.Count);
        // The chunk's start plus its own bytes may not pass the announced total; the cast widens
        // the product first.
        FUZZ_CHECK(static_cast<qsizetype>(chunk.Index) * ClipboardImageProtocol::ChunkBytes + chunk.Data.size()
                   <= chunk.Size);
        FUZZ_CHECK(chunk.Hash.size() == 64);
    } else {
        FUZZ_CHECK(chunk == ClipboardImageChunk {});
    }
    // Whatever the bytes are, they hash and are judged without reading past them.
    (void)ClipboardImageProtocol::IsShareable(FuzzBytes(data, size));
    return 0;
}
