#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::App::Core::Presentation {

class CountBadge {
public:
    // None (no badge) for 0 or less, the number up to 99, "99+" above.
    static std::optional<QString> Label(int32_t count);
};

} // namespace Ostrel::App::Core::Presentation
