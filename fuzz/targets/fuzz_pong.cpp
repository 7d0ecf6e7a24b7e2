/*
 * Parses the input as a pong and checks each screen clock it brings, at most four, against its
 * ranges; the id and interval of an accepted pong are not checked.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/LatencyProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t id;
    QList<ScreenClock> clocks;
    std::optional<int32_t> interval;
    if (LatencyProtocol::TryParsePong(FuzzBytes(data, size), id, clocks, interval)) {
        FUZZ_CHECK(clocks.size() <= 4);
        for (const ScreenClock& c : clocks) {
            FUZZ_CHECK(c.Screen >= 0 && c.Screen <= 3);
            FUZZ_CHECK(c.EncodeMedianMilliseconds >= 0 && c.EncodeMedianMilliseconds <= 60000);
            FUZZ_CHECK(c.EncodeP95Milliseconds >= 0 && c.EncodeP95Milliseconds <= 60000);
            FUZZ_CHECK(c.Encoder.size() <= 100);
        }
    } else {
        // The id starts uninitialised, so the parser has to zero it when it refuses.
        FUZZ_CHECK(id == 0 && clocks.isEmpty() && !interval);
    }
    return 0;
}
