#pragma once

#include <QString>
#include <QUuid>

namespace Ostrel::Contracts::App {

// Paths of the device-access policy's groups and computers.
class DeviceAccessApi {
public:
    static constexpr const char* Prefix = "/api/app/v1/device-access";

    static QString GroupPath(const QUuid& groupId);
    static QString DevicePath(const QUuid& deviceId);
};

} // namespace Ostrel::Contracts::App
