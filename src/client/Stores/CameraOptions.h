#pragma once

#include <QString>

namespace Ostrel::Client {

// The chosen camera; both null when none was chosen.
struct CameraOptions {
    QString Id{};
    QString Name{};

    static const CameraOptions Default;

    bool operator==(const CameraOptions& other) const
    {
        return Id.isNull() == other.Id.isNull() && Id == other.Id && Name.isNull() == other.Name.isNull()
            && Name == other.Name;
    }
};

inline const CameraOptions CameraOptions::Default{};

} // namespace Ostrel::Client
