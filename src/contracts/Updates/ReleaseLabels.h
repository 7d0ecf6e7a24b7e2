#pragma once

#include <string_view>

namespace Ostrel::Contracts::ReleaseLabels {

// First line of each signed text. The console, the updater and the signing
// tool must agree on these byte for byte: changing one invalidates every
// manifest signed so far. Distinct labels keep a signature made for one kind
// of text from passing as another.
inline constexpr std::string_view ConsoleUpdate = "ostrel-update-1";
inline constexpr std::string_view ConsoleMsiUpdate = "ostrel-msi-update-1";
inline constexpr std::string_view ConsoleUpdateDeltas = "ostrel-update-deltas-1";

static_assert(ConsoleUpdate.size() == 15);
static_assert(ConsoleMsiUpdate.size() == 19);
static_assert(ConsoleUpdateDeltas.size() == 22);

} // namespace Ostrel::Contracts::ReleaseLabels
