import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A line between groups of a Menu's entries; hidden, it takes no room.
T.MenuSeparator {
    id: control
    readonly property var palette: VariantScope.palette
    height: visible ? implicitHeight : 0
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6
    implicitWidth: 160
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    contentItem: Rectangle {
        implicitHeight: 1
        color: control.palette.LineBrush
    }
}
