/*
 * Polls the server for the team and turns each answer into rows, a summary and an error text. A
 * timer tick launches RefreshAsync, which awaits GetTeamAsync and hands the record to Fill; Fill
 * builds TeamMemberItem values, and the lambdas given to the list in the constructor turn those
 * into the texts of its roles. Failures other than a closed page, an ended session or lack of
 * memory go through FailureText to SetErrorMessage.
 */
#include "App/Ostrel.App/ViewModels/Team/TeamViewModel.h"

#include "App/Ostrel.App/Texts/TeamTexts.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <new>

namespace Ostrel::App::ViewModels {

using Texts::TeamTexts;

namespace {

QVariant Text(const QString& text)
{
    return text;
}

bool BreaksLine(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
    case u'\n':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// A server's text for a row's one line: each run of line breaks becomes a
// space, done once here rather than in every row's bindings.
QString OneLine(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), BreaksLine))
        return text;
    // "A\r\nB" becomes "A B": the first break adds the space and the inner loop skips the rest of
    // the run. A run at either end of the text leaves a space too.
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!BreaksLine(text[i])) {
            line += text[i++];
            continue;
        }
        line += u' ';
        while (i < text.size() && BreaksLine(text[i]))
            ++i;
    }
    return line;
}

} // namespace

TeamViewModel::TeamViewModel(Navigator* navigator, QObject* parent)
    : PageViewModel(parent)
    , m_navigator(navigator)
    , m_members(new TeamMemberList([](const TeamMemberItem& item) { return item.Email; },
          {
              // the row's lines: its name, its role and address, its sessions
              { "NameLine", [](const TeamMemberItem& item) { return Text(OneLine(item.Name)); } },
              { "DetailLine",
                  [](const TeamMemberItem& item) {
                      return Text(OneLine(item.RoleLabel) + QStringLiteral(" \u00B7 ") + OneLine(item.Email));
                  } },
              { "AssistancesLine",
                  [](const TeamMemberItem& item) { return Text(OneLine(item.AssistancesLabel.value_or(QString()))); } },
              { "IsOnline", [](const TeamMemberItem& item) { return QVariant(item.IsOnline); } },
              { "StatusLabel", [](const TeamMemberItem& item) { return Text(item.StatusLabel); } },
              { "HasAssistances", [](const TeamMemberItem& item) { return QVariant(item.HasAssistances()); } },
              { "Initials", [](const TeamMemberItem& item) { return Text(item.Initials); } },
          },
          this))
    , m_summary(TeamTexts::Loading())
{
    if (!navigator)
        throw ArgumentError(QStringLiteral("navigator"));
    m_timer = navigator->Services().Time().CreateUiTimer();
    connect(m_timer.get(), &IUiTimer::Tick, this, [this] { Launch(RefreshAsync()); });
}

TeamViewModel::~TeamViewModel()
{
    // Called here because m_timer still exists and a virtual call still reaches this class's
    // OnDispose; in the base destructor neither would hold.
    Dispose();
}

void TeamViewModel::OnDispose()
{
    m_timer->Stop();
}

void TeamViewModel::StartRefreshTimer()
{
    // A late start must not set the timer going again after OnDispose has stopped it.
    if (!IsDisposed())
        m_timer->Start(RefreshInterval);
}

void TeamViewModel::StopRefreshTimer()
{
    m_timer->Stop();
}

bool TeamViewModel::IsRefreshTimerRunning() const
{
    return m_timer->IsRunning();
}

QCoro::Task<void> TeamViewModel::RefreshAsync()
{
    if (m_refreshing || IsDisposed())
        co_return;
    // Nothing is awaited between the test and this line, so on the UI thread two calls cannot both
    // get past it.
    m_refreshing = true;
    // A deleted page is not touched again.
    QPointer<TeamViewModel> self(this);
    // Clears the flag on every way out, exceptions included; a flag left set would block all later
    // refreshes. It refers to self, so it must be declared after it and is destroyed before it.
    struct Refreshing {
        QPointer<TeamViewModel>& page;
        ~Refreshing()
        {
            if (page)
                page->m_refreshing = false;
        }
    } refreshing { self };

    std::optional<QString> failure;
    try {
        const Contracts::App::TeamDto team
            = co_await Guard(m_navigator->Services().Api().GetTeamAsync(Cancellation()));
        // The old error goes away only once the new rows and summary are in place.
        Fill(team);
        SetErrorMessage(std::nullopt);
    } catch (const PageClosed&) {
        co_return;
    } catch (const Client::SessionEndedException&) {
        // The navigator goes back to the sign-in page by itself.
        co_return;
    } catch (const std::bad_alloc&) {
        // Caught ahead of the general handler, which would otherwise report it as a server
        // failure.
        throw;
    } catch (...) {
        try {
            TraceHandledFailure();
        } catch (const PageClosed&) {
            co_return;
        }
        // The inner try has ended, so the current exception is again the one that made the refresh
        // fail.
        failure = FailureText(std::current_exception());
    }
    if (failure)
        SetErrorMessage(failure);
}

QString TeamViewModel::FailureText(std::exception_ptr failure)
{
    // Rethrowing lets the handlers sort the failure by type. A refusal with another code than
    // "not_found" leaves its handler without returning and gets the general text below, like any
    // other exception.
    try {
        std::rethrow_exception(failure);
    } catch (const Client::AppApiException& refusal) {
        // A server that does not know the team yet.
        if (refusal.ErrorCode() == QStringLiteral("not_found"))
            return TeamTexts::NotSupported();
    } catch (...) {
    }
    return Core::Auth::LoginMessages::ServerUnavailable();
}

void TeamViewModel::Fill(const Contracts::App::TeamDto& team)
{
    // An answer without a member list counts as an empty team, so the summary shows 0 members and
    // the rows are cleared.
    const QList<Contracts::App::TeamMemberDto> listed = team.Members.value_or(QList<Contracts::App::TeamMemberDto>());
    QList<TeamMemberItem> items;
    items.reserve(listed.size());
    int online = 0;
    for (const Contracts::App::TeamMemberDto& member : listed) {
        if (member.Online)
            ++online;
        items.append(TeamMemberItem(member));
    }
    const QString members
        = Localization::Plural::Format(items.size(), TeamTexts::MembersOne(), TeamTexts::MembersOther());
    SetSummary(Localization::CompositeFormat(TeamTexts::Summary(), { team.OrganizationName, members, QString::number(online) })
                   .value_or(TeamTexts::Summary()));
    // The same team leaves the list alone; any change rebuilds it.
    if (m_members->Rows() != items)
        m_members->Reset(std::move(items));
}

void TeamViewModel::SetSummary(const QString& summary)
{
    SetProperty(m_summary, summary, "Summary");
}

void TeamViewModel::SetErrorMessage(const std::optional<QString>& message)
{
    // The same failure on each tick announces nothing again.
    if (m_errorMessage == message)
        return;
    OnPropertyChanging("ErrorMessage");
    // Announced whenever the message changes, even from one text to another, where HasError stays
    // true.
    OnPropertyChanging("HasError");
    m_errorMessage = message;
    OnPropertyChanged("ErrorMessage");
    OnPropertyChanged("HasError");
}

} // namespace Ostrel::App::ViewModels
