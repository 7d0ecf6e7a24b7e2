import QtQuick
import Ostrel.App.Views.Home
import Ostrel.App.Themes
import Ostrel.Localization

// The home page while its sections are being built: who is signed in, and
// signing out. Its windows, menus and width are HomeViewBase's.
HomeViewBase {
    id: view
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
                text: view.model ? view.model.DisplayName : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "SignOutButton"
                text: Tr.text("ShellTexts.SignOut")
                iconKind: "deconnexion"
                enabled: view.model ? view.model.SignOutCommand.Enabled : false
                onClicked: view.model.SignOutCommand.Execute()
            }
        }
    }
}
