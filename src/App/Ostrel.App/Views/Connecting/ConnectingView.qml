import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The page shown while the remembered session reaches the server.
Rectangle {
    id: root
    objectName: "ConnectingView"
    // a ConnectingViewModel
    property QtObject page
    readonly property var palette: VariantScope.palette

    color: palette.PageBrush
    implicitWidth: card.width + 48
    implicitHeight: card.height + 48

    Card {
        id: card
        objectName: "Card"
        classes: ["page"]
        width: Math.max(0, Math.min(440, root.width - 48))
        anchors.centerIn: parent

        Column {
            width: parent.width
            spacing: 20

            BrandLogo { objectName: "Logo" }

            Column {
                width: parent.width
                spacing: 6
                TextBlock {
                    objectName: "TitleText"
                    width: parent.width
                    classes: ["heading"]
                    font.pixelSize: root.palette.FontSize18
                    wrapMode: Text.Wrap
                    text: root.page ? root.page.Title : ""
                }
                TextBlock {
                    objectName: "DetailText"
                    width: parent.width
                    classes: ["secondary"]
                    wrapMode: Text.Wrap
                    text: root.page ? root.page.Detail : ""
                    visible: text !== ""
                }
            }

            ProgressBar {
                objectName: "Progress"
                width: parent.width
                indeterminate: true
                visible: root.page ? root.page.IsTrying : false
            }

            Row {
                anchors.right: parent.right
                spacing: 8
                IconButton {
                    objectName: "SignOutButton"
                    iconKind: "deconnexion"
                    text: Tr.text("ConnectingTexts.SignOut")
                    enabled: root.page ? root.page.SignOutCommand.Enabled : false
                    onClicked: root.page.SignOutCommand.Execute()
                }
                IconButton {
                    objectName: "RetryNowButton"
                    classes: ["accent"]
                    iconKind: "actualiser"
                    text: Tr.text("ConnectingTexts.RetryNow")
                    visible: root.page ? root.page.IsWaiting : false
                    enabled: root.page ? root.page.RetryNowCommand.Enabled : false
                    onClicked: root.page.RetryNowCommand.Execute()
                }
            }
        }
    }
}
