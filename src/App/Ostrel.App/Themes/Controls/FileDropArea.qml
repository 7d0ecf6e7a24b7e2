import QtQuick
import Ostrel.App.Themes

// Where files can be dropped: it takes drags of local files only, marks
// itself while they are over it, and gives their local paths:
//     FileDropArea {
//         anchors.fill: parent
//         onFilesDropped: (paths) => transfer.send(paths)
//     }
// Drags of anything else (text, web links, files of another host) are refused.
DropArea {
    id: root
    readonly property var palette: VariantScope.palette
    // files are being dragged over it
    readonly property bool containsFiles: containsDrag && accepting
    property bool accepting: false
    signal filesDropped(var paths)

    onEntered: (drag) => {
        accepting = drag.hasUrls && FileDropPaths.allLocal(drag.urls)
        if (accepting)
            drag.accept(Qt.CopyAction)
        else
            drag.accepted = false
    }
    onExited: accepting = false
    onDropped: (drop) => {
        const ok = accepting && drop.hasUrls && FileDropPaths.allLocal(drop.urls)
        accepting = false
        if (!ok) {
            drop.accepted = false
            return
        }
        drop.accept(Qt.CopyAction)
        filesDropped(FileDropPaths.localPaths(drop.urls))
    }

    // the mark over the content while files are over it
    Rectangle {
        objectName: "DropHighlight"
        anchors.fill: parent
        z: 1000
        visible: root.containsFiles
        color: "transparent"
        radius: root.palette.OverlayCornerRadius
        border.width: 2
        border.color: root.palette.PrimaryBrush
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: parent.radius
            color: root.palette.PrimarySoftBrush
            opacity: 0.7
        }
    }
}
