import QtQuick
import Ostrel.App.Views.Viewer
import Ostrel.App.Themes

// A support session's screen in a window of its own; the view fills it
// (ScreenViewerWindow.cpp).
ScreenViewerWindowBase {
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 400
    color: Palettes.current.VideoBrush
}
