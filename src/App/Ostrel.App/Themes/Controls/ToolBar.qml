import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A bar of ToolButtons on the dark strip of the side variant:
//     ToolBar { Row { spacing: 4; ToolButton { iconKind: "micro"; checkable: true } } }
T.ToolBar {
    id: control
    readonly property var palette: VariantScope.palette

    VariantScope.variant: ThemeManager.sideVariant
    padding: 6
    leftPadding: 8
    rightPadding: 8
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)

    background: Rectangle {
        implicitHeight: 44
        color: control.palette.SideBrush
        Rectangle {
            width: parent.width
            height: 1
            y: control.position === T.ToolBar.Footer ? 0 : parent.height - 1
            color: control.palette.SideLineBrush
        }
    }
}
