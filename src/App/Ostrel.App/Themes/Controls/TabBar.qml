import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A row of TabButtons, one of them current:
//     TabBar { id: tabs; TabButton { text: "Open" } TabButton { text: "Closed" } }
//     ... tabs.currentIndex
// The arrow keys move between the tabs.
T.TabBar {
    id: control
    spacing: 6
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)

    contentItem: ListView {
        model: control.contentModel
        currentIndex: control.currentIndex
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        snapMode: ListView.SnapToItem
        implicitWidth: contentWidth
        implicitHeight: {
            let h = 0
            for (let i = 0; i < control.count; ++i) {
                const item = control.itemAt(i)
                if (item)
                    h = Math.max(h, item.implicitHeight)
            }
            return h
        }
        highlightMoveDuration: 0
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 40
        preferredHighlightEnd: width - 40
    }
    background: Item {}
}
