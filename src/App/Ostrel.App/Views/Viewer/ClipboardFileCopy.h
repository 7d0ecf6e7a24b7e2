#pragma once

#include <QStringList>

namespace Ostrel::App::Views {

// The files of the local clipboard as read for the customer.
struct ClipboardFileCopy {
    static constexpr int MaxFiles = 20;
    static constexpr qint64 MaxBytes = 268'435'456;

    // Local paths of the entries that have one, in clipboard order.
    QStringList Paths;
    // At most 20 entries, all existing files, together at most 256 MiB.
    bool Shareable = false;

    bool operator==(const ClipboardFileCopy&) const = default;
};

} // namespace Ostrel::App::Views
