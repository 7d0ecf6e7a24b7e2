import QtQuick
import Ostrel.App.Views.Viewer
import Ostrel.App.Themes

// One remote monitor in a window of its own; the surface fills it
// (DetachedScreenWindow.cpp).
DetachedScreenWindowBase {
    width: 1100
    height: 680
    minimumWidth: 480
    minimumHeight: 320
    color: Palettes.current.VideoBrush
}
