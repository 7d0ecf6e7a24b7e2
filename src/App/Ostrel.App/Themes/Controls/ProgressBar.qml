import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A thin progress bar: the filled share of `value` between `from` and `to`
// (0 and 1 unless set), or with `indeterminate` a runner crossing the track.
//     ProgressBar { width: parent.width; to: 100; value: model.Progress }
//     ProgressBar { width: parent.width; indeterminate: true; visible: model.IsBusy }
// The filled share takes the Foreground a rule gives (e.g. a view's
// "ProgressBar.danger|Foreground={DangerBrush}"), else the accent colour.
T.ProgressBar {
    id: control
    property var classes: []
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property real thickness: 4
    readonly property color fillColor: styleValues.Foreground
                                       ?? (enabled ? palette.PrimaryBrush : palette.PrimaryDisabledBrush)

    Styled.type: "ProgressBar"
    Styled.bases: ["RangeBase", "TemplatedControl", "Control"]
    Styled.classes: classes

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight)

    background: Rectangle {
        objectName: "ProgressTrack"
        implicitWidth: 200
        implicitHeight: control.thickness
        radius: control.thickness / 2
        color: control.palette.Surface3Brush
    }

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: control.thickness
        clip: true
        Rectangle {
            objectName: "ProgressFill"
            visible: !control.indeterminate
            width: Math.round(parent.width * control.position)
            x: control.mirrored ? parent.width - width : 0
            height: parent.height
            radius: control.thickness / 2
            color: control.fillColor
        }
        Rectangle {
            id: runner
            objectName: "ProgressRunner"
            visible: control.indeterminate
            width: Math.round(parent.width * 0.3)
            height: parent.height
            radius: control.thickness / 2
            color: control.palette.PrimaryBrush
            NumberAnimation on x {
                from: -runner.width
                to: runner.parent.width
                duration: 1400
                loops: Animation.Infinite
                running: control.indeterminate && control.visible
            }
        }
    }
}
