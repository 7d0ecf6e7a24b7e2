#pragma once

#include <functional>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// Tells the application when the receiver asks for a key frame (PLI, or FIR
// of RFC 5104) for this track's stream.
class PliHandler : public MediaHandler
{
public:
    PliHandler(uint32_t ssrc, std::function<void()> requested) : m_ssrc(ssrc), m_requested(std::move(requested)) {}
    void Incoming(MediaMessages& messages, MediaContext& context) override;

private:
    const uint32_t m_ssrc;
    std::function<void()> m_requested;
};

}
