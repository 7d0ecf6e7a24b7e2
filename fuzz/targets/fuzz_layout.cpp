/*
 * Parses the input as a screen layout and checks the count, order and dimensions of accepted
 * screens, or the values that a refusal must leave.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ScreenLayoutProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<ScreenInfo> screens;
    // These start uninitialised, and the refusal branch reads images and annotations, so the
    // parser must set both even when it refuses.
    bool guide, files, images, plain, res;
    int32_t annotations;
    if (ScreenLayoutProtocol::TryParseLayout(FuzzBytes(data, size), screens, guide, files, images, plain, res,
                                             annotations)) {
        FUZZ_CHECK(!screens.isEmpty() && screens.size() <= 4);
        for (qsizetype i = 0; i < screens.size(); ++i) {
            FUZZ_CHECK(screens[i].Index >= 0 && screens[i].Index <= 3);
            // Strictly ascending indexes also rule out duplicates: 0, 2, 3 passes, 0, 2, 2 does
            // not.
            FUZZ_CHECK(i == 0 || screens[i - 1].Index < screens[i].Index);
            FUZZ_CHECK(screens[i].Width >= 1 && screens[i].Width <= 16384);
            FUZZ_CHECK(screens[i].Height >= 1 && screens[i].Height <= 16384);
        }
        FUZZ_CHECK(annotations >= 0 && annotations <= 2);
    } else {
        FUZZ_CHECK(screens.isEmpty() && images && annotations == 0);
    }
    return 0;
}
