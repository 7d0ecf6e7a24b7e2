import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// Panes side by side (or above each other) with a handle to drag between
// them:
//     SplitView {
//         Item { SplitView.preferredWidth: 280; SplitView.minimumWidth: 180 }
//         Item { SplitView.fillWidth: true }
//     }
T.SplitView {
    id: control
    readonly property var palette: VariantScope.palette
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    // a wide grip around a thin line
    handle: Item {
        id: grip
        objectName: "SplitHandle"
        implicitWidth: control.orientation === Qt.Horizontal ? 7 : control.width
        implicitHeight: control.orientation === Qt.Horizontal ? control.height : 7
        readonly property bool pressed: T.SplitHandle.pressed
        readonly property bool hovered: T.SplitHandle.hovered
        readonly property bool active: pressed || hovered
        Rectangle {
            anchors.centerIn: parent
            width: control.orientation === Qt.Horizontal ? (grip.active ? 3 : 1) : parent.width
            height: control.orientation === Qt.Horizontal ? parent.height : (grip.active ? 3 : 1)
            color: grip.pressed ? control.palette.PrimaryBrush
                 : grip.hovered ? control.palette.LineStrongBrush : control.palette.LineBrush
        }
    }
}
