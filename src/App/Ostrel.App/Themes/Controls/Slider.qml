import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A slider, horizontal or vertical: Slider { from: 0; to: 100; stepSize: 5; value: 40 }
// The arrow keys move it by stepSize (a hundredth of the range without one);
// Page Up and Page Down by largeChange, where one is set.
T.Slider {
    id: control
    property var classes: []
    property real largeChange: 0
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property color fill: !enabled ? palette.PrimaryDisabledBrush
                                  : pressed ? palette.PrimaryPressedBrush
                                  : hovered ? palette.PrimaryHoverBrush : palette.PrimaryBrush

    Styled.type: "Slider"
    Styled.bases: ["RangeBase", "TemplatedControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: pressed

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 6
    // keys move by a step even where none is set
    Keys.onLeftPressed: (event) => step(event, mirrored ? 1 : -1)
    Keys.onRightPressed: (event) => step(event, mirrored ? -1 : 1)
    Keys.onDownPressed: (event) => step(event, -1)
    Keys.onUpPressed: (event) => step(event, 1)
    Keys.onPressed: (event) => {
        if (largeChange <= 0 || (event.key !== Qt.Key_PageUp && event.key !== Qt.Key_PageDown))
            return
        event.accepted = true
        const before = value
        value = Math.max(Math.min(from, to), Math.min(Math.max(from, to),
                         value + (event.key === Qt.Key_PageUp ? largeChange : -largeChange)))
        if (value !== before)
            moved()
    }
    function step(event, sign) {
        if (stepSize > 0) {
            event.accepted = false
            return
        }
        const before = value
        value = Math.max(Math.min(from, to), Math.min(Math.max(from, to), value + sign * (to - from) / 100))
        if (value !== before)
            moved()
    }
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)
    visible: styleValues.IsVisible ?? true

    background: Item {
        implicitWidth: control.horizontal ? 200 : 20
        implicitHeight: control.horizontal ? 20 : 200
        Rectangle {
            objectName: "SliderTrack"
            x: control.horizontal ? control.leftPadding : control.leftPadding + (control.availableWidth - width) / 2
            y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2 : control.topPadding
            width: control.horizontal ? control.availableWidth : 4
            height: control.horizontal ? 4 : control.availableHeight
            radius: 2
            color: control.palette.Surface3Brush
            Rectangle {
                objectName: "SliderFill"
                y: control.horizontal ? 0 : control.visualPosition * parent.height
                width: control.horizontal ? control.position * parent.width : parent.width
                height: control.horizontal ? parent.height : (1 - control.visualPosition) * parent.height
                x: control.horizontal && control.mirrored ? parent.width - width : 0
                radius: 2
                color: control.fill
            }
        }
    }

    handle: Rectangle {
        objectName: "SliderHandle"
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding + (control.horizontal ? control.visualPosition * (control.availableWidth - width) : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2 : control.visualPosition * (control.availableHeight - height))
        radius: width / 2
        color: control.palette.SurfaceBrush
        border.width: control.pressed ? 5 : 4
        border.color: control.fill
        // keyboard focus: a ring in the accent colour
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: control.visualFocus
            color: "transparent"
            radius: width / 2
            border.width: 2
            border.color: control.palette.PrimaryBrush
        }
    }
}
