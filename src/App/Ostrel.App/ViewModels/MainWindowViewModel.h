#pragma once

#include "App/Ostrel.App/ViewModels/ViewModelBase.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace Ostrel::App::ViewModels {

// The main window: one page at a time and one line of notice above it.
// UI thread only; writers elsewhere post to it first.
class MainWindowViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(QObject* CurrentPage READ CurrentPage WRITE SetCurrentPage NOTIFY CurrentPageChanged)
    Q_PROPERTY(QString Notice READ NoticeText WRITE SetNoticeText NOTIFY NoticeChanged)
    Q_PROPERTY(bool HasNotice READ HasNotice NOTIFY HasNoticeChanged)
public:
    explicit MainWindowViewModel(QObject* parent = nullptr);

    // The page is owned by whoever navigates, not by the window model.
    QObject* CurrentPage() const { return m_currentPage; }
    void SetCurrentPage(QObject* page);

    const std::optional<QString>& Notice() const { return m_notice; }
    void SetNotice(std::optional<QString> notice);
    bool HasNotice() const { return m_notice && !m_notice->isEmpty(); }

signals:
    void CurrentPageChanged();
    void NoticeChanged();
    void HasNoticeChanged();

private:
    // A null text from a binding stands for no notice.
    QString NoticeText() const { return m_notice.value_or(QString()); }
    void SetNoticeText(const QString& notice);

    QPointer<QObject> m_currentPage;
    std::optional<QString> m_notice;
};

} // namespace Ostrel::App::ViewModels
