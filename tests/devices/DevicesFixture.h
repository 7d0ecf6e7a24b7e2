#pragma once

#include "support/Announcements.h"
#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "appcore/Environment.h"
#include "contracts/App/DeviceRecords.h"
#include "support/ManualClock.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

namespace DevicesTest {

using Ostrel::App::ViewModels::ObservableObject;

inline const QUuid Me = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
inline const QUuid Colleague = QUuid::fromString(QStringLiteral("{9b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
inline const QUuid DeviceId = QUuid::fromString(QStringLiteral("{4d3c2b1a-0000-4000-8000-00000000d001}"));
inline const QUuid RequestId = QUuid::fromString(QStringLiteral("{5b4e28ba-2fa1-11d2-883f-0016d3cca427}"));

// A computer that is online, up to date, in no session; its name differs
// from its machine name.
inline Ostrel::Contracts::App::DeviceDto OnlineDevice()
{
    Ostrel::Contracts::App::DeviceDto dto;
    dto.Id = DeviceId;
    dto.Name = QStringLiteral("Reception");
    dto.MachineName = QStringLiteral("PC-042");
    dto.OperatingSystem = QStringLiteral("Windows 11 Pro");
    dto.AgentVersion = QStringLiteral("2.4.1");
    dto.IsOnline = true;
    // Late on New Year's Eve in UTC, already the next day in Zurich.
    dto.EnrolledAt = QDateTime(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC);
    dto.EnrolledById = Me;
    dto.EnrolledByName = QStringLiteral("Alice");
    return dto;
}

using OstrelTest::Announcements;

// A clock whose monotonic time can run ahead of its timers, as when the UI
// thread has not run a due tick yet.
class LateTickClock : public OstrelTest::ManualClock {
public:
    std::chrono::steady_clock::time_point Now() const override { return ManualClock::Now() + Lag; }
    std::chrono::milliseconds Lag { 0 };
};

} // namespace DevicesTest

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
