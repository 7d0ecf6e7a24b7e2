import QtQuick
import Ostrel.App.Themes

// The simple message page: the brand, a warning tile, a title and a text.
Item {
    id: view
    property QtObject page
    readonly property var palette: VariantScope.palette

    Border {
        id: card
        objectName: "MessageCard"
        classes: ["card"]
        width: Math.min(480, view.width - 48)
        height: implicitHeight + 2 * (28 - padding.top)
        anchors.centerIn: parent

        Column {
            x: 32 - card.padding.left
            y: 28 - card.padding.top
            width: parent.width - 2 * x
            spacing: 20

            ArtImage { art: "TnLogoImage"; height: 34; width: implicitHeight > 0 ? implicitWidth * 34 / implicitHeight : 0 }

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
                    TextEdit {
                        objectName: "MessageText"
                        width: parent.width
                        text: view.page ? view.page.Message : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: view.palette.Text2Brush
                        selectionColor: view.palette.PrimaryBrush
                        font.family: view.palette.UiFont
                        font.pixelSize: view.palette.FontSize13
                    }
                }
            }
        }
    }
}
