/*
 * Presents a hosted screen view to a tab strip: the label is copied once, the link state is
 * mirrored by signal, and the title and chat are read from the view on demand, giving empty or
 * null once it is gone.
 */
#include "ScreenTab.h"

#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "common/Errors.h"

namespace Ostrel::App::Views {

ScreenTab::ScreenTab(ScreenViewerView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{
    if (!view)
        throw ArgumentError(QStringLiteral("view"));
    m_label = view->MachineName().trimmed().isEmpty() ? view->Title() : view->MachineName();
    m_link = view->LinkState();
    connect(view, &ScreenViewerView::LinkStateChanged, this, [this] {
        if (m_view)
            SetLink(m_view->LinkState());
    });
}

QObject* ScreenTab::ViewObject() const
{
    return m_view.data();
}

QString ScreenTab::Title() const
{
    return m_view ? m_view->Title() : QString();
}

void ScreenTab::SetLink(const QString& link)
{
    // LinkChanged notifies four properties, so emitting it for an equal value would evaluate all
    // their bindings again for nothing.
    if (link == m_link)
        return;
    m_link = link;
    emit LinkChanged();
}

void ScreenTab::SetSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit IsSelectedChanged();
}

ViewModels::ChatSessionViewModel* ScreenTab::Chat() const
{
    return m_view ? m_view->Chat() : nullptr;
}

QObject* ScreenTab::ChatObject() const
{
    return Chat();
}

} // namespace Ostrel::App::Views
