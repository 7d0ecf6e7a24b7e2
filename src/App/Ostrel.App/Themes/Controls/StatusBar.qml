import QtQuick
import Ostrel.App.Themes

// The status strip at the bottom of a window (the style sheet's
// "statusbar"), holding StatusBarButtons from the left and, through
// `trailing`, items from the right:
//     StatusBar { width: parent.width; StatusBarButton { text: "Connected" } }
Border {
    id: root
    default property alias items: strip.data
    property alias trailing: end.data
    classes: ["statusbar"]
    implicitWidth: strip.implicitWidth + end.implicitWidth
    implicitHeight: 27
    Row {
        id: strip
        height: parent.height
    }
    Row {
        id: end
        height: parent.height
        anchors.right: parent.right
    }
}
