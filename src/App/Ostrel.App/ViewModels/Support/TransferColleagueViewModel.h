#pragma once

#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/Support/Operation.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

namespace Ostrel::App::ViewModels {

class SupportRequestItemViewModel;
class TransferColleagueViewModel;

// The panel's pass and invite operations on one colleague row; the text is
// the notice to show.
using ColleagueOperation = Operation<QCoro::Task<QString>(TransferColleagueViewModel*)>;

// One colleague a support session can be passed to or shared with. Made by
// the tile's SetColleagues and owned by the tile; it never changes, so it
// announces nothing. UI thread only.
class TransferColleagueViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(QString RoleLabel READ RoleLabel CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QUuid TechnicianId READ TechnicianId CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* PassCommand READ PassCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* InviteCommand READ InviteCommand CONSTANT)
public:
    TransferColleagueViewModel(SupportRequestItemViewModel* item, ColleagueOperation pass, ColleagueOperation invite,
        QString name, QString roleLabel, QUuid technicianId, QObject* parent = nullptr);

    SupportRequestItemViewModel* Item() const { return m_item; }
    const ColleagueOperation& Pass() const { return m_pass; }
    const ColleagueOperation& Invite() const { return m_invite; }
    const QString& Name() const { return m_name; }
    const QString& RoleLabel() const { return m_roleLabel; }
    const QUuid& TechnicianId() const { return m_technicianId; }
    // "Name · Role".
    QString Label() const;

    // Run the operation with this row; absent operations leave them disabled.
    AsyncRelayCommand* PassCommand();
    AsyncRelayCommand* InviteCommand();

private:
    AsyncRelayCommand* MakeCommand(const ColleagueOperation& operation);

    SupportRequestItemViewModel* const m_item;
    const ColleagueOperation m_pass;
    const ColleagueOperation m_invite;
    const QString m_name;
    const QString m_roleLabel;
    const QUuid m_technicianId;
    AsyncRelayCommand* m_passCommand = nullptr;
    AsyncRelayCommand* m_inviteCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
