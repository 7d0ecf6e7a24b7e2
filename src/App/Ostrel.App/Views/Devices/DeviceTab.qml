import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.Localization

// One tab of the device strip, the delegate of the tab panel over the
// devices' Tabs. A secondary click opens the tab's menu under it: rename,
// move and the two-click delete, for personal tabs only (the All tab's menu
// is empty). `devices` is the devices view model whose commands the tab
// runs with itself as parameter; `home` is the home view, which closes the
// menu after rename and moves and disarms the delete when it closes.
//     DeviceTabPanel { model: devices.Tabs; delegate: DeviceTab { devices: ...; home: ... } }
Item {
    id: root
    required property QtObject tab
    required property QtObject devices
    required property QtObject home
    // what the home view's handlers act on
    readonly property QtObject dataContext: tab

    implicitWidth: tabButton.implicitWidth + 6
    implicitHeight: tabButton.implicitHeight + 6

    Button {
        id: tabButton
        objectName: "DeviceTabButton"
        classes: root.tab.IsSelected ? ["tab", "selected"] : ["tab"]
        enabled: root.devices.SelectTabCommand.Enabled
        onClicked: root.devices.SelectTabCommand.Execute(root.tab)

        contentItem: Row {
            spacing: 7
            TextBlock {
                objectName: "DeviceTabName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 220)
                text: root.tab.Name
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Border {
                objectName: "DeviceTabCount"
                anchors.verticalCenter: parent.verticalCenter
                classes: ["count"]
                TextBlock {
                    text: root.tab.Count
                }
            }
        }

        // The menu's own pointer hook misses tabs added while the strip is
        // shown; this one is part of every tab.
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: menu.openAt(0, tabButton.height)
        }
        ToolTip {
            objectName: "DeviceTabTip"
            text: root.tab.Name
            visible: tabButton.hovered && text !== ""
        }

        ContextMenu {
            id: menu
            objectName: "DeviceTabMenu"
            belowTarget: true
            onClosed: root.home.DisarmConfirmations(menu)

            // 280 wide with 4 around; nothing for the All tab
            Item {
                objectName: "DeviceTabMenuContent"
                visible: root.tab.IsOwn
                implicitWidth: root.tab.IsOwn ? 288 : 0
                implicitHeight: root.tab.IsOwn ? stack.implicitHeight + 8 : 0
                width: implicitWidth
                height: implicitHeight
                Styled.sheet: "DeviceTabStyles.txt"

                ColumnLayout {
                    id: stack
                    x: 4
                    y: 4
                    width: 280
                    spacing: 10

                    TextBlock {
                        Layout.fillWidth: true
                        classes: ["heading"]
                        text: Tr.text("DevicesTexts.TabName")
                    }
                    TextBox {
                        id: nameBox
                        objectName: "DeviceTabNameBox"
                        Layout.fillWidth: true
                        maximumLength: 40
                        text: root.tab.EditName
                        onTextEdited: root.tab.EditName = text
                    }
                    Button {
                        id: renameButton
                        objectName: "DeviceTabRename"
                        Layout.fillWidth: true
                        text: Tr.text("DevicesTexts.Rename")
                        enabled: root.devices.RenameTabCommand.Enabled
                        onClicked: {
                            root.devices.RenameTabCommand.Execute(root.tab)
                            root.home.CloseActionsMenu(renameButton, menu)
                        }
                    }
                    // two equal halves, 8 apart
                    Item {
                        id: moves
                        Layout.fillWidth: true
                        implicitHeight: Math.max(leftButton.implicitHeight, rightButton.implicitHeight)
                        Button {
                            id: leftButton
                            objectName: "DeviceTabMoveLeft"
                            width: (moves.width - 8) / 2
                            text: Tr.text("DevicesTexts.MoveLeft")
                            enabled: root.tab.CanMoveLeft && root.devices.MoveTabLeftCommand.Enabled
                            onClicked: {
                                root.devices.MoveTabLeftCommand.Execute(root.tab)
                                root.home.CloseActionsMenu(leftButton, menu)
                            }
                        }
                        Button {
                            id: rightButton
                            objectName: "DeviceTabMoveRight"
                            x: moves.width - width
                            width: (moves.width - 8) / 2
                            text: Tr.text("DevicesTexts.MoveRight")
                            enabled: root.tab.CanMoveRight && root.devices.MoveTabRightCommand.Enabled
                            onClicked: {
                                root.devices.MoveTabRightCommand.Execute(root.tab)
                                root.home.CloseActionsMenu(rightButton, menu)
                            }
                        }
                    }
                    Divider {
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        Layout.fillWidth: true
                    }
                    TextBlock {
                        Layout.fillWidth: true
                        classes: ["secondary", "small"]
                        wrapMode: Text.Wrap
                        text: Tr.text("DevicesTexts.DeleteTabHint")
                    }
                    // No close here: the menu stays open for the confirming click.
                    Button {
                        objectName: "DeviceTabDelete"
                        Layout.fillWidth: true
                        classes: ["danger"]
                        text: root.tab.DeleteLabel
                        enabled: root.devices.DeleteTabCommand.Enabled
                        onClicked: root.devices.DeleteTabCommand.Execute(root.tab)
                    }
                }
            }
        }
    }
}
