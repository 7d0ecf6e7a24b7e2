#pragma once

#include <QString>

#include <optional>

namespace Ostrel::App::Core::Presentation {

// Paths on the customer's computer, with either kind of separator.
class ClientPaths {
public:
    // The parent folder: C:\Users for C:\Users\Paul, C:\ for C:\Users, "/" for
    // /home; none for a drive root, a bare name or a path of separators only.
    static std::optional<QString> Parent(const QString& path);
};

} // namespace Ostrel::App::Core::Presentation
