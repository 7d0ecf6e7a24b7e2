import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// An entry of a Menu: MenuItem { text: "Delete"; iconKind: "effacer"; classes: ["danger"] }
// checkable entries show a check mark, radio entries (in an exclusive
// ButtonGroup) a dot; "danger" draws a destructive entry. A submenu's entry
// shows an arrow. An entry can show a shortcut's text after its own and a
// hint on hover:
//     MenuItem { text: "Refresh"; gestureText: "F5"; toolTip: "Asks for a full image" }
//     MenuItem { text: "Fit"; checkable: true; radio: true; T.ButtonGroup.group: scaling }
// A hidden entry takes no room in its menu. A text from outside (a name)
// goes in `plainText`: shown as it is, its "&" never a keyboard mnemonic.
T.MenuItem {
    id: control
    property var classes: []
    property string plainText: ""
    // what the entry shows: a submenu's entry shows the submenu's plain title
    readonly property string shownText: plainText !== "" ? plainText
                                        : subMenu && (subMenu.plainTitle ?? "") !== "" ? subMenu.plainTitle : text
    property string iconKind: ""
    property bool radio: false
    property string gestureText: ""
    property string toolTip: ""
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

    // a doubled "&" is a plain one to the mnemonic; set only from a plain
    // text, so that a submenu's entry keeps the text its menu gives it
    onPlainTextChanged: text = plainText.replace(/&/g, "&&")
    Component.onCompleted: if (plainText !== "") text = plainText.replace(/&/g, "&&")
    Accessible.name: shownText
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: 10
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    spacing: 8
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    // a submenu's entry follows the submenu's own `entryVisible`
    visible: subMenu ? (subMenu.entryVisible ?? true) : true
    height: visible ? implicitHeight : 0
    onVisibleChanged: if (menu && menu.opened) menu.tidySeparators()
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    // the check mark's column is kept for every entry of a menu with checkable ones
    // and so is the icon's, so that the texts line up
    readonly property bool markColumn: checkable || (menu ? menuHas(menu, "checkable") : false)
    readonly property bool arrowColumn: subMenu !== null || (menu ? menuHas(menu, "subMenu") : false)
    readonly property bool gestureColumn: gestureText !== "" || (menu ? menuHas(menu, "gestureText") : false)
    readonly property bool iconColumn: iconKind !== "" || (menu ? menuHas(menu, "iconKind") : false)
    function menuHas(m, what) {
        for (let i = 0; i < m.count; ++i) {
            const item = m.itemAt(i)
            if (item && item[what])
                return true
        }
        return false
    }

    contentItem: Item {
        implicitWidth: line.implicitWidth + (control.gestureColumn ? gesture.implicitWidth + 24 : 0)
                       + (control.arrowColumn ? 16 + control.spacing : 0)
        implicitHeight: line.implicitHeight
        Row {
            id: line
            spacing: control.spacing
            anchors.verticalCenter: parent.verticalCenter
            Item {
                visible: control.markColumn
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
                LineIcon {
                    anchors.centerIn: parent
                    visible: control.checked && !control.radio
                    kind: "valide"
                    size: 16
                    width: 16; height: 16
                    foreground: control.danger ? control.palette.DangerBrush : control.palette.PrimaryBrush
                }
                Rectangle {
                    objectName: "RadioMark"
                    anchors.centerIn: parent
                    visible: control.checked && control.radio
                    width: 8; height: 8
                    radius: 4
                    color: control.palette.PrimaryBrush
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
                objectName: "EntryText"
                text: control.shownText
                textFormat: Text.PlainText
                font: control.font
                color: control.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            id: gesture
            objectName: "GestureText"
            visible: control.gestureText !== ""
            text: control.gestureText
            textFormat: Text.PlainText
            font: control.font
            color: control.palette.MutedTextBrush
            anchors.right: parent.right
            anchors.rightMargin: control.arrowColumn ? 16 + control.spacing : 0
            anchors.verticalCenter: parent.verticalCenter
        }
        LineIcon {
            visible: control.subMenu !== null
            kind: "chevron-gauche"
            rotation: 180
            size: 16
            width: 16; height: 16
            foreground: control.foreground
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    ToolTip {
        text: control.toolTip !== "" ? control.toolTip : control.subMenu ? (control.subMenu.toolTip ?? "") : ""
        visible: control.hovered && text !== ""
        // beside the entry, where it hides no other entry
        x: control.width + 4
        y: 0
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
