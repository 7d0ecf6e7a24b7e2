/*
 * Keeps the state of one copy card and turns raw progress into display text. The job counts as
 * running from construction; Update redraws the percentage and details while it lasts, and Finish
 * ends it with the result and the failures. Cancel only signals the token, so the card stays
 * running until whoever runs the copy calls Finish.
 */
#include "CopyJobViewModel.h"

#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "common/Errors.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"

#include <cmath>

namespace Ostrel::App::ViewModels {

using Texts::FilesTexts;

namespace {

QString Format(const QString& format, const QVariantList& args)
{
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

QString Two(int64_t value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

CopyJobViewModel::CopyJobViewModel(bool toClient, bool move, int32_t itemCount, const QString& targetFolder, QObject* parent)
    : ViewModelBase(parent)
    , m_source(std::make_unique<CancellationTokenSource>())
    , m_token(m_source->Token())
{
    const QString format = toClient ? (move ? FilesTexts::MovingToClient() : FilesTexts::CopyingToClient())
                                    : (move ? FilesTexts::MovingFromClient() : FilesTexts::CopyingFromClient());
    // No singular form: "1 items" as well.
    const QString count = Format(FilesTexts::ItemCount(), { QVariant::fromValue(itemCount) });
    m_title = Format(format, { count, targetFolder });
    m_details = FilesTexts::Waiting();
}

CopyJobViewModel::~CopyJobViewModel() = default;

void CopyJobViewModel::SetDetails(const QString& details)
{
    SetProperty(m_details, details, "Details");
}

void CopyJobViewModel::SetProgress(double progress)
{
    // NaN does not equal itself, so without the second test a repeated NaN would notify again each
    // time.
    if (progress == m_progress || (std::isnan(progress) && std::isnan(m_progress)))
        return;
    OnPropertyChanging("Progress");
    m_progress = progress;
    OnPropertyChanged("Progress");
}

void CopyJobViewModel::SetIsRunning(bool running)
{
    // The command's enabled state comes from m_isRunning, so it must be asked again after the flag
    // changes; before its first use there is no command to tell.
    if (SetProperty(m_isRunning, running, "IsRunning") && m_cancelCommand)
        m_cancelCommand->NotifyCanExecuteChanged();
}

void CopyJobViewModel::SetFailures(const std::optional<QString>& failures)
{
    SetProperty(m_failures, failures, "Failures", { "HasFailures" }, {});
}

RelayCommand* CopyJobViewModel::CancelCommand()
{
    // Created on first request with the card as parent, so it is destroyed with the card.
    if (!m_cancelCommand)
        m_cancelCommand = new RelayCommand([this](const QVariant&) { Cancel(); }, [this](const QVariant&) { return m_isRunning; }, this);
    return m_cancelCommand;
}

RelayCommand* CopyJobViewModel::DismissCommand()
{
    if (!m_dismissCommand)
        m_dismissCommand = new RelayCommand([this](const QVariant&) { Dismiss(); }, {}, this);
    return m_dismissCommand;
}

void CopyJobViewModel::Update(const Core::Files::CopyProgress& progress)
{
    // Progress is posted, so an update can arrive after Finish and would overwrite the result
    // text.
    if (!m_isRunning)
        return;
    // Bytes give the finer measure: 512 of 2048 is 25. When all files are empty the byte total is
    // 0, so files are counted instead: 1 of 4 is also 25. With neither, the bar is at 0 and
    // nothing is divided by zero.
    if (progress.Bytes >= 1)
        SetProgress(static_cast<double>(progress.BytesDone) * 100.0 / static_cast<double>(progress.Bytes));
    else if (progress.Files >= 1)
        SetProgress(static_cast<double>(progress.FilesDone) * 100.0 / static_cast<double>(progress.Files));
    else
        SetProgress(0);

    QString line;
    if (progress.Reconnecting) {
        line = FilesTexts::Reconnecting();
    } else {
        QStringList parts;
        parts.append(Format(FilesTexts::FilesProgress(),
            { QVariant::fromValue(progress.FilesDone), QVariant::fromValue(progress.Files) }));
        parts.append(Localization::FileSize::Format(progress.BytesDone) + QStringLiteral(" / ")
            + Localization::FileSize::Format(progress.Bytes));
        if (progress.BytesPerSecond > 0)
            parts.append(Localization::FileSize::Format(static_cast<qint64>(progress.BytesPerSecond)) + QStringLiteral("/s"));
        if (const auto remaining = progress.Remaining()) {
            // The count is taken as seconds and turned into ticks: 65 becomes 650,000,000, which
            // FormatDuration shows as 1:05.
            const auto ticks = static_cast<int64_t>(remaining->count() * static_cast<double>(TicksPerSecond));
            parts.append(Format(FilesTexts::TimeRemaining(), { FormatDuration(ticks) }));
        }
        line = parts.join(QStringLiteral(" \u00B7 "));
    }
    if (progress.Current)
        line += QStringLiteral("\r\n") + *progress.Current;
    SetDetails(line);
}

void CopyJobViewModel::Finish(const Core::Files::CopyOutcome& outcome)
{
    SetIsRunning(false);
    // The bar is filled on a cancelled ending too; the details text tells the two apart.
    SetProgress(100);
    if (outcome.Canceled)
        SetDetails(Format(FilesTexts::CopyCanceled(), { QVariant::fromValue(outcome.Copied) }));
    else
        SetDetails(Format(FilesTexts::CopyDone(), { QVariant::fromValue(outcome.Copied), QVariant::fromValue(outcome.Skipped),
                                                     QVariant::fromValue(static_cast<int32_t>(outcome.Failures.size())) }));
    SetFailures(outcome.Failures.isEmpty() ? std::nullopt : std::optional<QString>(outcome.Failures.join(QStringLiteral("\r\n"))));
}

void CopyJobViewModel::Cancel()
{
    if (!m_source)
        throw InvalidOperation(QStringLiteral("The copy job was disposed."));
    m_source->Cancel();
}

void CopyJobViewModel::Dismiss()
{
    if (m_isRunning)
        Cancel();
    // Raised last, because a handler may remove and dispose the card.
    emit Dismissed();
}

void CopyJobViewModel::Dispose()
{
    // The missing source is what marks the job as disposed; m_token is a member of its own and
    // stays readable.
    m_source.reset();
}

QString CopyJobViewModel::FormatDuration(int64_t ticks)
{
    const int64_t totalSeconds = ticks / TicksPerSecond;
    const int64_t seconds = totalSeconds % 60;
    const int64_t minutes = (totalSeconds / 60) % 60;
    // Whole days fall away: 90,061 seconds are 25 h 1 min 1 s and show as 1:01:01. The choice of
    // format below looks at the full duration, so exactly 24 hours gives 0:00:00.
    const int64_t hours = (totalSeconds / 3600) % 24;
    if (ticks >= 3600 * TicksPerSecond)
        return QString::number(hours) + u':' + Two(minutes) + u':' + Two(seconds);
    return QString::number(minutes) + u':' + Two(seconds);
}

} // namespace Ostrel::App::ViewModels
