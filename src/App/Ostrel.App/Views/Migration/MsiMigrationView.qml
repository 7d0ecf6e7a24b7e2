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

    Border {
        id: card
        objectName: "Card"
        classes: ["card"]
        width: Math.max(0, Math.min(520, root.width - 48))
        height: stack.height + 56
        anchors.centerIn: parent

        Column {
            id: stack
            // 32 by 28 inside the card, whatever the sheet pads
            x: 32 - card.padding.left
            y: 28 - card.padding.top
            width: card.width - 64
            spacing: 20

            ArtImage {
                objectName: "Logo"
                art: "TnLogoImage"
                fillMode: ArtImage.Uniform
                height: 34
                width: implicitHeight > 0 ? Math.round(implicitWidth * 34 / implicitHeight) : 0
            }

            Row {
                width: parent.width
                spacing: 14
                Border {
                    id: tile
                    classes: ["tile"]
                    LineIcon { kind: "telechargement"; anchors.centerIn: parent }
                }
                Column {
                    width: parent.width - tile.width - parent.spacing
                    spacing: 6
                    TextBlock {
                        objectName: "TitleText"
                        width: parent.width
                        classes: ["heading"]
                        font.pixelSize: root.palette.FontSize18
                        wrapMode: Text.Wrap
                        text: Tr.text("ShellTexts.MigrationTitle")
                    }
                    TextBlock {
                        objectName: "MessageText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        color: root.palette.Text2Brush
                        text: Tr.text("ShellTexts.MigrationMessage")
                    }
                }
            }

            Rectangle {
                id: progress
                objectName: "Progress"
                visible: root.page ? root.page.IsDownloading : false
                width: parent.width
                height: 4
                radius: 2
                color: root.palette.Surface3Brush
                clip: true
                Rectangle {
                    objectName: "ProgressValue"
                    width: Math.round(progress.width * Math.max(0, Math.min(100, root.page ? root.page.Progress : 0)) / 100)
                    height: progress.height
                    radius: 2
                    color: root.palette.PrimaryBrush
                }
            }

            TextBlock {
                objectName: "StatusText"
                width: parent.width
                wrapMode: Text.Wrap
                font.weight: 500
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
                Button {
                    id: install
                    objectName: "InstallButton"
                    classes: ["accent"]
                    text: Tr.text("ShellTexts.MigrationInstall")
                    enabled: root.page ? root.page.InstallCommand.Enabled : false
                    onClicked: root.page.InstallCommand.Execute()
                    contentItem: Item {
                        implicitWidth: line.implicitWidth
                        implicitHeight: line.implicitHeight
                        Row {
                            id: line
                            spacing: 8
                            anchors.centerIn: parent
                            LineIcon {
                                kind: "telechargement"
                                size: 16
                                foreground: install.foreground
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: install.text
                                textFormat: Text.PlainText
                                font.family: install.font.family
                                font.pixelSize: install.font.pixelSize
                                font.weight: install.font.weight
                                color: install.foreground
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }
        }
    }
}
