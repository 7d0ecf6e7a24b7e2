import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A tab of a TabBar (the style sheet's "tab"; the checked one is "selected"):
//     TabBar { TabButton { text: "Open"; count: 4 } TabButton { text: "Closed" } }
T.TabButton {
    id: control
    property var classes: []
    property string iconKind: ""
    property int count: 0
    readonly property bool selected: checked
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property var pad: styleValues.Padding ?? ({ left: 12, top: 6, right: 12, bottom: 6 })
    readonly property var borderThickness: styleValues.BorderThickness ?? ({ left: 1, top: 1, right: 1, bottom: 1 })
    readonly property color foreground: !enabled ? palette.MutedTextBrush : styleValues.Foreground ?? palette.TextBrush

    Styled.type: "Button"
    Styled.bases: ["ContentControl", "Control"]
    Styled.templated: true
    Styled.classes: ["tab"].concat(checked ? ["selected"] : [], classes)
    Styled.pointerOver: hovered
    Styled.pressed: down

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    width: implicitWidth
    leftPadding: pad.left
    topPadding: pad.top
    rightPadding: pad.right
    bottomPadding: pad.bottom
    spacing: 6
    implicitWidth: Math.max(styleValues.MinWidth ?? 0, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(styleValues.MinHeight ?? 0, implicitContentHeight + topPadding + bottomPadding)
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize
    font.weight: styleValues.FontWeight ?? Font.Medium

    contentItem: Row {
        spacing: control.spacing
        LineIcon {
            visible: control.iconKind !== ""
            kind: control.iconKind
            size: 16
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        CountBadge {
            objectName: "TabCount"
            count: control.count
            anchors.baseline: label.baseline
        }
    }

    // Four radii from the sheet ("8,8,0,0") round the top only: the frame
    // runs on below the button and is cut there, bottom line included.
    readonly property bool topRounded: typeof styleValues.CornerRadius === "object" && styleValues.CornerRadius !== null

    background: Rectangle {
        readonly property real cornerRadius: control.topRounded ? control.styleValues.CornerRadius.topLeft
                                                                : (control.styleValues.CornerRadius ?? 8)
        readonly property color fill: control.styleValues.Background ?? "transparent"
        readonly property color line: control.styleValues.BorderBrush ?? control.palette.LineBrush
        radius: cornerRadius
        color: control.topRounded ? "transparent" : fill
        border.color: line
        border.width: control.topRounded ? 0 : control.borderThickness.left
        opacity: control.enabled ? 1 : 0.6
        Item {
            visible: control.topRounded
            anchors.fill: parent
            clip: true
            Rectangle {
                width: parent.width
                height: parent.height + parent.parent.cornerRadius + border.width
                radius: parent.parent.cornerRadius
                color: parent.parent.fill
                border.color: parent.parent.line
                border.width: control.borderThickness.left
            }
        }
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
}
