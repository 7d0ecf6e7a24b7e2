import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// The head of a TableView: one cell per column, the sort column marked by
// an arrow. A click on a sortable column sorts by it, ascending first; a
// second click turns the order round. The table's model sorts itself on
// sortRequested.
//     TableHeader {
//         columns: [{ title: "Name", width: 240 }, { title: "Size", width: 90, align: "right" }]
//         onSortRequested: (column, order) => files.sort(column, order)
//     }
// A column: title, width (the last column without one takes the rest),
// sortable (true unless false), align ("left" or "right").
Item {
    id: root
    property var columns: []
    property int sortColumn: -1
    property int sortOrder: Qt.AscendingOrder
    property real cellPadding: 8
    readonly property var palette: VariantScope.palette
    signal sortRequested(int column, int order)

    // the width of each column for a given total width
    function columnWidths(total) {
        const widths = []
        let used = 0
        let rest = -1
        for (let i = 0; i < columns.length; ++i) {
            const w = columns[i].width
            if (w === undefined || w === null || w < 0) {
                widths.push(0)
                rest = i
            } else {
                widths.push(w)
                used += w
            }
        }
        if (rest >= 0)
            widths[rest] = Math.max(40, total - used)
        return widths
    }
    readonly property var widths: columnWidths(width)

    // a click on a column: sort by it, or turn its order round
    function sortBy(column) {
        if (column < 0 || column >= columns.length || columns[column].sortable === false)
            return
        if (column === sortColumn)
            sortOrder = sortOrder === Qt.AscendingOrder ? Qt.DescendingOrder : Qt.AscendingOrder
        else {
            sortColumn = column
            sortOrder = Qt.AscendingOrder
        }
        sortRequested(sortColumn, sortOrder)
    }

    implicitHeight: 32
    implicitWidth: {
        let w = 0
        for (let i = 0; i < columns.length; ++i)
            w += columns[i].width > 0 ? columns[i].width : 80
        return w
    }

    Row {
        height: parent.height
        Repeater {
            model: root.columns.length
            T.AbstractButton {
                id: cell
                objectName: "HeaderCell" + index
                readonly property var column: root.columns[index]
                readonly property bool sortable: column.sortable !== false
                readonly property bool sorted: index === root.sortColumn
                readonly property bool alignRight: column.align === "right"
                width: root.widths[index] ?? 0
                height: parent.height
                enabled: sortable
                hoverEnabled: true
                focusPolicy: sortable ? Qt.TabFocus : Qt.NoFocus
                leftPadding: root.cellPadding
                rightPadding: root.cellPadding
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: column.title ?? ""
                onClicked: root.sortBy(index)
                Keys.onReturnPressed: root.sortBy(index)

                contentItem: Item {
                    TextBlock {
                        id: title
                        text: cell.column.title ?? ""
                        classes: ["caps"]
                        color: cell.sorted ? root.palette.TextBrush : styleValues.Foreground ?? root.palette.MutedTextBrush
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width - (arrow.visible ? arrow.width + 4 : 0))
                        x: cell.alignRight ? parent.width - width - (arrow.visible ? arrow.width + 4 : 0) : 0
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    LineIcon {
                        id: arrow
                        objectName: "SortIndicator"
                        visible: cell.sorted
                        kind: "chevron-bas"
                        size: 14
                        width: 14; height: 14
                        // up for ascending, down for descending
                        rotation: root.sortOrder === Qt.AscendingOrder ? 180 : 0
                        foreground: root.palette.TextBrush
                        x: title.x + title.width + 4
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    color: cell.down ? root.palette.Surface3Brush : cell.hovered ? root.palette.Surface2Brush : "transparent"
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        visible: cell.visualFocus
                        color: "transparent"
                        radius: root.palette.ControlCornerRadius
                        border.width: 2
                        border.color: root.palette.PrimaryBrush
                    }
                }
            }
        }
    }
    // the rule under the head
    Rectangle {
        width: parent.width
        height: 1
        y: parent.height - 1
        color: root.palette.LineStrongBrush
    }
}
