/*
 * Builds device and tab paths in layers: the longer paths extend DevicePath or TabPath, so a
 * change to either base carries through.
 */
#include "DevicesApi.h"

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

QString DevicesApi::DevicePath(const QUuid& deviceId)
{
    return QLatin1String(Prefix) + QLatin1Char('/') + Records::PathId(deviceId);
}

QString DevicesApi::UpdatePath(const QUuid& deviceId) { return DevicePath(deviceId) + QStringLiteral("/update"); }
QString DevicesApi::WakePath(const QUuid& deviceId) { return DevicePath(deviceId) + QStringLiteral("/wake"); }

QString DeviceTabsApi::TabPath(const QUuid& tabId)
{
    return QLatin1String(Prefix) + QLatin1Char('/') + Records::PathId(tabId);
}

QString DeviceTabsApi::TabDevicePath(const QUuid& tabId, const QUuid& deviceId)
{
    // Names both ids in one path: the tab's comes first, then "/devices/", then the device's. Both
    // are QUuid, so swapped arguments would compile unnoticed.
    return TabPath(tabId) + QStringLiteral("/devices/") + Records::PathId(deviceId);
}

} // namespace Ostrel::Contracts::App
