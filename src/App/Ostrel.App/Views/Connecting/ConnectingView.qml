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

    // A button with a 16 px line icon before its text.
    component IconButton: Button {
        id: button
        contentItem: Item {
            implicitWidth: line.implicitWidth
            implicitHeight: line.implicitHeight
            Row {
                id: line
                spacing: 6
                anchors.centerIn: parent
                LineIcon {
                    kind: button.iconKind
                    size: 16
                    foreground: button.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: button.text
                    textFormat: Text.PlainText
                    font.family: button.font.family
                    font.pixelSize: button.font.pixelSize
                    font.weight: button.font.weight
                    color: button.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Border {
        id: card
        objectName: "Card"
        classes: ["card"]
        width: Math.max(0, Math.min(440, root.width - 48))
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

            Rectangle {
                id: progress
                objectName: "Progress"
                visible: root.page ? root.page.IsTrying : false
                width: parent.width
                height: 4
                radius: 2
                color: root.palette.Surface3Brush
                clip: true
                Rectangle {
                    id: runner
                    width: Math.round(progress.width * 0.3)
                    height: progress.height
                    radius: 2
                    color: root.palette.PrimaryBrush
                    NumberAnimation on x {
                        from: -runner.width
                        to: progress.width
                        duration: 1400
                        loops: Animation.Infinite
                        running: progress.visible
                    }
                }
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
