import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// An entry of the side menu (the style sheet's "nav"; the current one is
// "selected"): an icon, a text and a count. Collapsed, it shows the icon
// alone and gives its text as a tool tip.
//     SideMenuButton { text: "Devices"; iconKind: "ecran"; count: 2; selected: page === "devices" }
// It belongs on the side panel, under the side variant.
T.Button {
    id: control
    property var classes: []
    property string iconKind: ""
    property int count: 0
    property bool selected: false
    property bool collapsed: false
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property var pad: styleValues.Padding ?? ({ left: 10, top: 7, right: 10, bottom: 7 })
    readonly property var borderThickness: styleValues.BorderThickness ?? ({ left: 1, top: 1, right: 1, bottom: 1 })
    readonly property color foreground: styleValues.Foreground ?? palette.SideTextBrush

    Styled.type: "Button"
    Styled.bases: ["ContentControl", "Control"]
    Styled.templated: true
    Styled.classes: ["nav"].concat(selected ? ["selected"] : [], classes)
    Styled.pointerOver: hovered
    Styled.pressed: down

    Accessible.name: text
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: pad.left
    topPadding: pad.top
    rightPadding: pad.right
    bottomPadding: pad.bottom
    spacing: 10
    implicitWidth: collapsed ? 18 + leftPadding + rightPadding : implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(styleValues.MinHeight ?? 0, 32, implicitContentHeight + topPadding + bottomPadding)
    opacity: enabled ? 1 : 0.5
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize
    font.weight: styleValues.FontWeight ?? Font.Normal

    contentItem: Item {
        implicitWidth: icon.width + (label.visible ? control.spacing + label.implicitWidth : 0)
                       + (badge.visible ? control.spacing + badge.implicitWidth : 0)
        implicitHeight: Math.max(icon.height, label.implicitHeight)
        LineIcon {
            id: icon
            visible: control.iconKind !== ""
            kind: control.iconKind
            width: 18; height: 18
            x: control.collapsed ? (parent.width - width) / 2 : 0
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            objectName: "SideMenuText"
            visible: !control.collapsed && control.text !== ""
            x: icon.visible ? icon.width + control.spacing : 0
            width: Math.max(0, parent.width - x - (badge.visible ? badge.width + control.spacing : 0))
            text: control.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: control.font
            color: control.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        CountBadge {
            id: badge
            objectName: "SideMenuCount"
            count: control.collapsed ? 0 : control.count
            anchors.right: parent.right
            anchors.baseline: label.baseline
        }
        // collapsed, a dot says there is something to count
        Rectangle {
            visible: control.collapsed && CountBadgeConverters.visible(control.count)
            width: 6; height: 6; radius: 3
            color: control.palette.SideAccentBrush
            anchors.right: icon.right
            anchors.rightMargin: -3
            y: icon.y - 2
        }
    }

    background: Rectangle {
        radius: control.styleValues.CornerRadius ?? control.palette.ControlCornerRadius
        color: control.styleValues.Background ?? "transparent"
        border.color: control.styleValues.BorderBrush ?? "transparent"
        border.width: control.borderThickness.left
        Rectangle {
            anchors.fill: parent
            anchors.margins: -2
            visible: control.visualFocus
            color: "transparent"
            radius: parent.radius + 2
            border.width: 2
            border.color: control.palette.SideAccentBrush
        }
    }

    ToolTip {
        text: control.text
        visible: control.collapsed && control.hovered && control.text !== ""
        x: control.width + 6
        y: (control.height - implicitHeight) / 2
    }
}
