#pragma once

class QWindow;

namespace Ostrel::App::Views {

class ScreenViewerView;

// What a window that hosts viewers offers them: a viewer's own window, or
// the shared window of tabs.
class IScreenViewerHost {
public:
    virtual ~IScreenViewerHost() = default;

    virtual void SetFullScreen(ScreenViewerView* view, bool on) = 0;
    // The window that holds this view alone, whose closing stops the view;
    // null for the shared window of tabs.
    virtual QWindow* OwnWindow(ScreenViewerView* view) = 0;
};

} // namespace Ostrel::App::Views
