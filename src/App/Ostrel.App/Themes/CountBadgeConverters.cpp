/*
 * Passes a count to CountBadge::Label and shows the badge exactly when that gives a text, so both
 * answers agree.
 */
#include "App/Ostrel.App/Themes/CountBadgeConverters.h"

#include "App/Ostrel.App.Core/Presentation/CountBadge.h"

namespace Ostrel::App::Themes {

std::optional<QString> CountBadgeConverters::Text(int count)
{
    return Core::Presentation::CountBadge::Label(count);
}

bool CountBadgeConverters::Visible(int count)
{
    return Text(count).has_value();
}

} // namespace Ostrel::App::Themes
