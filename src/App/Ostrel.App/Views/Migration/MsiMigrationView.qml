import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The offer to install the console for every user of the computer.
Rectangle {
    id: root
    objectName: "MsiMigrationView"
    // an MsiMigrationViewModel
    property QtObject page
    readonly property var palette: VariantScope.palette

    color: palette.PageBrush
    implicitWidth: card.width + 48
    implicitHeight: card.height + 48

    Card {
        id: card
        objectName: "Card"
        classes: ["page"]
        width: Math.max(0, Math.min(520, root.width - 48))
        anchors.centerIn: parent

        Column {
            width: parent.width
            spacing: 20

            BrandLogo { objectName: "Logo" }

            SectionHeader {
                width: parent.width
                prominent: true
                icon: "telechargement"
                heading: Tr.text("ShellTexts.MigrationTitle")
                hint: Tr.text("ShellTexts.MigrationMessage")
                headingItem.objectName: "TitleText"
                hintItem.objectName: "MessageText"
            }

            ProgressBar {
                objectName: "Progress"
                width: parent.width
                to: 100
                value: root.page ? root.page.Progress : 0
                visible: root.page ? root.page.IsDownloading : false
            }

            TextBlock {
                objectName: "StatusText"
                width: parent.width
                wrapMode: Text.Wrap
                font.weight: Font.Medium
                text: root.page ? root.page.Status : ""
                visible: text !== ""
            }

            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "LaterButton"
                    text: Tr.text("ShellTexts.MigrationLater")
                    enabled: root.page ? root.page.LaterCommand.Enabled : false
                    onClicked: root.page.LaterCommand.Execute()
                }
                IconButton {
                    objectName: "InstallButton"
                    classes: ["accent"]
                    iconKind: "telechargement"
                    iconSpacing: 8
                    text: Tr.text("ShellTexts.MigrationInstall")
                    enabled: root.page ? root.page.InstallCommand.Enabled : false
                    onClicked: root.page.InstallCommand.Execute()
                }
            }
        }
    }
}
