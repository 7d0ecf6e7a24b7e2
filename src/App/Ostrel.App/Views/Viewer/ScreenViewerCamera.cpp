/*
 * Shows the client's camera as a thumbnail over the video and lets it be dragged, hidden and
 * switched from the menu. WireCamera connects the controls, and ReleaseCamera undoes the link to
 * the chat. Visibility depends on the chat's camera state and on m_cameraHidden, and
 * UpdateClientCamera applies both after each change. A drag passes through OnCameraPointer to
 * MoveClientCamera, which clamps the offset to the video host; a resize takes the same path with
 * the current offset.
 */
#include "ScreenViewerView.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"

#include <QMouseEvent>

#include <algorithm>

namespace Ostrel::App::Views {

void ScreenViewerView::WireCamera(ViewModels::ChatSessionViewModel* chat)
{
    // A null chat is allowed: the button and the picture are then given typed null pointers, and
    // no chat signal is connected.
    if (m_cameraButton)
        m_cameraButton->setProperty("dataContext", QVariant::fromValue<QObject*>(chat));
    if (m_clientCameraView)
        m_clientCameraView->setProperty("picture", QVariant::fromValue(chat ? chat->ClientCamera() : static_cast<ViewModels::CameraPicture*>(nullptr)));
    if (chat)
        m_chatPropertyConnection = connect(chat, &ViewModels::ObservableObject::PropertyChanged, this,
            &ScreenViewerView::OnChatPropertyChanged);
    if (m_hideClientCameraButton)
        connect(m_hideClientCameraButton, SIGNAL(clicked()), this, SLOT(OnHideClientCamera()));
    if (m_menuCamera)
        connect(m_menuCamera, SIGNAL(triggered()), this, SLOT(OnMenuCamera()));
    if (m_menuClientCamera)
        connect(m_menuClientCamera, SIGNAL(triggered()), this, SLOT(OnMenuClientCamera()));
    if (m_clientCameraThumbnail) {
        // A plain item accepts no mouse buttons, so without this the press would not reach the
        // event filter installed next.
        m_clientCameraThumbnail->setAcceptedMouseButtons(Qt::LeftButton);
        m_clientCameraThumbnail->installEventFilter(this);
    }
    if (m_videoHost) {
        connect(m_videoHost, &QQuickItem::widthChanged, this, &ScreenViewerView::OnVideoHostResized);
        connect(m_videoHost, &QQuickItem::heightChanged, this, &ScreenViewerView::OnVideoHostResized);
    }
    UpdateClientCamera();
}

// The client camera entry is enabled while that camera is on and checked while it is also shown.
// On but hidden therefore gives an enabled, unchecked entry that can bring it back.
void ScreenViewerView::UpdateCameraMenu(ViewModels::ChatSessionViewModel* chat)
{
    const bool canToggle = chat && chat->ToggleCameraCommand()->CanExecute();
    const bool clientOn = chat && chat->IsClientCameraOn();
    if (m_menuCamera) {
        m_menuCamera->setProperty("enabled", canToggle);
        m_menuCamera->setProperty("checked", chat && chat->IsCameraOn());
    }
    if (m_menuClientCamera) {
        m_menuClientCamera->setProperty("enabled", clientOn);
        m_menuClientCamera->setProperty("checked", clientOn && !m_cameraHidden);
    }
}

void ScreenViewerView::UpdateClientCamera()
{
    if (m_clientCameraThumbnail)
        m_clientCameraThumbnail->setVisible(m_chatSession && m_chatSession->IsClientCameraOn() && !m_cameraHidden);
}

void ScreenViewerView::OnChatPropertyChanged(const QString& name)
{
    if (name == QStringLiteral("IsClientCameraOn"))
        UpdateClientCamera();
}

void ScreenViewerView::OnHideClientCamera()
{
    m_cameraHidden = true;
    UpdateClientCamera();
}

void ScreenViewerView::OnMenuCamera()
{
    if (m_chatSession && m_chatSession->ToggleCameraCommand()->CanExecute())
        m_chatSession->ToggleCameraCommand()->Execute();
}

void ScreenViewerView::OnMenuClientCamera()
{
    m_cameraHidden = !m_cameraHidden;
    UpdateClientCamera();
}

void ScreenViewerView::OnVideoHostResized()
{
    // The same offset is clamped again, so a shrinking host pulls the thumbnail back inside.
    MoveClientCamera(m_cameraOffset);
}

bool ScreenViewerView::IsOnHideButton(const QQuickItem* element) const
{
    // Walks up through the parents, so a press on an icon or label within the button counts as the
    // button.
    for (const QQuickItem* item = element; item; item = item->parentItem())
        if (item == m_hideClientCameraButton)
            return true;
    return false;
}

bool ScreenViewerView::OnCameraPointer(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !m_videoHost)
            return false;
        // The deepest item under the press is its source: the hide button
        // keeps its own click.
        QQuickItem* source = m_clientCameraThumbnail;
        QPointF at = mouse->position();
        // childAt expects coordinates local to the item asked, so the point is mapped into each
        // child before going deeper.
        while (QQuickItem* child = source->childAt(at.x(), at.y())) {
            at = source->mapToItem(child, at);
            source = child;
        }
        if (IsOnHideButton(source))
            return false;
        m_cameraDragging = true;
        // Measured in the host's coordinates, because the thumbnail moves under the pointer during
        // the drag. From an offset of 10, a press at x 100 and a move to x 130 give 10 + 30 = 40,
        // with no error building up between moves.
        m_cameraDragStart = m_videoHost->mapFromScene(mouse->scenePosition());
        m_cameraDragOffset = m_cameraOffset;
        m_clientCameraThumbnail->grabMouse();
        event->accept();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_cameraDragging || !m_cameraDragStart || !m_videoHost)
            return false;
        const QPointF now = m_videoHost->mapFromScene(static_cast<QMouseEvent*>(event)->scenePosition());
        MoveClientCamera(m_cameraDragOffset + (now - *m_cameraDragStart));
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_cameraDragging)
            return false;
        EndCameraDrag();
        return true;
    case QEvent::UngrabMouse:
        // The capture went elsewhere: the drag ends, the capture is left alone.
        m_cameraDragging = false;
        m_cameraDragStart.reset();
        return false;
    default:
        return false;
    }
}

