/*
 * Raises change notices for the window's page and its notice line, skipping an unchanged page.
 */
#include "MainWindowViewModel.h"

namespace Ostrel::App::ViewModels {

MainWindowViewModel::MainWindowViewModel(QObject* parent)
    : ViewModelBase(parent)
{
}

void MainWindowViewModel::SetCurrentPage(QObject* page)
{
    // A page deleted elsewhere already reads as null here, so setting null then raises nothing.
    if (m_currentPage.data() == page)
        return;
    OnPropertyChanging("CurrentPage");
    m_currentPage = page;
    OnPropertyChanged("CurrentPage");
}

void MainWindowViewModel::SetNotice(std::optional<QString> notice)
{
    SetProperty(m_notice, std::move(notice), "Notice", { "HasNotice" });
}

void MainWindowViewModel::SetNoticeText(const QString& notice)
{
    SetNotice(notice.isNull() ? std::nullopt : std::optional<QString>(notice));
}

} // namespace Ostrel::App::ViewModels
