import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The home page while its sections are being built: who is signed in, and
// signing out.
Item {
    id: view
    property QtObject page
    readonly property var palette: VariantScope.palette

    Styled.sheet: "HomeStyles.txt"

    Card {
        classes: ["page"]
        width: Math.min(480, view.width - 48)
        anchors.centerIn: parent
        Column {
            width: parent.width
            spacing: 20
            BrandLogo { }
            TextBlock {
                objectName: "DisplayName"
                width: parent.width
                classes: ["heading"]
                font.pixelSize: view.palette.FontSize18
                text: view.page ? view.page.DisplayName : ""
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "SignOutButton"
                text: Tr.text("ShellTexts.SignOut")
                iconKind: "deconnexion"
                enabled: view.page ? view.page.SignOutCommand.Enabled : false
                onClicked: view.page.SignOutCommand.Execute()
            }
        }
    }
}
