/*
 * Parses the input as a screen's resolutions and holds the current, the optional original and each
 * listed mode to the same size limits.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ResolutionProtocol.h"

using namespace Ostrel::Contracts::Screen;

namespace {

bool ValidSize(const ScreenSize& s)
{
    return s.Width >= 1 && s.Width <= 16384 && s.Height >= 1 && s.Height <= 16384;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScreenResolutions r;
    if (ResolutionProtocol::TryParseResolutions(FuzzBytes(data, size), r)) {
        FUZZ_CHECK(r.Screen >= 0 && r.Screen <= 3 && ValidSize(r.Current));
        FUZZ_CHECK(!r.Original || ValidSize(*r.Original));
        FUZZ_CHECK(r.Modes.size() <= 64);
        for (const ScreenSize& mode : r.Modes)
            FUZZ_CHECK(ValidSize(mode));
    } else {
        // Only the list and the original are checked after a refusal, not Screen or Current.
        FUZZ_CHECK(r.Modes.isEmpty() && !r.Original);
    }
    return 0;
}
