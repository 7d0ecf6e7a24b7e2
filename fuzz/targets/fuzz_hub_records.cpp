#include "../FuzzCheck.h"
#include "client/Hub/HubProtocol.h"

using namespace Ostrel::Client::Hub;

// The input is cut into WebSocket messages at each 0xFF byte, as the hub's
// texts arrive; each complete record is read and dispatched on its type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr qsizetype Limit = 4096;
    RecordSplitter splitter(Limit);
    const QByteArrayView input = FuzzBytes(data, size);
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf('\xff', start);
        if (end < 0)
            end = input.size();
        const bool kept = splitter.Append(input.sliced(start, end - start), [](QByteArrayView record) {
            FUZZ_CHECK(!record.contains(RecordSplitter::Separator));
            HubMessage message = HubMessage::Read(record);
            FUZZ_CHECK(message.Arguments.is_array());
            if (!message.IsObject)
                FUZZ_CHECK(!message.MessageType && !message.Error);
            if (message.MessageType == HubMessage::Invocation) {
                // What a handler does with its arguments: copy and write them.
                const auto copy = message.Arguments;
                FUZZ_CHECK(copy == message.Arguments);
                (void)copy.dump();
            }
            if (message.MessageType == HubMessage::Completion && !message.Error)
                (void)message.Result.dump();
            return true;
        });
        FUZZ_CHECK(splitter.Buffered() <= Limit);
        FUZZ_CHECK(kept || splitter.Buffered() == 0);
        start = end + 1;
    }
    return 0;
}
