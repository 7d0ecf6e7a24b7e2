// The WebRTC library's SDP reader on a remote offer or answer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Description.h"

using Ostrel::Rtc::Description;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view sdp(reinterpret_cast<const char*>(data), size);
    for (const auto type : {Description::Type::Offer, Description::Type::Answer}) {
        const auto description = Description::Parse(sdp, type);
        if (!description)
            continue;
        if (description->candidates.size() > Description::MaxCandidates || description->media.empty()
            || description->iceUfrag.empty() || description->icePassword.empty())
            std::abort();
        // What we would answer with is read back by the same reader.
        (void)Description::Parse(description->Generate(1), type);
        (void)description->Application();
    }
    return 0;
}
