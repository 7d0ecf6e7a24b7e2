#pragma once

#include <QDateTime>
#include <QString>

namespace Ostrel::App::Core::Presentation {

// Last-seen texts of a managed device, in the current UI language.
class DevicePresence {
public:
    // "just now", "5 min ago", ... up to six days, then the local short date.
    static QString LastSeen(const QDateTime& lastSeen, const QDateTime& now);
    // The local short date and short time of the moment.
    static QString LastSeenExact(const QDateTime& lastSeen);
};

} // namespace Ostrel::App::Core::Presentation
