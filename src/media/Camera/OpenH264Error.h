#pragma once

#include <stdexcept>
#include <string>

namespace Ostrel::Media {

// An OpenH264 call failed; carries the library's result code.
class OpenH264Error : public std::runtime_error {
public:
    OpenH264Error(const char* call, int code)
        : std::runtime_error(std::string(call) + " a échoué (code OpenH264 " + std::to_string(code) + ").")
        , m_code(code)
    {
    }
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace Ostrel::Media
