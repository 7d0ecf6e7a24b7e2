#pragma once

#include "App/Ostrel.App.Core/Viewer/AnnotationBoard.h"
#include "contracts/Screen/ScreenInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace Ostrel {
class IUiTimer;
}

namespace Ostrel::App::Core::Realtime {
class IScreenSession;
}

namespace Ostrel::App::Views {

class AnnotationView;
class ScreenSurface;

// The technician's drawing on the remote screens: the session's board, the
// layers over the surfaces, strokes begun and ended, pending points flushed
// every 40 ms, Esc and Ctrl+Z. UI thread only.
class ScreenAnnotations : public QObject {
    Q_OBJECT
public:
    using ViewerAccessor = std::function<Core::Realtime::IScreenSession*()>;
    using ScreenLookup = std::function<std::optional<Contracts::Screen::ScreenInfo>(int screen)>;
    using TimerFactory = std::function<std::unique_ptr<IUiTimer>()>;

    static constexpr int FlushIntervalMs = 40;

    // Without a timer factory, the real UI-thread timer.
    ScreenAnnotations(ViewerAccessor viewer, ScreenLookup screens, TimerFactory timers = {}, QObject* parent = nullptr);
    ~ScreenAnnotations() override;

    Core::Realtime::AnnotationBoard& Board() { return *m_board; }
    const Core::Realtime::AnnotationBoard& Board() const { return *m_board; }
    bool Active() const { return m_active; }
    // The agent draws with a border of its own: the lines here grow to match.
    bool InCapture() const;

    // Gives the surface its layer. Throws ArgumentError ("surface") for null.
    AnnotationView* Attach(ScreenSurface* surface);
    void SetActive(bool on);
    // Whether the key was used. Throws ArgumentError ("e") for null.
    bool HandleKey(QKeyEvent* e);

    bool BeginStroke(ScreenSurface* surface, double x, double y);
    void EndStroke();
    // The remote monitor in pixels: its layout size, else the picture's size.
    std::optional<QSize> SizeOf(const ScreenSurface* surface) const;

    const QList<QPointer<AnnotationView>>& Layers() const { return m_layers; }

signals:
    void LimitReached();
    void StopRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Send(const QString& message);
    void Join(AnnotationView* layer, bool inTree);
    void RedrawLayers();

    ViewerAccessor m_viewer;
    ScreenLookup m_screens;
    std::unique_ptr<Core::Realtime::AnnotationBoard> m_board;
    std::unique_ptr<IUiTimer> m_flush;
    QList<QPointer<AnnotationView>> m_layers;
    bool m_active = false;
};

} // namespace Ostrel::App::Views
