import QtQuick
import Ostrel.App.Themes

// The simple message page: the brand, a warning tile, a title and a text.
Item {
    id: view
    property QtObject page
    readonly property var palette: VariantScope.palette

    Card {
        id: card
        objectName: "MessageCard"
        classes: ["page"]
        width: Math.min(480, view.width - 48)
        anchors.centerIn: parent

        Column {
            width: parent.width
            spacing: 20

            BrandLogo { }

            // SectionHeader's prominent form, with a message that can be selected
            Row {
                width: parent.width
                spacing: 14
                Border {
                    id: tile
                    classes: ["tile"]
                    LineIcon { kind: "alerte"; anchors.centerIn: parent }
                }
                Column {
                    width: parent.width - tile.width - parent.spacing
                    spacing: 6
                    TextBlock {
                        objectName: "MessageTitle"
                        width: parent.width
                        classes: ["heading"]
                        font.pixelSize: view.palette.FontSize18
                        text: view.page ? view.page.Title : ""
                        wrapMode: Text.Wrap
                    }
                    SelectableText {
                        objectName: "MessageText"
                        width: parent.width
                        color: view.palette.Text2Brush
                        text: view.page ? view.page.Message : ""
                    }
                }
            }
        }
    }
}
