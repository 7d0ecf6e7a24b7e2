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

        Card {
            id: card
            objectName: "NoticesCard"
            classes: ["flush"]
            y: attribution.y + attribution.height + 10
            width: parent.width
            height: Math.max(0, parent.height - y)

            Flickable {
                id: scroller
                objectName: "NoticesScroller"
                width: parent.width
                height: parent.height
                clip: true
                contentWidth: width
                contentHeight: notices.height
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height

                // along the text's margins, clear of the card's rounded corners
                T.ScrollBar.vertical: ScrollBar {
                    id: scrollBar
                    objectName: "NoticesScrollBar"
                    y: 12
                    height: scroller.height - 24
                }

                SelectableText {
                    id: notices
                    objectName: "Notices"
                    // margin 12 on every side; the scroll bar runs in the right one
                    x: 12
                    y: 12
                    width: scroller.width - 24
                    height: contentHeight + 24
                    // the families are the window's own (NoticesWindow.cpp)
                    classes: ["mono"]
                    font.pixelSize: root.palette.MonoFontSize12
                }
            }
        }
    }
}
