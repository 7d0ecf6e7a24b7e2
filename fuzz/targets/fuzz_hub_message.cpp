#include "../FuzzCheck.h"
#include "client/Hub/HubProtocol.h"

using namespace Ostrel::Client::Hub;

// One record as the hub connection reads it before dispatching it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HubMessage message = HubMessage::Read(FuzzBytes(data, size));
    FUZZ_CHECK(message.Arguments.is_array());
    if (!message.IsObject) {
        FUZZ_CHECK(!message.MessageType && !message.Error && message.Target.isEmpty());
        FUZZ_CHECK(message.Arguments.empty() && message.Result.is_null());
    }
    // Values come out of a text nested at most the reader's limit: copying
    // and writing them is bounded.
    const auto arguments = message.Arguments;
    const auto result = message.Result;
    (void)arguments.dump();
    (void)result.dump();
    return 0;
}
