import QtQuick
import Ostrel.App.Themes

// What a list shows while it has nothing: an icon tile, a title, a hint and
// an optional action, centred.
//     EmptyState { iconKind: "dossier"; title: "No files"; hint: "Drop files here to send them." }
Item {
    id: root
    property string iconKind: ""
    property string title: ""
    property string hint: ""
    property string actionText: ""
    signal actionClicked()

    implicitWidth: Math.max(column.implicitWidth, 240)
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        width: Math.min(root.width - 32, 360)
        anchors.centerIn: parent
        spacing: 8
        Border {
            visible: root.iconKind !== ""
            classes: ["tile"]
            anchors.horizontalCenter: parent.horizontalCenter
            LineIcon { kind: root.iconKind; anchors.centerIn: parent }
        }
        TextBlock {
            visible: root.title !== ""
            text: root.title
            classes: ["heading"]
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        TextBlock {
            visible: root.hint !== ""
            text: root.hint
            classes: ["secondary"]
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 4; visible: action.visible }
        Button {
            id: action
            visible: root.actionText !== ""
            text: root.actionText
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: root.actionClicked()
        }
    }
}
