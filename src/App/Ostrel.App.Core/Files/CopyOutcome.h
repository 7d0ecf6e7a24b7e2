#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Ostrel::App::Core::Files {

// What a copy or move did.
struct CopyOutcome {
    int32_t Copied = 0;
    int32_t Skipped = 0;
    // In the order met: the item, " : ", the rendered message.
    QStringList Failures;
    // Stopped early; the counts cover what was done until then.
    bool Canceled = false;

    bool operator==(const CopyOutcome&) const = default;
};

} // namespace Ostrel::App::Core::Files
