import QtQuick
import Ostrel.App.Views.Chat
import Ostrel.App.Themes

// One request's chat in a window of its own; ChatWindow.cpp counts it as a
// view of the chat.
ChatWindowBase {
    id: root
    readonly property var palette: Palettes.current

    title: root.chat ? root.chat.Title : ""
    width: 440
    height: 640
    minimumWidth: 360
    minimumHeight: 420
    color: palette.PageBrush

    ChatView {
        objectName: "ChatView"
        anchors.fill: parent
        dataContext: root.chat
    }
}
