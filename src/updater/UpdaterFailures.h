#pragma once

#include <QString>

#include <stdexcept>

namespace Ostrel::App::Updater {

// The feed answered with a status outside 2xx, or the request failed on the way.
class HttpFailure : public std::runtime_error {
public:
    explicit HttpFailure(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Reading or writing bytes failed (an over-long body included). File system
// calls report std::system_error, which counts the same.
class IoFailure : public std::runtime_error {
public:
    explicit IoFailure(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

} // namespace Ostrel::App::Updater
