#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/ViewModels/Team/TeamMemberItem.h"
#include "common/UiTimer.h"
#include "contracts/App/TransferRecords.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

class Navigator;

// The rows of the team page. Roles: NameLine, DetailLine (role and e-mail
// address), AssistancesLine (empty for none), each on one line; IsOnline,
// StatusLabel, HasAssistances, Initials.
using TeamMemberList = RowListModel<TeamMemberItem>;

// The team section of the home page: the organisation's technicians with
// their presence, under a summary, read from the server at once and every
// ten seconds while the section is shown. A refresh never overlaps another;
// a failed one leaves the list and the summary as they were and says why in
// ErrorMessage. UI thread only.
class TeamViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(QString Summary READ Summary NOTIFY SummaryChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessageText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Members READ MemberModel CONSTANT)
public:
    static constexpr std::chrono::milliseconds RefreshInterval { 10000 };

    // The API and the timer's clock come from the navigator's services.
    explicit TeamViewModel(Navigator* navigator, QObject* parent = nullptr);
    ~TeamViewModel() override;

    // Reads the team once; returns at once while another refresh runs or
    // once the page is disposed. Fails only for running out of memory.
    QCoro::Task<void> RefreshAsync();
    // Takes the server's answer: the summary, and the rows unless they are
    // the same as shown.
    void Fill(const Contracts::App::TeamDto& team);

    // Each tick refreshes; the home page runs the timer while the section is shown.
    void StartRefreshTimer();
    void StopRefreshTimer();
    bool IsRefreshTimerRunning() const;
    bool IsRefreshing() const { return m_refreshing; }

    const QString& Summary() const { return m_summary; }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    QString ErrorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool HasError() const { return m_errorMessage.has_value(); }
    const TeamMemberList& Members() const { return *m_members; }
    ValueListModel* MemberModel() const { return m_members; }

signals:
    void SummaryChanged();
    void ErrorMessageChanged();
    void HasErrorChanged();

protected:
    void OnDispose() override;

private:
    void SetSummary(const QString& summary);
    void SetErrorMessage(const std::optional<QString>& message);
    static QString FailureText(std::exception_ptr failure);

    Navigator* m_navigator;
    std::unique_ptr<IUiTimer> m_timer;
    TeamMemberList* m_members;
    QString m_summary;
    std::optional<QString> m_errorMessage;
    bool m_refreshing = false;
};

} // namespace Ostrel::App::ViewModels
