/*
 * Parses the input as the result of a resolution change and checks it, or its default state after
 * a refusal.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ResolutionProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResolutionResult r;
    if (ResolutionProtocol::TryParseResult(FuzzBytes(data, size), r)) {
        FUZZ_CHECK(r.Screen >= 0 && r.Screen <= 3);
        // Exactly one of the two is present, never both or neither.
        FUZZ_CHECK(r.Current.has_value() != r.Error.has_value());
    } else {
        FUZZ_CHECK(r == ResolutionResult {});
    }
    return 0;
}
