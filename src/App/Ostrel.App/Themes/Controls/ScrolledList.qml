import QtQuick
import Ostrel.App.Themes

// A long list laid out in the content of the scroll area around it (a page
// section, with other content above and below), whose delegates are made
// only for the rows that scroll area shows, plus the list's cache buffer.
// Its height is the list's whole (estimated) height; the list itself covers
// only the part in view and follows the scrolling, so that each row is drawn
// where a column of all rows would put it. Outside a scroll area every row
// is made.
//     ScrolledList {
//         Layout.fillWidth: true
//         model: support.Requests
//         delegate: RequestTile { width: ListView.view.width; ... }
//     }
Item {
    id: area
    // Style classes of the list (the sheet's "ItemsControl", as ItemsList is);
    // a delegate that the sheet treats apart as the first sets Styled.firstItem.
    property var classes: []
    property alias model: list.model
    property alias delegate: list.delegate
    property alias spacing: list.spacing
    readonly property alias count: list.count
    readonly property ListView view: list
    // The scroll area's flickable, found above at completion.
    property Flickable flickable: null
    // The part of the area in view, in its own coordinates.
    property real viewTop: 0
    property real viewHeight: height

    Styled.type: "ItemsControl"
    Styled.bases: ["Control"]
    Styled.classes: area.classes

    // Follows the list's estimate once its layout is done, not from inside it.
    implicitHeight: 0
    function measure() { area.implicitHeight = list.contentHeight }
    // The list's content at the part in view.
    function place() { list.contentY = list.originY + area.viewTop }

    function findFlickable() {
        for (let item = area.parent; item; item = item.parent) {
            if (item instanceof Flickable)
                return item
        }
        return null
    }
    function follow() {
        if (!area.flickable) {
            area.viewTop = 0
            area.viewHeight = area.height
            area.place()
            return
        }
        const top = area.mapToItem(area.flickable.contentItem, 0, 0).y
        // A scroll area that is hidden before its first layout may be as tall
        // as its content; none shows more than the window.
        const shown = Math.min(area.flickable.height, area.Window.window ? area.Window.height : area.flickable.height)
        const from = Math.max(0, Math.min(area.height, area.flickable.contentY - top))
        const to = Math.max(from, Math.min(area.height, area.flickable.contentY + shown - top))
        area.viewTop = from
        area.viewHeight = to - from
        area.place()
    }

    Component.onCompleted: {
        area.flickable = area.findFlickable()
        area.follow()
    }
    onHeightChanged: {
        area.follow()
        list.forceLayout()
    }
    onYChanged: Qt.callLater(area.follow)

    Connections {
        target: area.flickable
        function onContentYChanged() { area.follow() }
        function onHeightChanged() { area.follow() }
        // content above the list grew or shrank
        function onContentHeightChanged() { Qt.callLater(area.follow) }
    }

    // Rows come and go at once, as a column's would, not at the next frame (once
    // the list has heard of the change itself).
    Connections {
        target: list.model && list.model.rowsInserted ? list.model : null
        function onRowsInserted() { Qt.callLater(list.forceLayout) }
        function onRowsRemoved() { Qt.callLater(list.forceLayout) }
        function onRowsMoved() { Qt.callLater(list.forceLayout) }
        function onModelReset() { Qt.callLater(list.forceLayout) }
    }

    ListView {
        id: list
        objectName: "ScrolledListView"
        width: area.width
        y: area.viewTop
        // a list of no height makes no delegate at all
        height: Math.max(1, area.viewHeight)
        onOriginYChanged: Qt.callLater(area.place)
        // the list moves its content itself when rows above change size
        onContentYChanged: {
            if (Math.abs(list.contentY - list.originY - area.viewTop) > 0.5)
                Qt.callLater(area.place)
        }
        onContentHeightChanged: Qt.callLater(area.measure)
        interactive: false
        // no current row: it would keep its delegate however far from view
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        // the rows just outside the part in view are made ahead; outside a scroll area, all
        cacheBuffer: area.flickable ? 320 : 100000
    }
}
