#pragma once

#include "App/Ostrel.App.Core/Files/CopyOutcome.h"
#include "App/Ostrel.App.Core/Files/CopyProgress.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "common/CancellationToken.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

// One copy or move card: its title, percentage, progress or result text and
// failures, with Cancel and Dismiss. UI thread only; progress from the copy
// reaches Update through a post made by its owner.
class CopyJobViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(double Progress READ Progress NOTIFY ProgressChanged)
    Q_PROPERTY(QString Details READ Details NOTIFY DetailsChanged)
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)
    Q_PROPERTY(QString Failures READ FailuresText NOTIFY FailuresChanged)
    Q_PROPERTY(bool HasFailures READ HasFailures NOTIFY HasFailuresChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* CancelCommand READ CancelCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* DismissCommand READ DismissCommand CONSTANT)
public:
    static constexpr int64_t TicksPerSecond = 10000000;

    CopyJobViewModel(bool toClient, bool move, int32_t itemCount, const QString& targetFolder, QObject* parent = nullptr);
    ~CopyJobViewModel() override;

    const QString& Title() const { return m_title; }
    double Progress() const { return m_progress; }
    const QString& Details() const { return m_details; }
    void SetDetails(const QString& details);
    bool IsRunning() const { return m_isRunning; }
    const std::optional<QString>& Failures() const { return m_failures; }
    QString FailuresText() const { return m_failures.value_or(QString()); }
    bool HasFailures() const { return m_failures && !m_failures->isEmpty(); }
    // Stays valid after Dispose: the copy keeps watching it.
    CancellationToken Token() const { return m_token; }

    RelayCommand* CancelCommand();
    RelayCommand* DismissCommand();

    // Ignored once the job finished.
    void Update(const Core::Files::CopyProgress& progress);
    void Finish(const Core::Files::CopyOutcome& outcome);
    // InvalidOperation once disposed.
    void Cancel();
    // Cancels a running job, then raises Dismissed.
    void Dismiss();
    void Dispose();
    bool IsDisposed() const { return !m_source; }

    // "h:mm:ss" from one hour on (whole days left out), else "m:ss".
    static QString FormatDuration(int64_t ticks);

signals:
    void Dismissed();

    void ProgressChanged();
    void DetailsChanged();
    void IsRunningChanged();
    void FailuresChanged();
    void HasFailuresChanged();

private:
    void SetProgress(double progress);
    void SetIsRunning(bool running);
    void SetFailures(const std::optional<QString>& failures);

    std::unique_ptr<CancellationTokenSource> m_source;
    const CancellationToken m_token;
    QString m_title;
    double m_progress = 0;
    QString m_details;
    bool m_isRunning = true;
    std::optional<QString> m_failures;
    RelayCommand* m_cancelCommand = nullptr;
    RelayCommand* m_dismissCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
