import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// An on/off switch with its text after it: Switch { text: "Start with the computer" }
T.Switch {
    id: control
    property var classes: []
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property color foreground: !enabled ? palette.MutedTextBrush : (styleValues.Foreground ?? palette.TextBrush)

    Styled.type: "ToggleSwitch"
    Styled.bases: ["ToggleButton", "Button", "ContentControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: down
    Styled.checked: checked

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 10
    padding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitIndicatorHeight, implicitContentHeight)
    visible: styleValues.IsVisible ?? true
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    indicator: Rectangle {
        id: track
        objectName: "SwitchTrack"
        implicitWidth: 40
        implicitHeight: 20
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: !control.enabled ? (control.checked ? control.palette.PrimaryDisabledBrush : control.palette.Surface2Brush)
               : control.checked ? (control.down ? control.palette.PrimaryPressedBrush : control.hovered ? control.palette.PrimaryHoverBrush : control.palette.PrimaryBrush)
               : control.palette.TextControlBackground
        border.width: control.checked ? 0 : 1
        border.color: !control.enabled ? control.palette.LineBrush
                      : control.hovered ? control.palette.TextControlBorderBrushPointerOver : control.palette.LineStrongBrush
        Rectangle {
            objectName: "SwitchKnob"
            readonly property real travel: track.width - width - 8
            width: control.down ? 14 : 12
            height: 12
            radius: height / 2
            anchors.verticalCenter: parent.verticalCenter
            // the knob follows a drag, else sits at its end
            x: 4 + travel * Math.max(0, Math.min(1, control.visualPosition))
            color: control.checked ? control.palette.OnPrimaryBrush
                   : !control.enabled ? control.palette.MutedTextBrush : control.palette.Text2Brush
        }
        // keyboard focus: a ring in the accent colour
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: control.visualFocus
            color: "transparent"
            radius: height / 2
            border.width: 2
            border.color: control.palette.PrimaryBrush
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        font: control.font
        color: control.foreground
    }
}
