import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// An entry of a Menu: MenuItem { text: "Delete"; iconKind: "effacer"; classes: ["danger"] }
// checkable entries show a check mark; "danger" draws a destructive entry.
T.MenuItem {
    id: control
    property var classes: []
    property string iconKind: ""
    readonly property bool danger: classes.indexOf("danger") >= 0
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property color foreground: !enabled ? palette.MutedTextBrush
                                                 : danger ? palette.DangerBrush : palette.TextBrush

    Styled.type: "MenuItem"
    Styled.bases: ["Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: down
    Styled.checked: checked

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: 10
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    spacing: 8
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    // the check mark's column is kept for every entry of a menu with checkable ones
    // and so is the icon's, so that the texts line up
    readonly property bool markColumn: checkable || (menu ? menuHas(menu, "checkable") : false)
    readonly property bool iconColumn: iconKind !== "" || (menu ? menuHas(menu, "iconKind") : false)
    function menuHas(m, what) {
        for (let i = 0; i < m.count; ++i) {
            const item = m.itemAt(i)
            if (item && item[what])
                return true
        }
        return false
    }

    contentItem: Row {
        spacing: control.spacing
        Item {
            visible: control.markColumn
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            LineIcon {
                anchors.centerIn: parent
                visible: control.checked
                kind: "valide"
                size: 16
                width: 16; height: 16
                foreground: control.danger ? control.palette.DangerBrush : control.palette.PrimaryBrush
            }
        }
        LineIcon {
            visible: control.iconColumn
            kind: control.iconKind
            size: 16
            width: 16; height: 16
            foreground: control.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitWidth: 160
        x: 0; width: control.width
        radius: control.palette.ControlCornerRadius
        color: !control.enabled ? "transparent"
             : control.down ? (control.danger ? control.palette.DangerSoftBrush : control.palette.MenuFlyoutItemBackgroundPressed)
             : control.highlighted || control.hovered ? (control.danger ? control.palette.DangerSoftBrush : control.palette.MenuFlyoutItemBackgroundPointerOver)
             : "transparent"
    }
}
