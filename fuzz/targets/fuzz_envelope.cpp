/*
 * Reads the input as an envelope, asking for "layout", and checks that an accepted one is an
 * object whose "v" is 1.
 */
#include "../FuzzCheck.h"
#include "contracts/Screen/ChannelEnvelope.h"

using namespace Ostrel::Contracts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Json::json document;
    if (Screen::ChannelEnvelope::TryRead(FuzzBytes(data, size), "layout", document))
        FUZZ_CHECK(document.is_object() && Json::AsInt32(Json::Member(document, "v")) == 1);
    return 0;
}
