/*
 * Parses the input as the reason a screen is unavailable and checks the text's length.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ScreenUnavailableProtocol.h"

using namespace Ostrel::Contracts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Texts::CodedText reason { QString(), QString() };
    if (Screen::ScreenUnavailableProtocol::TryParse(FuzzBytes(data, size), reason)) {
        FUZZ_CHECK(reason.Text.size() <= 300);
        // Arguments are absent or one to four; an empty list is not accepted.
        FUZZ_CHECK(!reason.Args || (reason.Args->size() >= 1 && reason.Args->size() <= 4));
    }
    return 0;
}
