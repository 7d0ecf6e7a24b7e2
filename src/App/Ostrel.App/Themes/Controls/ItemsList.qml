import QtQuick
import Ostrel.App.Themes

// A short list shown whole, its items one under the other (the style
// sheet's "ItemsControl"), inside a page that scrolls on its own:
//     ItemsList { width: parent.width; classes: ["team-members"]
//                 model: team.Members; delegate: TeamMemberRow { } }
// Each item takes the list's width, less the left and right margin the
// sheet gives it; the first carries ":first-item", so that a sheet can
// leave out the separator line above it.
Item {
    id: control
    property var classes: []
    property alias spacing: column.spacing
    property alias model: rows.model
    property alias delegate: rows.delegate
    readonly property alias count: rows.count
    readonly property var styleValues: Styled.values

    Styled.type: "ItemsControl"
    Styled.bases: ["Control"]
    Styled.classes: classes

    visible: styleValues.IsVisible ?? true
    // the items' own widths follow the list, never the other way round
    implicitHeight: column.implicitHeight

    function itemAt(index) {
        return rows.itemAt(index)
    }
    // Rows come, go and move: the first one is asked again each time.
    function markFirst() {
        for (let i = 0; i < rows.count; ++i) {
            const item = rows.itemAt(i)
            if (item)
                item.Styled.firstItem = i === 0
        }
    }
    function margin(item) {
        const values = item.styleValues
        return values && values.Margin ? values.Margin : { left: 0, right: 0 }
    }

    Column {
        id: column
        width: control.width
        Repeater {
            id: rows
            onItemAdded: (index, item) => {
                item.x = Qt.binding(() => control.margin(item).left)
                item.width = Qt.binding(() => control.width - control.margin(item).left - control.margin(item).right)
                item.Styled.firstItem = index === 0
                Qt.callLater(control.markFirst)
            }
            onItemRemoved: Qt.callLater(control.markFirst)
        }
    }
    Connections {
        target: rows.model && typeof rows.model === "object" && rows.model.rowsMoved !== undefined ? rows.model : null
        ignoreUnknownSignals: true
        function onRowsMoved() { Qt.callLater(control.markFirst) }
        function onModelReset() { Qt.callLater(control.markFirst) }
        function onLayoutChanged() { Qt.callLater(control.markFirst) }
    }
}
