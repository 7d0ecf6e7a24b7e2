#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace Ostrel::Transport {

// A kept part file of a cut download, usable for resume until Expires.
struct PartialReceipt {
    QUuid Id;
    QString PartPath;
    QString TargetPath;
    bool Overwrite = false;
    int64_t Size = 0;
    QDateTime Expires;

    // Same choice, same size and exactly the same target path (letter case counts).
    bool Matches(const QString& targetPath, bool overwrite, int64_t size) const;
    // Deletes the part file; a failure is only traced.
    void Delete() const;

    bool operator==(const PartialReceipt&) const = default;
};

} // namespace Ostrel::Transport
