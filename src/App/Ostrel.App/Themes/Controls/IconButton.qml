import QtQuick
import Ostrel.App.Themes

// A button with a line icon before its text, both centred; without text it
// is an icon-only button (give it the "icon" class for its square padding).
//     IconButton { iconKind: "actualiser"; text: "Retry now"; classes: ["accent"] }
Button {
    id: button
    iconSize: 16
    property real iconSpacing: 6

    Accessible.name: text !== "" ? text : iconKind

    contentItem: Item {
        implicitWidth: line.implicitWidth
        implicitHeight: line.implicitHeight
        Row {
            id: line
            spacing: button.iconSpacing
            anchors.centerIn: parent
            LineIcon {
                objectName: "IconButtonIcon"
                kind: button.iconKind
                visible: button.iconKind !== ""
                size: button.iconSize
                foreground: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: button.text !== ""
                text: button.text
                textFormat: Text.PlainText
                font.family: button.font.family
                font.pixelSize: button.font.pixelSize
                font.weight: button.font.weight
                color: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
