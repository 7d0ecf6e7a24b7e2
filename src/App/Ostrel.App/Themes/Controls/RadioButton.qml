import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A radio button in the check box look: RadioButton { text: "Light"; checked: true }
// Radio buttons with the same parent exclude each other (or share a T.ButtonGroup).
T.RadioButton {
    id: control
    property var classes: []
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property color foreground: !enabled ? palette.MutedTextBrush : (styleValues.Foreground ?? palette.TextBrush)

    Styled.type: "RadioButton"
    Styled.bases: ["ToggleButton", "Button", "ContentControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: down
    Styled.checked: checked

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 8
    padding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitIndicatorHeight, implicitContentHeight)
    visible: styleValues.IsVisible ?? true
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    indicator: Rectangle {
        objectName: "RadioIndicator"
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        radius: width / 2
        color: !control.enabled ? control.palette.Surface2Brush : control.palette.TextControlBackground
        border.width: control.checked ? 6 : 1
        border.color: !control.enabled ? (control.checked ? control.palette.PrimaryDisabledBrush : control.palette.LineBrush)
                      : control.checked ? (control.hovered ? control.palette.PrimaryHoverBrush : control.palette.PrimaryBrush)
                      : control.hovered ? control.palette.TextControlBorderBrushPointerOver : control.palette.LineStrongBrush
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
