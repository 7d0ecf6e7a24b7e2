#pragma once

#include <cstdint>

namespace Ostrel::App::Core::Files {

enum class ConflictChoice : int32_t {
    Replace = 0,
    Skip = 1,
    KeepBoth = 2,
    Cancel = 3,
};

struct ConflictAnswer {
    ConflictChoice Choice = ConflictChoice::Replace;
    // The same choice for every later conflict of the copy, without asking.
    bool ForAll = false;

    bool operator==(const ConflictAnswer&) const = default;
};

} // namespace Ostrel::App::Core::Files
