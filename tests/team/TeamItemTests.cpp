// The rows and the summary of the team page, computed from the server's
// records in English and French.
#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "TeamFixture.h"

using namespace TeamTest;
using Ostrel::Contracts::App::TeamDto;
using Ostrel::Contracts::App::TeamMemberDto;
using Ostrel::Localization::AppLanguage;

namespace {

TeamMemberDto Member(const QString& displayName, bool online = false, std::optional<int32_t> assistances = std::nullopt)
{
    TeamMemberDto member;
    member.Id = QUuid::createUuid();
    member.DisplayName = displayName;
    member.Email = displayName.split(u' ').first().toLower() + QStringLiteral("@ostrel.test");
    member.Role = QStringLiteral("Technician");
    member.RoleLabel = QStringLiteral("Technician");
    member.Online = online;
    member.Assistances = assistances;
    return member;
}

class TeamItems : public AppCoreTest::CultureTest {
protected:
    // Stays in force until the next Use, so a test that returns to English must say so.
    void French() { Use(AppLanguage::French, "fr-FR"); }
};

// The marks are added to the server's texts: IsYou turns "Ann Lee" into "Ann Lee (you)", and
// FromDirectory puts " · Directory" after the role label. The address and the initials stay
// unmarked.
TEST_F(TeamItems, TheOwnRowTheDirectoryRoleAndThePresenceTexts)
{
    TeamMemberDto own = Member(QStringLiteral("Ann Lee"), true);
    own.IsYou = true;
    own.FromDirectory = true;
    const TeamMemberItem item(own);
    EXPECT_EQ(item.Name, QStringLiteral("Ann Lee (you)"));
    EXPECT_EQ(item.Initials, QStringLiteral("AL"));
    EXPECT_EQ(item.Email, QStringLiteral("ann@ostrel.test"));
    EXPECT_EQ(item.RoleLabel, QStringLiteral("Technician · Directory"));
    EXPECT_TRUE(item.IsOnline);
    EXPECT_EQ(item.StatusLabel, QStringLiteral("Online"));

    // With neither flag set the name and the role label pass through unchanged.
    const TeamMemberItem colleague(Member(QStringLiteral("Bob Stone")));
    EXPECT_EQ(colleague.Name, QStringLiteral("Bob Stone"));
    EXPECT_EQ(colleague.RoleLabel, QStringLiteral("Technician"));
    EXPECT_FALSE(colleague.IsOnline);
    EXPECT_EQ(colleague.StatusLabel, QStringLiteral("Offline"));

    French();
    // The same record is wrapped again after the switch. "Technician" is the server's own text and
    // stays, while the mark after it is translated.
    const TeamMemberItem french(own);
    EXPECT_EQ(french.Name, QStringLiteral("Ann Lee (vous)"));
    EXPECT_EQ(french.RoleLabel, QStringLiteral("Technician · Annuaire"));
    EXPECT_EQ(french.StatusLabel, QStringLiteral("En ligne"));
}

// No count and a count of 0 both give no badge at all, not an empty text. One session has a
// sentence without a number; 3 puts the number into the text.
TEST_F(TeamItems, TheSessionBadgeByCountInEnglishAndFrench)
{
    struct Case {
        std::optional<int32_t> Assistances;
        std::optional<QString> English;
        std::optional<QString> FrenchText;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, std::nullopt },
        { 0, std::nullopt, std::nullopt },
        { 1, QStringLiteral("In a support session"), QStringLiteral("En session d'assistance") },
        { 3, QStringLiteral("3 support sessions in progress"), QStringLiteral("3 sessions d'assistance en cours") },
    };
    for (const Case& c : cases) {
        // The -1 marks the missing count in a failure's trace, since 0 is a case of its own.
        SCOPED_TRACE(c.Assistances ? *c.Assistances : -1);
        // The pass before this one ended in French.
        Use(AppLanguage::English, "en-US");
        const TeamMemberItem english(Member(QStringLiteral("Bob Stone"), true, c.Assistances));
        EXPECT_EQ(english.AssistancesLabel, c.English);
        EXPECT_EQ(english.HasAssistances(), c.English.has_value());
        French();
        const TeamMemberItem french(Member(QStringLiteral("Bob Stone"), true, c.Assistances));
        EXPECT_EQ(french.AssistancesLabel, c.FrenchText);
    }
}

