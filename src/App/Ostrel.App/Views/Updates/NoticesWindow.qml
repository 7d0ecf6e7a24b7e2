import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Views.Updates
import Ostrel.App.Themes
import Ostrel.Localization

// The licence notices: a short introduction, the IP data attribution and the
// notices text in a card, scrolling vertically; long lines wrap.
NoticesWindowBase {
    id: root
    readonly property var palette: Palettes.current

    title: Tr.text("AccountTexts.NoticesWindowTitle")
    width: 640
    height: 560
    minimumWidth: 380
    minimumHeight: 300
    color: palette.PageBrush

    Item {
        id: dock
        anchors.fill: parent
        anchors.margins: 14

        TextBlock {
            id: intro
            objectName: "Intro"
            width: parent.width
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            text: Tr.text("AccountTexts.NoticesIntro")
        }

        TextBlock {
            id: attribution
            objectName: "IpDataAttribution"
            y: intro.height + 10
            width: parent.width
            classes: ["secondary", "small"]
            wrapMode: Text.Wrap
            text: Tr.text("AccountTexts.IpDataAttribution")
        }

        Border {
            id: card
            objectName: "NoticesCard"
            classes: ["card"]
            y: attribution.y + attribution.height + 10
            width: parent.width
            height: Math.max(0, parent.height - y)
        }

        // Over the card rather than inside it: the card has no inner padding here.
        Flickable {
            id: scroller
            objectName: "NoticesScroller"
            x: card.x
            y: card.y
            width: card.width
            height: card.height
            clip: true
            contentWidth: width
            contentHeight: notices.height
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            T.ScrollBar.vertical: T.ScrollBar {
                id: scrollBar
                objectName: "NoticesScrollBar"
                policy: scroller.contentHeight > scroller.height ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
                padding: 2
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    color: root.palette.LineStrongBrush
                    opacity: scrollBar.active || scrollBar.hovered ? 1 : 0.6
                }
            }

            TextEdit {
                id: notices
                objectName: "Notices"
                // margin 12 on every side, and room for the scroll bar
                x: 12
                y: 12
                width: scroller.width - 24 - (scrollBar.visible ? scrollBar.width : 0)
                height: contentHeight + 24
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: root.palette.TextBrush
                selectionColor: root.palette.PrimaryBrush
                // the family list is set by the base class (QML takes one name)
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 12
            }
        }
    }
}
