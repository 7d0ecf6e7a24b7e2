import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The sign-in page while its form is being built: the brand and the
// information line.
Item {
    id: view
    property QtObject page
    readonly property var palette: VariantScope.palette

    Border {
        id: card
        classes: ["card"]
        width: Math.min(480, view.width - 48)
        anchors.centerIn: parent
        Column {
            width: parent.width
            spacing: 20
            ArtImage { art: "TnLogoImage"; height: 34; width: implicitHeight > 0 ? implicitWidth * 34 / implicitHeight : 0 }
            TextBlock {
                width: parent.width
                classes: ["heading"]
                font.pixelSize: view.palette.FontSize18
                text: Tr.text("LoginTexts.Title")
                wrapMode: Text.Wrap
            }
            TextBlock {
                width: parent.width
                visible: view.page ? view.page.Email !== "" : false
                classes: ["secondary"]
                text: view.page ? view.page.Email : ""
            }
            TextBlock {
                objectName: "InformationText"
                width: parent.width
                visible: view.page ? view.page.HasInformation : false
                text: view.page ? view.page.InformationMessage : ""
                wrapMode: Text.Wrap
            }
        }
    }
}
