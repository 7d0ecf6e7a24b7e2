import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A scrolling area with the kit's scroll bars at its right and bottom edges;
// its content is one item (or a Flickable of its own):
//     ScrollView { width: 400; height: 300; contentWidth: availableWidth; Column { ... } }
T.ScrollView {
    id: control
    readonly property var palette: VariantScope.palette

    clip: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)

    ScrollBar.vertical: ScrollBar {
        objectName: "VerticalScrollBar"
        parent: control
        x: control.mirrored ? 0 : control.width - width
        y: control.topPadding
        // short of the corner when both bars show
        height: control.availableHeight - (control.ScrollBar.horizontal.visible ? control.ScrollBar.horizontal.height : 0)
        active: control.ScrollBar.horizontal.active
    }
    ScrollBar.horizontal: ScrollBar {
        objectName: "HorizontalScrollBar"
        parent: control
        x: control.leftPadding
        y: control.height - height
        width: control.availableWidth - (control.ScrollBar.vertical.visible ? control.ScrollBar.vertical.width : 0)
        active: control.ScrollBar.vertical.active
    }
}
