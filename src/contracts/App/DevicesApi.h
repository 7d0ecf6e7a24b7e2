#pragma once

#include <QString>
#include <QUuid>

namespace Ostrel::Contracts::App {

// Paths of one managed computer.
class DevicesApi {
public:
    static constexpr const char* Prefix = "/api/app/v1/devices";

    static QString DevicePath(const QUuid& deviceId);
    static QString UpdatePath(const QUuid& deviceId);
    static QString WakePath(const QUuid& deviceId);
};

// Paths of the signed-in technician's device tabs.
class DeviceTabsApi {
public:
    static constexpr const char* Prefix = "/api/app/v1/me/device-tabs";

    static QString TabPath(const QUuid& tabId);
    static QString TabDevicePath(const QUuid& tabId, const QUuid& deviceId);
};

} // namespace Ostrel::Contracts::App