// In "marie  claire dupont" the double space yields no empty word: the first two words give M and
// C, and the third is ignored. A name with nothing but spaces, or none, gives "?".
TEST_F(TeamItems, InitialsTakeTwoWordsAndWholeCodePoints)
{
    struct Case {
        QString Name;
        QString Initials;
    };
    const Case cases[] = {
        { QStringLiteral("marie  claire dupont"), QStringLiteral("MC") },
        { QStringLiteral("   "), QStringLiteral("?") },
        { QString(), QStringLiteral("?") },
        { QStringLiteral("émile"), QStringLiteral("É") },
        // Only the space separates words; other white space is trimmed off them.
        { QStringLiteral("\tann\u00A0 lee"), QStringLiteral("AL") },
        // U+1D400, a mathematical bold capital A, outside the BMP.
        { QString::fromUtf8("\xF0\x9D\x90\x80lpha beta"), QString::fromUtf8("\xF0\x9D\x90\x80") + u'B' },
        // U+10428, a small Deseret letter, upper-cased whole to U+10400.
        { QString::fromUtf8("\xF0\x90\x90\xA8"), QString::fromUtf8("\xF0\x90\x90\x80") },
    };
    // The last two cases hold characters of two UTF-16 units, so taking the first QChar of a word
    // would cut them in half. The home page has its own GetInitials, which must agree on every
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(TeamMemberItem::GetInitials(c.Name), c.Initials);
        EXPECT_EQ(HomeViewModel::GetInitials(c.Name), c.Initials);
    }
    // The decorated own name gives the bare name's initials.
    TeamMemberDto own = Member(QStringLiteral("émile zola"));
    own.IsYou = true;
    EXPECT_EQ(TeamMemberItem(own).Initials, QStringLiteral("ÉZ"));
}

// Member derives the address from the name, so the name is blanked afterwards. Two spaces count as
// no name: the address takes its place and still gets the "(you)" mark, but the initials come from
// the blank name and are "?", not "B".
TEST_F(TeamItems, AMemberWithoutDisplayNameIsShownByItsAddress)
{
    TeamMemberDto member = Member(QStringLiteral("Bob Stone"));
    member.DisplayName = QStringLiteral("  ");
    member.IsYou = true;
    const TeamMemberItem item(member);
    EXPECT_EQ(item.Name, QStringLiteral("bob@ostrel.test (you)"));
    EXPECT_EQ(item.Initials, QStringLiteral("?"));
}

// Id and Role may differ between equal rows, because the row shows RoleLabel and not Role.
TEST_F(TeamItems, EqualityComparesWhatTheRowShows)
{
    const TeamMemberDto member = Member(QStringLiteral("Bob Stone"), true, 1);
    TeamMemberDto other = member;
    other.Id = QUuid::createUuid(); // not shown
    other.Role = QStringLiteral("OrganizationAdmin");
    EXPECT_EQ(TeamMemberItem(member), TeamMemberItem(other));
    // Changes one field on a fresh copy, so a field left out of the comparison cannot hide behind
    // another.
    const auto differs = [&](auto change) {
        TeamMemberDto changed = member;
        change(changed);
        return !(TeamMemberItem(member) == TeamMemberItem(changed));
    };
    // "Bob Stones" has the same initials as "Bob Stone", so the name itself has to be compared.
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.DisplayName = QStringLiteral("Bob Stones"); }));
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.Email = QStringLiteral("b@ostrel.test"); }));
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.RoleLabel = QStringLiteral("Admin"); }));
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.FromDirectory = true; }));
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.Online = false; }));
    // The count goes from 1 to 2, so both rows have a badge and the texts alone differ.
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.Assistances = 2; }));
    EXPECT_TRUE(differs([](TeamMemberDto& m) { m.IsYou = true; }));
}

// Fill needs a page, whose navigator reaches no server here.
class TeamSummary : public TeamPage {
};

// Fill is called directly with made-up records, so the accounts SetUp seeded play no part in the
// numbers.
TEST_F(TeamSummary, CountsMembersAndThoseOnlineInTheLanguage)
{
    TeamDto team;
    team.OrganizationName = QStringLiteral("Ostrel Test");
    team.Members = QList<TeamMemberDto> { Member(QStringLiteral("A a"), true), Member(QStringLiteral("B b")),
        Member(QStringLiteral("C c"), true), Member(QStringLiteral("D d")), Member(QStringLiteral("E e")) };
    // Until the first Fill the summary is the loading text. Then A and C are online out of five,
    // hence "5 members, 2 online".
    EXPECT_EQ(page->Summary(), QStringLiteral("Loading the team…"));
    page->Fill(team);
    EXPECT_EQ(page->Summary(), QStringLiteral("Ostrel Test: 5 members, 2 online."));
    EXPECT_EQ(page->Members().Rows().size(), 5);

    // A second Fill replaces the team instead of adding to it: the summary counts 1, in the
    // singular, and not 6.
    TeamDto alone;
    alone.OrganizationName = QStringLiteral("Solo");
    alone.Members = QList<TeamMemberDto> { Member(QStringLiteral("Bob Stone")) };
    page->Fill(alone);
    EXPECT_EQ(page->Summary(), QStringLiteral("Solo: 1 member, 0 online."));
    // The page is filled again after the switch, and that is the summary checked. French sets a
    // space before the colon.
    Use(AppLanguage::French, "fr-FR");
    page->Fill(alone);
    EXPECT_EQ(page->Summary(), QStringLiteral("Solo : 1 membre, 0 en ligne."));

    // A team without a member list is an empty one.
    TeamDto none;
    // Members is never assigned. French uses the singular for zero, hence "0 membre" where English
    // would have a plural.
    none.OrganizationName = QStringLiteral("Solo");
    page->Fill(none);
    EXPECT_EQ(page->Summary(), QStringLiteral("Solo : 0 membre, 0 en ligne."));
    EXPECT_TRUE(page->Members().Rows().isEmpty());
}

} // namespace
