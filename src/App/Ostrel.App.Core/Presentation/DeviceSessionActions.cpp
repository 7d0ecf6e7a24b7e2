/*
 * Compares the technician of a device's active request with the given one; without an active
 * request the technician id is not looked at.
 */
#include "App/Ostrel.App.Core/Presentation/DeviceSessionActions.h"

namespace Ostrel::App::Core::Presentation {

DeviceSessionKind DeviceSessionActions::For(const Contracts::App::DeviceDto& device, const QUuid& technicianId)
{
    if (!device.ActiveRequestId)
        return DeviceSessionKind::None;
    // The optional is tested before it is read.
    if (device.ActiveTechnicianId && *device.ActiveTechnicianId == technicianId)
        return DeviceSessionKind::Own;
    return DeviceSessionKind::OtherTechnician;
}

} // namespace Ostrel::App::Core::Presentation
