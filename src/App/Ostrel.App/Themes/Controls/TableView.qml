import QtQuick
import Ostrel.App.Themes

// A table: a sortable TableHeader over a list of ListRows, one cell a
// column, the cells in line with the head.
//     TableView {
//         columns: [{ title: "Name", role: "name" }, { title: "Size", role: "size", width: 90, align: "right" }]
//         model: files
//         onSortRequested: (column, order) => files.sort(column, order)
//         onActivated: (row) => files.open(row)
//     }
// A column: title, role (the model role or the member of a JS object the
// cell shows), width (the last column without one takes the rest),
// sortable, align. cellDelegate replaces the cells' text; it reads
// parent.value, parent.column and parent.row.
FocusScope {
    id: table
    property alias columns: header.columns
    property alias sortColumn: header.sortColumn
    property alias sortOrder: header.sortOrder
    property alias model: list.model
    property alias currentIndex: list.currentIndex
    readonly property alias count: list.count
    readonly property alias header: header
    readonly property alias view: list
    property Component cellDelegate: null
    signal sortRequested(int column, int order)
    signal activated(int row)
    // x and y: the point in the table
    signal contextMenuRequested(int row, real x, real y)

    implicitWidth: header.implicitWidth
    implicitHeight: header.implicitHeight + 200

    Component {
        id: textCell
        TextBlock {
            text: parent && parent.value !== undefined && parent.value !== null ? String(parent.value) : ""
            elide: Text.ElideRight
            horizontalAlignment: parent && parent.column && parent.column.align === "right" ? Text.AlignRight : Text.AlignLeft
        }
    }

    TableHeader {
        id: header
        width: parent.width
        onSortRequested: (column, order) => table.sortRequested(column, order)
    }

    ListView {
        id: list
        objectName: "TableRows"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        delegate: ListRow {
            id: rowItem
            readonly property var rowModel: model
            readonly property var rowData: typeof modelData !== "undefined" ? modelData : undefined
            readonly property int rowIndex: index
            width: ListView.view.width
            leftPadding: 0
            rightPadding: 0
            cellSpacing: 0
            onActivated: table.activated(rowIndex)
            onContextMenuRequested: (x, y) => {
                const at = mapToItem(table, x, y)
                table.contextMenuRequested(rowIndex, at.x, at.y)
            }
            Repeater {
                model: header.columns.length
                Item {
                    width: header.widths[index] ?? 0
                    implicitHeight: cell.implicitHeight
                    height: implicitHeight
                    y: (parent.height - height) / 2
                    Loader {
                        id: cell
                        readonly property var column: header.columns[index]
                        readonly property int row: rowItem.rowIndex
                        readonly property var value: {
                            const role = column.role
                            if (role === undefined)
                                return undefined
                            const fromModel = rowItem.rowModel ? rowItem.rowModel[role] : undefined
                            if (fromModel !== undefined)
                                return fromModel
                            return rowItem.rowData && typeof rowItem.rowData === "object" ? rowItem.rowData[role] : undefined
                        }
                        x: header.cellPadding
                        width: parent.width - 2 * header.cellPadding
                        sourceComponent: table.cellDelegate ?? textCell
                    }
                }
            }
        }
    }
}
