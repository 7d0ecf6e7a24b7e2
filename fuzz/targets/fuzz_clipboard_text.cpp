#include "../FuzzCheck.h"
#include "contracts/Screen/ClipboardProtocol.h"

using namespace Ostrel::Contracts::Screen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text;
    if (ClipboardProtocol::TryParse(FuzzBytes(data, size), text)) {
        FUZZ_CHECK(!text.isEmpty() && text.size() <= ClipboardProtocol::MaxTextLength);
        // What was read can be offered back unless escaping makes it too long.
        QString message;
        if (ClipboardProtocol::TryFormat(text, message)) {
            QString again;
            FUZZ_CHECK(ClipboardProtocol::TryParse(message.toUtf8(), again) && again == text);
        }
    } else {
        FUZZ_CHECK(text.isEmpty());
    }
    return 0;
}
