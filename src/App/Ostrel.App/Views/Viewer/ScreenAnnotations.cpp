/*
 * Connects drawing on the screen surfaces to one board of strokes. BeginStroke opens a stroke and
 * starts a timer that flushes the board until EndStroke; the board's messages leave through Send
 * on the reliable channel, and its changes repaint the layers that have joined a scene. Keys
 * pressed on a surface reach HandleKey through an event filter and, while drawing is on, can stop
 * it or undo.
 */
#include "ScreenAnnotations.h"

#include "AnnotationView.h"
#include "ScreenSurface.h"

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "common/Errors.h"
#include "common/UiTimer.h"
#include "transport/IScreenPeer.h"

#include <QKeyEvent>

#include <chrono>

namespace Ostrel::App::Views {

ScreenAnnotations::ScreenAnnotations(ViewerAccessor viewer, ScreenLookup screens, TimerFactory timers, QObject* parent)
    : QObject(parent)
    , m_viewer(std::move(viewer))
    , m_screens(std::move(screens))
    , m_board(std::make_unique<Core::Realtime::AnnotationBoard>([this](const QString& message) { Send(message); }))
    , m_flush(timers ? timers() : CreateQtUiTimer())
{
    connect(m_flush.get(), &IUiTimer::Tick, this, [this] { m_board->Flush(); });
    connect(m_board.get(), &Core::Realtime::AnnotationBoard::Changed, this, &ScreenAnnotations::RedrawLayers);
}

ScreenAnnotations::~ScreenAnnotations() = default;

void ScreenAnnotations::Send(const QString& message)
{
    // Without a session or peer the message is dropped, not kept for later.
    Core::Realtime::IScreenSession* viewer = m_viewer ? m_viewer() : nullptr;
    Transport::IScreenPeer* peer = viewer ? viewer->Peer() : nullptr;
    if (peer)
        peer->Send(peer->InputReliableChannel(), message);
}

bool ScreenAnnotations::InCapture() const
{
    Core::Realtime::IScreenSession* viewer = m_viewer ? m_viewer() : nullptr;
    return viewer && viewer->AnnotationLevel() == 2;
}

AnnotationView* ScreenAnnotations::Attach(ScreenSurface* surface)
{
    if (!surface)
        throw ArgumentError(QStringLiteral("surface"));
    auto* layer = new AnnotationView(surface, this);
    layer->SetActive(m_active);
    connect(layer, &AnnotationView::SceneEntered, this, [this, layer](bool inScene) { Join(layer, inScene); });
    // Read before the layer joins them, so first() is the item the layer must lie above.
    const QList<QQuickItem*> children = surface->childItems();
    layer->setParentItem(surface);
    // Above the picture, below the remote pointer.
    if (!children.isEmpty())
        layer->stackAfter(children.first());
    if (layer->window())
        Join(layer, true);
    surface->installEventFilter(this);
    return layer;
}

void ScreenAnnotations::Join(AnnotationView* layer, bool inTree)
{
    // The old entry goes first, so joining twice leaves one, and layers destroyed since are swept
    // out too.
    m_layers.removeAll(QPointer<AnnotationView>(layer));
    m_layers.removeAll(QPointer<AnnotationView>());
    if (inTree)
        m_layers.append(layer);
}

bool ScreenAnnotations::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<ScreenSurface*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // True keeps the key from the surface and from event filters installed on it earlier, so
        // Escape and undo are not passed on as input.
        if (HandleKey(key)) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenAnnotations::SetActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    if (!on) {
        EndStroke();
        m_board->Clear();
    }
    for (const auto& layer : std::as_const(m_layers))
        if (layer)
            layer->SetActive(on);
}

bool ScreenAnnotations::HandleKey(QKeyEvent* e)
{
    if (!e)
        throw ArgumentError(QStringLiteral("e"));
    if (!m_active)
        return false;
    if (e->key() == Qt::Key_Escape) {
        emit StopRequested();
        return true;
    }
    // Ctrl+Z only: with Shift added it is not taken. The keypad flag is masked out, so it cannot
    // spoil the match.
    if (e->key() == Qt::Key_Z && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        EndStroke();
        m_board->Undo();
        return true;
    }
    return false;
}

std::optional<QSize> ScreenAnnotations::SizeOf(const ScreenSurface* surface) const
{
    if (!surface)
        return std::nullopt;
    // The reported monitor size wins over the picture's: at 1920x1080 with a 960x540 picture, a
    // stroke begins on 1920x1080. The picture's size serves when the lookup has no such screen.
    if (m_screens) {
        if (const auto screen = m_screens(surface->ScreenIndex())) {
            // A monitor of no size draws nothing.
            if (screen->Width <= 0 || screen->Height <= 0)
                return std::nullopt;
            return QSize(screen->Width, screen->Height);
        }
    }
    return surface->ImageSize();
}

bool ScreenAnnotations::BeginStroke(ScreenSurface* surface, double x, double y)
{
    const auto size = SizeOf(surface);
    if (!size)
        return false;
    // LimitReached tells a refusal by the board from a missing size, which just gives false.
    if (!m_board->Begin(surface->ScreenIndex(), size->width(), size->height(), x, y)) {
        emit LimitReached();
        return false;
    }
    m_flush->Start(std::chrono::milliseconds(FlushIntervalMs));
    return true;
}

void ScreenAnnotations::EndStroke()
{
    m_flush->Stop();
    m_board->End();
}

void ScreenAnnotations::RedrawLayers()
{
    // A destroyed layer leaves a null entry until the next Join.
    for (const auto& layer : std::as_const(m_layers))
        if (layer)
            layer->update();
}

} // namespace Ostrel::App::Views
