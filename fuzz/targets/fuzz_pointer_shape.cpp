/*
 * Parses the input as a pointer image and checks its size, hot spot and pixel buffer.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/PointerProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PointerShape shape;
    if (PointerProtocol::TryParseShape(FuzzBytes(data, size), shape)) {
        FUZZ_CHECK(PointerProtocol::IsValidSize(shape.Width, shape.Height));
        FUZZ_CHECK(shape.HotX >= 0 && shape.HotX < shape.Width && shape.HotY >= 0 && shape.HotY < shape.Height);
        // Four bytes per pixel without row padding: 32 by 32 needs exactly 4096 bytes.
        FUZZ_CHECK(shape.Bgra.size() == static_cast<qsizetype>(shape.Width) * shape.Height * 4);
    } else {
        FUZZ_CHECK(shape.Bgra.isEmpty());
    }
    return 0;
}
