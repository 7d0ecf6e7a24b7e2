#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"

#include <QVariant>

namespace Ostrel::App::ViewModels {

namespace {

// A coroutine of its own: it keeps its arguments, not the lambda that started it.
QCoro::Task<void> RunAsync(ColleagueOperation operation, TransferColleagueViewModel* row)
{
    co_await operation(row);
}

} // namespace

TransferColleagueViewModel::TransferColleagueViewModel(SupportRequestItemViewModel* item, ColleagueOperation pass,
    ColleagueOperation invite, QString name, QString roleLabel, QUuid technicianId, QObject* parent)
    : QObject(parent)
    , m_item(item)
    , m_pass(std::move(pass))
    , m_invite(std::move(invite))
    , m_name(std::move(name))
    , m_roleLabel(std::move(roleLabel))
    , m_technicianId(technicianId)
{
}

QString TransferColleagueViewModel::Label() const
{
    return m_name + QStringLiteral(" \u00B7 ") + m_roleLabel;
}

AsyncRelayCommand* TransferColleagueViewModel::PassCommand()
{
    if (!m_passCommand)
        m_passCommand = MakeCommand(m_pass);
    return m_passCommand;
}

AsyncRelayCommand* TransferColleagueViewModel::InviteCommand()
{
    if (!m_inviteCommand)
        m_inviteCommand = MakeCommand(m_invite);
    return m_inviteCommand;
}

AsyncRelayCommand* TransferColleagueViewModel::MakeCommand(const ColleagueOperation& operation)
{
    // The notice text is the panel's to show; the row only starts the work.
    return new AsyncRelayCommand([this, operation](QVariant) { return RunAsync(operation, this); },
        [operation](const QVariant&) { return static_cast<bool>(operation); }, this);
}

} // namespace Ostrel::App::ViewModels
