import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A check box in the console's look: CheckBox { text: "Remember me" }
// `detail` adds a second, smaller line in the muted colour under the text:
//     CheckBox { text: device.Name; detail: device.MachineName }
T.CheckBox {
    id: control
    property var classes: []
    property string detail: ""
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property color foreground: styleValues.Foreground ?? palette.TextBrush

    Styled.type: "CheckBox"
    Styled.bases: ["ToggleButton", "Button", "ContentControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: down
    Styled.checked: checked
    Styled.focused: visualFocus
    Styled.disabled: !enabled

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 8
    padding: 0
    // the text leaves room for the indicator itself
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitIndicatorHeight, implicitContentHeight)
    visible: styleValues.IsVisible ?? true
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        radius: control.palette.ControlCornerRadius
        color: control.checked ? (control.hovered ? control.palette.PrimaryHoverBrush : control.palette.PrimaryBrush)
                               : control.palette.TextControlBackground
        border.width: control.checked ? 0 : 1
        border.color: control.hovered ? control.palette.TextControlBorderBrushPointerOver : control.palette.LineStrongBrush
        LineIcon {
            anchors.centerIn: parent
            visible: control.checked
            kind: "valide"
            size: 14
            width: 14
            height: 14
            foreground: control.palette.OnPrimaryBrush
        }
        // keyboard focus: a ring in the accent colour
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: control.visualFocus
            color: "transparent"
            radius: parent.radius + 3
            border.width: 2
            border.color: control.palette.PrimaryBrush
        }
    }

    contentItem: Item {
        readonly property bool hasDetail: control.detail !== ""
        implicitWidth: Math.max(label.implicitWidth, hasDetail ? label.leftPadding + detailText.implicitWidth : 0)
        implicitHeight: label.implicitHeight + (hasDetail ? detailText.implicitHeight : 0)

        Text {
            id: label
            width: parent.width
            // alone, the text fills the control and centres itself; with a
            // detail, the two lines centre together
            height: parent.hasDetail ? implicitHeight : parent.height
            y: parent.hasDetail ? Math.max(0, (parent.height - parent.implicitHeight) / 2) : 0
            leftPadding: control.indicator.width + control.spacing
            text: control.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            font: control.font
            color: control.foreground
        }
        TextBlock {
            id: detailText
            objectName: "CheckBoxDetail"
            visible: parent.hasDetail
            x: label.leftPadding
            y: label.y + label.height
            width: Math.max(0, parent.width - x)
            classes: ["secondary", "small"]
            elide: Text.ElideRight
            maximumLineCount: 1
            text: control.detail
        }
    }
}
