#pragma once

#include "contracts/App/DeviceRecords.h"

#include <QUuid>

namespace Ostrel::App::Core::Presentation {

// Whose session is in progress on a device.
enum class DeviceSessionKind {
    None = 0,
    // The signed-in technician's own session.
    Own = 1,
    // Another technician's session, or one without a technician id.
    OtherTechnician = 2,
};

class DeviceSessionActions {
public:
    static DeviceSessionKind For(const Contracts::App::DeviceDto& device, const QUuid& technicianId);
};

} // namespace Ostrel::App::Core::Presentation
