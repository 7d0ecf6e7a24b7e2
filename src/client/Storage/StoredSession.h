#pragma once

#include <QDateTime>
#include <QString>

namespace Ostrel::App::Core::Storage {

// A remembered session: what a later start needs to resume it.
struct StoredSession {
    QString Origin;
    QString RefreshToken;
    QString Email;
    QDateTime SavedAt;

    bool operator==(const StoredSession&) const = default;
    // Never shows the token.
    QString ToString() const;
};

} // namespace Ostrel::App::Core::Storage
