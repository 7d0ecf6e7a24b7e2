/*
 * Parses the input as a pointer position and checks the screen dimensions and index of an accepted
 * one; after a refusal nothing is checked.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/PointerProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PointerPosition position;
    if (PointerProtocol::TryParsePosition(FuzzBytes(data, size), position)) {
        FUZZ_CHECK(position.ScreenWidth >= 1 && position.ScreenWidth <= 16384);
        FUZZ_CHECK(position.ScreenHeight >= 1 && position.ScreenHeight <= 16384);
        FUZZ_CHECK(position.Screen >= 0 && position.Screen <= 3);
    }
    return 0;
}
