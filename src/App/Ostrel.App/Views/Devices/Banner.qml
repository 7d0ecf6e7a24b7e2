import QtQuick
import Ostrel.App.Themes

// A banner of the access window: wrapped text in a border of the given
// classes, with 12 below it; it takes no room while hidden.
Item {
    id: banner
    property bool shown: false
    property var classes: ["alert"]
    property string text: ""

    visible: shown
    height: box.height + 12

    Border {
        id: box
        width: parent.width
        height: implicitHeight
        classes: banner.classes
        TextBlock {
            width: parent.width
            wrapMode: Text.Wrap
            text: banner.text
        }
    }
}
