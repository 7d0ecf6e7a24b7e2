import QtQuick
import QtQuick.Layouts
import Ostrel.App.Views.Support
import Ostrel.App.Themes
import Ostrel.Localization

// The administrator credentials of the customer's computer: header, warning,
// the target card with its check, the three fields, the status and the
// buttons, top to bottom. AdminCredentialsWindow.cpp wires the named controls
// and sets Target and TargetWarning.
AdminCredentialsWindowBase {
    id: root
    readonly property var palette: Palettes.current

    title: Tr.text("ElevationTexts.Title")
    // sized to its content, not resizable; the status line grows it
    readonly property int fittedHeight: Math.ceil(stack.implicitHeight) + 2 * 24

    width: 460
    minimumWidth: 460
    maximumWidth: 460
    color: palette.PageBrush

    // the bound that moves away from the new height first, so that neither clamps it
    function fit() {
        if (fittedHeight > maximumHeight) {
            maximumHeight = fittedHeight
            minimumHeight = fittedHeight
        } else {
            minimumHeight = fittedHeight
            maximumHeight = fittedHeight
        }
        height = fittedHeight
    }
    onFittedHeightChanged: fit()
    Component.onCompleted: fit()

    ColumnLayout {
        id: stack
        x: 24
        y: 24
        width: root.width - 2 * 24
        spacing: 16
        Styled.sheet: "SupportStyles.txt"

        // header
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(tile.height, headerText.implicitHeight)
            Border {
                id: tile
                classes: ["tile"]
                width: implicitWidth
                height: implicitHeight
                LineIcon {
                    kind: "securite"
                    width: size
                    height: size
                    x: (tile.contentItem.width - width) / 2
                    y: (tile.contentItem.height - height) / 2
                }
            }
            Column {
                id: headerText
                x: tile.width + 14
                width: parent.width - x
                spacing: 4
                TextBlock {
                    width: parent.width
                    classes: ["heading"]
                    font.pixelSize: root.palette.FontSize17
                    wrapMode: Text.Wrap
                    text: Tr.text("ElevationTexts.Heading")
                }
                TextBlock {
                    width: parent.width
                    classes: ["secondary", "small"]
                    wrapMode: Text.Wrap
                    text: Tr.text("ElevationTexts.Intro")
                }
            }
        }

        // warning
        Border {
            Layout.fillWidth: true
            classes: ["alert", "warning"]
            TextBlock {
                width: parent.width
                classes: ["small"]
                wrapMode: Text.Wrap
                text: Tr.text("ElevationTexts.Warning")
            }
        }

        // target card
        Border {
            Layout.fillWidth: true
            classes: ["card", "target"]
            Column {
                width: parent.width
                spacing: 8
                TextBlock {
                    width: parent.width
                    classes: ["label"]
                    wrapMode: Text.Wrap
                    text: Tr.text("ElevationTexts.TargetLabel")
                }
                TextBlock {
                    objectName: "Target"
                    width: parent.width
                    wrapMode: Text.Wrap
                }
                TextBlock {
                    objectName: "TargetWarning"
                    width: parent.width
                    classes: ["error"]
                    wrapMode: Text.Wrap
                    visible: false
                }
                CheckBox {
                    objectName: "Verified"
                    width: parent.width
                    text: Tr.text("ElevationTexts.Verified")
                }
            }
        }

        // domain
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            TextBlock {
                Layout.fillWidth: true
                classes: ["label"]
                text: Tr.text("ElevationTexts.DomainLabel")
            }
            TextBox {
                objectName: "Domain"
                Layout.fillWidth: true
                placeholderText: Tr.text("ElevationTexts.DomainPlaceholder")
            }
        }

        // user
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            TextBlock {
                Layout.fillWidth: true
                classes: ["label"]
                text: Tr.text("ElevationTexts.UserLabel")
            }
            TextBox {
                objectName: "User"
                Layout.fillWidth: true
            }
        }

        // password
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            TextBlock {
                Layout.fillWidth: true
                classes: ["label"]
                text: Tr.text("ElevationTexts.PasswordLabel")
            }
            TextBox {
                objectName: "Password"
                Layout.fillWidth: true
                masked: true
                maskCharacter: "\u2022"
            }
        }

        TextBlock {
            objectName: "Status"
            Layout.fillWidth: true
            classes: ["small"]
            wrapMode: Text.Wrap
            visible: false
        }

        // buttons
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            Button {
                objectName: "Cancel"
                text: Tr.text("ElevationTexts.Cancel")
            }
            Button {
                objectName: "Submit"
                classes: ["accent"]
                text: Tr.text("ElevationTexts.Send")
                enabled: false
            }
        }
    }
}
