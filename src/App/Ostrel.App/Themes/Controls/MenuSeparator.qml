import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A line between groups of a Menu's entries; hidden, it takes no room. The
// menu folds it too while no shown entry stands on one of its sides, so
// that hiding a group leaves no doubled line.
T.MenuSeparator {
    id: control
    readonly property var palette: VariantScope.palette
    property bool redundant: false
    height: visible && !redundant ? implicitHeight : 0
    opacity: redundant ? 0 : 1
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
