/*
 * Holds the time label and side that chat rows share, and formats a time as hours and minutes
 * after converting it to local time.
 */
#include "ChatItemViewModel.h"

#include "localization/CurrentLanguage.h"

namespace Ostrel::App::ViewModels {

ChatItemViewModel::ChatItemViewModel(QString timeLabel, bool isMine, QObject* parent)
    : ObservableObject(parent)
    , m_timeLabel(std::move(timeLabel))
    , m_isMine(isMine)
{
}

QString ChatItemViewModel::TimeLabelOf(const QDateTime& time)
{
    return Localization::CurrentLanguage::FormattingCulture().Locale().toString(
        time.toLocalTime().time(), QStringLiteral("HH:mm"));
}

} // namespace Ostrel::App::ViewModels
