#include "App/Ostrel.App/ViewModels/Network/RelayCheckItem.h"

#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "localization/CompositeFormat.h"

#include <cmath>

namespace Ostrel::App::ViewModels {

using Relay::RelayCheck;
using Relay::RelayCheckOutcome;
using Texts::NetworkTexts;

namespace {

// The line's template, or none for an outcome that has none.
std::optional<QString> TemplateOf(RelayCheckOutcome outcome, bool turn)
{
    switch (outcome) {
    case RelayCheckOutcome::Reachable: return turn ? NetworkTexts::TurnReachable() : NetworkTexts::StunReachable();
    case RelayCheckOutcome::NoResponse: return turn ? NetworkTexts::TurnNoResponse() : NetworkTexts::StunNoResponse();
    case RelayCheckOutcome::Unreachable: return turn ? NetworkTexts::TurnUnreachable() : NetworkTexts::StunUnreachable();
    case RelayCheckOutcome::UnexpectedResponse: return NetworkTexts::TurnUnexpectedResponse();
    case RelayCheckOutcome::CredentialsRefused: return NetworkTexts::AllocationCredentialsRefused();
    case RelayCheckOutcome::AllocationForbidden: return NetworkTexts::AllocationForbidden();
    case RelayCheckOutcome::StaleNonce: return NetworkTexts::AllocationStaleNonce();
    case RelayCheckOutcome::QuotaReached: return NetworkTexts::AllocationQuotaReached();
    case RelayCheckOutcome::NoFreePort: return NetworkTexts::AllocationNoFreePort();
    case RelayCheckOutcome::AllocationNoResponse: return NetworkTexts::AllocationNoResponse();
    case RelayCheckOutcome::AllocationRefused: return NetworkTexts::AllocationRefused();
    case RelayCheckOutcome::Unspecified: break;
    }
    return std::nullopt;
}

} // namespace

RelayCheckItem::RelayCheckItem(const RelayCheck& check)
    : m_title(check.Kind)
    , m_message(Describe(check))
    , m_icon(check.Succeeded ? QStringLiteral("valide") : QStringLiteral("fermer"))
    , m_elapsedLabel(FormatElapsed(check.Elapsed))
    , m_succeeded(check.Succeeded)
{
}

QString RelayCheckItem::Describe(const RelayCheck& check)
{
    const bool turn = check.Kind == QStringLiteral("TURN");
    const auto format = TemplateOf(check.Outcome, turn);
    if (!format)
        return check.Message;
    const std::optional<QString>& argument =
        check.Outcome == RelayCheckOutcome::Reachable && !turn ? check.Address : check.Detail;
    return Localization::CompositeFormat(*format, {argument.value_or(QString())}).value_or(*format);
}

QString RelayCheckItem::FormatElapsed(std::chrono::microseconds elapsed)
{
    const double milliseconds = double(elapsed.count()) / 1000.0;
    return QString::number(std::llround(milliseconds)) + QStringLiteral(" ms");
}

} // namespace Ostrel::App::ViewModels
