import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A floating surface in the console's flyout look:
//     Popup { id: tip; TextBlock { text: "Copied" } }   ... tip.open()
T.Popup {
    id: control
    readonly property var palette: VariantScope.palette

    padding: 12
    margins: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)

    background: Rectangle {
        color: control.palette.FlyoutPresenterBackground
        border.color: control.palette.FlyoutBorderThemeBrush
        border.width: 1
        radius: control.palette.OverlayCornerRadius
    }
    // the popup sets the dimmer's own opacity; the veil inside keeps its own
    T.Overlay.modal: Item {
        Rectangle {
            anchors.fill: parent
            color: control.palette.PageBrush
            opacity: 0.6
        }
    }
    T.Overlay.modeless: Item {}
}
