import QtQuick
import Ostrel.App.Themes

// A thin rule in the line colour, horizontal or vertical; with `text` the
// horizontal rule breaks for a small label in its middle (as the sign-in
// page's "or").
Item {
    id: root
    property int orientation: Qt.Horizontal
    property string text: ""
    readonly property var palette: VariantScope.palette
    readonly property bool vertical: orientation === Qt.Vertical

    Accessible.role: Accessible.Separator
    Accessible.name: text

    implicitWidth: vertical ? 1 : (label.visible ? label.implicitWidth + 40 : 0)
    implicitHeight: vertical ? 0 : (label.visible ? label.height : 1)

    TextBlock {
        id: label
        objectName: "DividerText"
        visible: root.text !== "" && !root.vertical
        classes: ["secondary", "small"]
        text: root.text
        anchors.horizontalCenter: parent.horizontalCenter
    }
    Rectangle {
        objectName: "DividerLine"
        visible: !root.vertical
        width: label.visible ? (parent.width - label.width) / 2 - 10 : parent.width
        height: 1
        color: root.palette.LineBrush
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        visible: !root.vertical && label.visible
        x: (parent.width + label.width) / 2 + 10
        width: (parent.width - label.width) / 2 - 10
        height: 1
        color: root.palette.LineBrush
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        visible: root.vertical
        width: 1
        height: parent.height
        color: root.palette.LineBrush
    }
}
