#include "App/Ostrel.App/ViewModels/Network/RelayItem.h"

#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "contracts/App/RecordingApi.h"

#include <algorithm>

namespace Ostrel::App::ViewModels {

using Contracts::App::RelayLoad;
using Contracts::App::RelayStatusDto;
using Relay::RelayCheck;
using Texts::NetworkTexts;

namespace {

QString HostOf(const std::optional<RelayStatusDto>& status, const QList<RelayCheck>& results)
{
    if (status && !status->Host.isNull())
        return status->Host;
    if (!results.isEmpty())
        return results.first().Host;
    return NetworkTexts::RelayFallbackName();
}

QList<RelayCheckItem> LinesOf(const QList<RelayCheck>& results)
{
    QList<RelayCheckItem> lines;
    lines.reserve(results.size());
    for (const auto& check : results)
        lines.append(RelayCheckItem(check));
    return lines;
}

bool AnyTurnSucceeded(const QList<RelayCheck>& results)
{
    return std::any_of(results.cbegin(), results.cend(),
        [](const RelayCheck& check) { return check.Succeeded && check.Kind == QStringLiteral("TURN"); });
}

QString ServerLabelOf(const std::optional<RelayStatusDto>& status)
{
    if (!status)
        return {};
    if (!status->Online)
        return NetworkTexts::RelayNotChecked();
    return *status->Online ? NetworkTexts::RelayOnline() : NetworkTexts::RelayOffline();
}

// The status's fill, when the row has a load bar.
std::optional<double> FillOf(const std::optional<RelayStatusDto>& status)
{
    return status ? status->Fill : std::nullopt;
}

double BarWidth(const std::optional<double>& fill)
{
    if (!fill)
        return 0;
    const double c = RelayLoad::Clamp(*fill);
    return c == 0 ? 0 : std::max(RelayItem::MinimumBarWidth, c * RelayItem::TrackWidth);
}

bool IsHigh(const std::optional<double>& fill)
{
    return fill && RelayLoad::Level(RelayLoad::Clamp(*fill)) >= 2;
}

std::optional<QString> TipOf(const std::optional<double>& fill)
{
    if (!fill)
        return std::nullopt;
    if (*fill >= 1.0)
        return NetworkTexts::LoadFullTip();
    switch (RelayLoad::Level(RelayLoad::Clamp(*fill))) {
    case 0: return NetworkTexts::LoadLowTip();
    case 1: return NetworkTexts::LoadMediumTip();
    default: return NetworkTexts::LoadHighTip();
    }
}

} // namespace

RelayItem::RelayItem(std::optional<RelayStatusDto> status, QList<RelayCheck> results)
    : m_status(std::move(status))
    , m_results(std::move(results))
    , m_host(HostOf(m_status, m_results))
    , m_checks(LinesOf(m_results))
    , m_isReachable(AnyTurnSucceeded(m_results))
    , m_isServerOnline(m_status && m_status->Online == true)
    , m_isServerOffline(m_status && m_status->Online == false)
    , m_serverLabel(ServerLabelOf(m_status))
    , m_hasLoadBar(FillOf(m_status).has_value())
    , m_loadBarWidth(BarWidth(FillOf(m_status)))
    , m_isLoadHigh(IsHigh(FillOf(m_status)))
    , m_loadTip(TipOf(FillOf(m_status)))
{
}

QVariantList RelayItem::CheckValues() const
{
    QVariantList values;
    values.reserve(m_checks.size());
    for (const auto& line : m_checks)
        values.append(QVariant::fromValue(line));
    return values;
}

} // namespace Ostrel::App::ViewModels
