/*
 * Turns a transfer offer into the fixed texts of a card, plus a countdown label that changes. The
 * constructor picks the wording by isInvitation and sets the deadline once; each Tick then
 * recomputes the label from that deadline and the clock, so late or missed ticks cause no drift.
 */
#include "App/Ostrel.App/ViewModels/Support/IncomingTransferViewModel.h"

#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Support/Countdown.h"
#include "localization/CompositeFormat.h"

#include <QStringList>

namespace Ostrel::App::ViewModels {

using Texts::SessionsTexts;

namespace {

QString Format(const QString& format, const QStringList& args)
{
    // A format that cannot be filled in is shown as it stands instead of failing the card.
    return Localization::CompositeFormat(format, args).value_or(format);
}

QString DetailOf(const Contracts::App::SupportTransferOfferDto& offer)
{
    const auto& agent = offer.Agent;
    QString user;
    // The permanent label wins over a Windows user name, and a device session gets it even without
    // an agent.
    if (offer.IsDeviceSession || (agent && agent->IsUnattended()))
        user = SessionsTexts::ChipPermanent();
    else if (agent)
        user = agent->WindowsUser;
    QStringList parts;
    // Empty parts are skipped so that no stray separator appears: "PC-7" with user "anna" gives
    // "PC-7 · anna", without a user just "PC-7".
    for (const QString& part : { agent ? agent->MachineName : QString(), user })
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace

IncomingTransferViewModel::IncomingTransferViewModel(
    const Contracts::App::SupportTransferOfferDto& offer, bool isInvitation, const TimeSource& time, QObject* parent)
    : ObservableObject(parent)
    , m_time(time)
    , m_requestId(offer.RequestId)
    , m_fromName(offer.FromName)
    , m_isInvitation(isInvitation)
    , m_machineName(offer.Agent ? offer.Agent->MachineName : QString())
    , m_title(Format(isInvitation ? SessionsTexts::InvitationIncomingTitle() : SessionsTexts::TransferIncomingTitle(),
          { offer.FromName }))
    , m_hint(isInvitation ? Format(SessionsTexts::InvitationIncomingHint(), { offer.FromName })
                          : SessionsTexts::TransferIncomingHint())
    , m_acceptLabel(isInvitation ? SessionsTexts::InvitationAccept() : SessionsTexts::TransferAccept())
    , m_detail(DetailOf(offer))
    , m_expiresAtTick(Countdown::ExpiryTick(time, offer.ExpiresInSeconds))
{
    // Fills the label before anyone can read it; the deadline, counted from this construction, is
    // already set.
    Tick();
}

bool IncomingTransferViewModel::Tick()
{
    const int64_t remaining = std::max<int64_t>(m_expiresAtTick - Countdown::NowTick(m_time), 0);
    SetProperty(m_remainingLabel, Format(SessionsTexts::TransferIncomingRemaining(), { Countdown::Text(remaining) }),
        "RemainingLabel");
    // Judged on milliseconds, not on the label: with 999 ms left the label reads "0:00" but the
    // result is still true.
    return remaining > 0;
}

void IncomingTransferViewModel::SetIsBusy(bool busy)
{
    SetProperty(m_isBusy, busy, "IsBusy");
}

void IncomingTransferViewModel::SetErrorText(std::optional<QString> text)
{
    // HasError follows from the same optional, so its name goes along. An empty text still counts
    // as an error; only nullopt clears it.
    SetProperty(m_errorText, std::move(text), "ErrorText", { "HasError" });
}

} // namespace Ostrel::App::ViewModels
