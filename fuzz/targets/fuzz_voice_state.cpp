/*
 * Parses the input as a voice state twice, once for "mic" and once for "cam".
 */
#include "../FuzzCheck.h"
#include "contracts/Files/VoiceProtocol.h"

using namespace Ostrel::Contracts::Files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool on = true;
    if (!VoiceProtocol::TryParseState(FuzzBytes(data, size), "mic", on))
        FUZZ_CHECK(!on);
    // Set to true again so that a refusal has to clear it.
    on = true;
    if (!VoiceProtocol::TryParseState(FuzzBytes(data, size), "cam", on))
        FUZZ_CHECK(!on);
    return 0;
}
