/*
 * Builds a team row's texts once, in the constructor, from the server's record, so that showing
 * and comparing rows works on finished values. Format fills the patterns of TeamTexts, and
 * GetInitials derives the short text from the display name.
 */
#include "App/Ostrel.App/ViewModels/Team/TeamMemberItem.h"

#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"

#include <QStringList>

namespace Ostrel::App::ViewModels {

using Texts::TeamTexts;

namespace {

QString Format(const QString& format, const QString& argument)
{
    // When the pattern cannot be filled, the bare pattern is shown instead.
    return Localization::CompositeFormat(format, { argument }).value_or(format);
}

} // namespace

TeamMemberItem::TeamMemberItem(const Contracts::App::TeamMemberDto& member)
    // A member without a display name is known by its e-mail address.
    : Name(member.DisplayName.trimmed().isEmpty() ? member.Email : member.DisplayName)
    , Email(member.Email)
    , RoleLabel(member.FromDirectory ? Format(TeamTexts::FromDirectory(), member.RoleLabel) : member.RoleLabel)
    , IsOnline(member.Online)
    , StatusLabel(member.Online ? TeamTexts::Online() : TeamTexts::Offline())
    , Initials(GetInitials(member.DisplayName))
{
    // Wraps whichever name was chosen above, so the e-mail fallback is marked as well.
    if (member.IsYou)
        Name = Format(TeamTexts::You(), Name);
    // A missing count is taken as 0 and leaves AssistancesLabel empty, so HasAssistances is false;
    // 1 gets a fixed text, and 3 goes through Plural.
    const int assistances = member.Assistances.value_or(0);
    if (assistances == 1)
        AssistancesLabel = TeamTexts::InSupportSession();
    else if (assistances != 0)
        AssistancesLabel = Localization::Plural::Format(
            assistances, TeamTexts::SupportSessionsOne(), TeamTexts::SupportSessionsOther());
}

QString TeamMemberItem::GetInitials(const QString& displayName)
{
    // Doubled spaces yield empty pieces, which are skipped: "ada  king lovelace" gives "AK".
    QString initials;
    int taken = 0;
    for (const QString& piece : displayName.split(u' ')) {
        const QString word = piece.trimmed();
        if (word.isEmpty())
            continue;
        // The whole first code point: a name may begin outside the BMP.
        const char32_t first = word.at(0).isHighSurrogate() && word.size() > 1 && word.at(1).isLowSurrogate()
            ? QChar::surrogateToUcs4(word.at(0), word.at(1))
            : word.at(0).unicode();
        // Simple case mapping, the same whatever the culture.
        const char32_t upper = QChar::toUpper(first);
        // A code point outside the BMP becomes two QChars here, so taken counts the words, not the
        // length.
        initials += QString::fromUcs4(&upper, 1);
        if (++taken == 2)
            break;
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

} // namespace Ostrel::App::ViewModels
