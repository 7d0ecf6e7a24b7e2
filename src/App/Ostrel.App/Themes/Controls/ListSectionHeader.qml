import QtQuick
import Ostrel.App.Themes

// The head of a list or section: a caps or heading text, then an optional
// count and an optional action link at the right end.
//     ListSectionHeader { text: "WAITING"; count: 3; actionText: "Show all"; onActionClicked: ... }
Item {
    id: root
    property string text: ""
    // "caps" (an overline label) or "heading"
    property string role: "caps"
    property int count: 0
    property string actionText: ""
    signal actionClicked()

    implicitWidth: label.implicitWidth + (badge.visible ? badge.width + 8 : 0) + (action.visible ? action.implicitWidth + 16 : 0)
    implicitHeight: Math.max(label.implicitHeight, action.visible ? action.implicitHeight : 0, 24)

    TextBlock {
        id: label
        text: root.text
        classes: [root.role]
        elide: Text.ElideRight
        width: Math.min(implicitWidth, root.width - (badge.visible ? badge.width + 8 : 0) - (action.visible ? action.implicitWidth + 16 : 0))
        anchors.verticalCenter: parent.verticalCenter
    }
    CountBadge {
        id: badge
        count: root.count
        x: label.width + 8
        anchors.baseline: label.baseline
    }
    HyperlinkButton {
        id: action
        visible: root.actionText !== ""
        text: root.actionText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        onClicked: root.actionClicked()
    }
}
