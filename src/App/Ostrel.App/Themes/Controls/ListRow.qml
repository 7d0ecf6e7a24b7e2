import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A list row (the style sheet's "row"): a rule along the top, the hover
// fill, a selected look and the keyboard focus ring. As a ListView delegate
// it selects the current item, takes the keyboard focus with it (so the
// arrow keys of the ListView move the selection) and makes the clicked row
// current:
//     ListView {
//         model: devices
//         delegate: ListRow {
//             width: ListView.view.width
//             TextBlock { text: modelData.name }
//             onActivated: open(modelData)
//             onContextMenuRequested: (x, y) => rowMenu.openAt(...)
//         }
//     }
// Its children are laid out in a Row; `contentItem` may be replaced.
T.ItemDelegate {
    id: control
    property var classes: []
    property bool selected: ListView.isCurrentItem
    default property alias cells: cellRow.data
    property alias cellSpacing: cellRow.spacing
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property var pad: styleValues.Padding ?? ({ left: 8, top: 10, right: 8, bottom: 10 })
    readonly property var rule: styleValues.BorderThickness ?? ({ left: 0, top: 1, right: 0, bottom: 0 })
    readonly property color foreground: styleValues.Foreground ?? palette.TextBrush
    // a double click or Enter on the row
    signal activated()
    // a right click, the menu key or Shift+F10, at a point of the row
    signal contextMenuRequested(real x, real y)

    Styled.type: "Border"
    Styled.classes: ["row"].concat(classes)
    Styled.pointerOver: hovered && enabled

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    focus: ListView.view ? ListView.isCurrentItem : false
    highlighted: selected
    leftPadding: pad.left
    rightPadding: pad.right
    topPadding: pad.top + rule.top
    bottomPadding: pad.bottom
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(styleValues.MinHeight ?? 0, implicitContentHeight + topPadding + bottomPadding)
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.FontSize13

    onPressed: {
        const view = ListView.view
        if (view) {
            const at = mapToItem(view.contentItem, width / 2, height / 2)
            const i = view.indexAt(at.x, at.y)
            if (i >= 0)
                view.currentIndex = i
        }
    }
    onDoubleClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            contextMenuRequested(leftPadding, height)
            event.accepted = true
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point, button) => {
            const view = control.ListView.view
            if (view) {
                const at = control.mapToItem(view.contentItem, control.width / 2, control.height / 2)
                const i = view.indexAt(at.x, at.y)
                if (i >= 0)
                    view.currentIndex = i
            }
            control.contextMenuRequested(point.position.x, point.position.y)
        }
    }

    contentItem: Row {
        id: cellRow
        opacity: control.enabled ? 1 : 0.55
        spacing: 10
    }

    background: Rectangle {
        color: control.selected ? control.palette.SelectionBrush : control.styleValues.Background ?? "transparent"
        // the rule along the top
        Rectangle {
            width: parent.width
            height: control.rule.top
            color: control.styleValues.BorderBrush ?? control.palette.LineBrush
        }
        // one mark for both: the keyboard focus ring inside the row, else the
        // selected row's accent edge (a row carries as few items as it can)
        Rectangle {
            readonly property bool ring: control.activeFocus && control.focusReason !== Qt.MouseFocusReason
            visible: ring || control.selected
            x: ring ? 1 : 0
            y: ring ? 1 : 0
            width: ring ? parent.width - 2 : 2
            height: ring ? parent.height - 2 : parent.height
            color: ring ? "transparent" : control.palette.PrimaryBrush
            radius: ring ? control.palette.ControlCornerRadius : 0
            border.width: ring ? 2 : 0
            border.color: control.palette.PrimaryBrush
        }
    }
}