void ScreenViewerView::EndCameraDrag()
{
    if (!m_cameraDragging)
        return;
    // Cleared before the grab is released: ungrabMouse sends UngrabMouse back to OnCameraPointer,
    // which must find the drag already over.
    m_cameraDragging = false;
    m_cameraDragStart.reset();
    if (m_clientCameraThumbnail && m_clientCameraThumbnail->keepMouseGrab())
        m_clientCameraThumbnail->setKeepMouseGrab(false);
    if (m_clientCameraThumbnail)
        m_clientCameraThumbnail->ungrabMouse();
}

// Bounds is the thumbnail's place without its offset. At x 680 and 100 wide in a host of 800, x
// may run from -680 to 20, so a wanted 50 becomes 20. The inner max covers a host narrower than
// the thumbnail: at x 0 and 100 wide in a host of 60, both limits are 0. Without it the upper
// limit would be -40, and std::clamp is undefined when its limits cross.
QPointF ScreenViewerView::ClampCameraOffset(QPointF wanted, const QRectF& bounds, const QSizeF& host)
{
    const double x = std::clamp(wanted.x(), -bounds.x(), std::max(-bounds.x(), host.width() - bounds.x() - bounds.width()));
    const double y
        = std::clamp(wanted.y(), -bounds.y(), std::max(-bounds.y(), host.height() - bounds.y() - bounds.height()));
    return { x, y };
}

void ScreenViewerView::MoveClientCamera(QPointF wanted)
{
    if (!m_clientCameraThumbnail || !m_videoHost)
        return;
    const QRectF bounds(m_clientCameraThumbnail->position(), m_clientCameraThumbnail->size());
    const QSizeF host = m_videoHost->size();
    // Not laid out yet: kept as it is, applied at the next resize.
    if (bounds.width() <= 0 || host.width() <= 0) {
        m_cameraOffset = wanted;
        return;
    }
    m_cameraOffset = ClampCameraOffset(wanted, bounds, host);
    m_clientCameraThumbnail->setProperty("offset", m_cameraOffset);
}

void ScreenViewerView::ReleaseCamera()
{
    // The flag is lowered first, so the chat is told at most once for each time the screen was
    // shown to it.
    if (m_screenShownToChat) {
        m_screenShownToChat = false;
        if (m_chatSession)
            m_chatSession->ScreenShown(false);
    }
    // Disconnected so that later chat changes no longer reach this view; harmless when no chat was
    // ever connected.
    disconnect(m_chatPropertyConnection);
    if (m_clientCameraView)
        m_clientCameraView->setProperty("picture", QVariant::fromValue(static_cast<ViewModels::CameraPicture*>(nullptr)));
}

} // namespace Ostrel::App::Views
