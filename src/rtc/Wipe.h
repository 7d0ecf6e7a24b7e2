#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <vector>

namespace Ostrel::Rtc {

// Keys must not linger in freed memory: each buffer that held one is
// overwritten when it goes out of scope. The buffer must not grow meanwhile
// (a reallocation would leave the old block behind).
class WipeOnExit
{
public:
    explicit WipeOnExit(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    ~WipeOnExit() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::vector<uint8_t>& m_bytes;
};

}
