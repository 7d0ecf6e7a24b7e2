import QtQuick
import Ostrel.App.Themes

// The status strip at the bottom of a window (the style sheet's
// "statusbar"), holding StatusBarButtons from the left:
//     StatusBar { width: parent.width; StatusBarButton { text: "Connected" } }
Border {
    id: root
    default property alias items: strip.data
    classes: ["statusbar"]
    implicitHeight: 27
    Row {
        id: strip
        height: parent.height
    }
}
