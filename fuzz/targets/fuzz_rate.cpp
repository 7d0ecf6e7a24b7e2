/*
 * Parses the input as a sender rate: accepted values are not negative, and a refusal leaves a
 * default rate.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/LatencyProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SenderRate rate;
    if (ScreenFeedback::TryParseRate(FuzzBytes(data, size), rate))
        FUZZ_CHECK(rate.BitsPerSecond >= 0 && rate.FramesPerSecond >= 0);
    else
        FUZZ_CHECK(rate == SenderRate {});
    return 0;
}
