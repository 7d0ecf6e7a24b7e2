import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A spinning ring while `running` (the default): an accent arc over a faint
// track. BusyIndicator { running: model.IsBusy }
T.BusyIndicator {
    id: control
    readonly property var palette: VariantScope.palette
    property real size: 24

    Styled.type: "ProgressRing"
    Styled.bases: ["RangeBase", "TemplatedControl", "Control"]
    Accessible.role: Accessible.Animation

    padding: 0
    implicitWidth: size
    implicitHeight: size

    contentItem: Item {
        implicitWidth: control.size
        implicitHeight: control.size
        visible: control.running
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: Math.max(2, Math.round(control.size / 10))
            border.color: control.palette.Surface3Brush
        }
        // a quarter of an accent ring, turning
        Item {
            id: arc
            objectName: "BusyArc"
            anchors.fill: parent
            Item {
                width: parent.width / 2
                height: parent.height / 2
                clip: true
                Rectangle {
                    width: arc.width
                    height: arc.height
                    radius: width / 2
                    color: "transparent"
                    border.width: Math.max(2, Math.round(control.size / 10))
                    border.color: control.palette.PrimaryBrush
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: control.running && control.visible
            }
        }
    }
}
