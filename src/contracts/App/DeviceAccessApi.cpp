/*
 * Builds group and device paths by joining the shared prefix, a fixed segment and the id as
 * Records::PathId writes it.
 */
#include "DeviceAccessApi.h"

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

QString DeviceAccessApi::GroupPath(const QUuid& groupId)
{
    return QLatin1String(Prefix) + QStringLiteral("/groups/") + Records::PathId(groupId);
}

QString DeviceAccessApi::DevicePath(const QUuid& deviceId)
{
    return QLatin1String(Prefix) + QStringLiteral("/devices/") + Records::PathId(deviceId);
}

} // namespace Ostrel::Contracts::App
