import QtQuick
import Ostrel.App.Themes

// The status over a team row's avatar while the pointer is on it, made at
// the avatar's first hover (a hundred rows need no hundred popups):
//     onHoveredChanged: if (hovered && !tip)
//         tip = Qt.createComponent("PresenceTip.qml").createObject(avatar, { text: Qt.binding(() => status) })
ToolTip {
    objectName: "PresenceTip"
    visible: parent ? parent.hovered : false
}
