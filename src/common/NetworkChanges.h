#pragma once

#include <QObject>

namespace Ostrel {

// The system's network address and availability notifications. They may be
// emitted on any thread: a receiver that touches its own state posts first.
class INetworkChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void AddressChanged();
    void AvailabilityChanged();
};

} // namespace Ostrel
