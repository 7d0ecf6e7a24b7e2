import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.App.Views.Devices
import Ostrel.Localization

// The Devices section's card: the header (title, hint, the access-groups
// button for administrators, the search), the tab strip with its new-tab
// flyout, the error banner, the two empty states and one row per managed
// computer. All behaviour is the devices view model's; `home` is the home
// view, for the access window and the flyout's closing. The button and the
// strip only hide: the server refuses what a technician may not do.
//     DevicesSection { page: view.model; home: view; width: parent.width }
Border {
    id: section
    required property QtObject page
    required property QtObject home
    readonly property QtObject devices: page && page.Support ? page.Support.Devices : null

    objectName: "DevicesCard"
    classes: ["section"]
    contentImplicitHeight: card.implicitHeight

    ColumnLayout {
        id: card
        width: parent.width
        spacing: 0

        Border {
            objectName: "DevicesHeader"
            classes: ["card-header"]
            Layout.fillWidth: true
            contentImplicitHeight: headerStack.implicitHeight

            ColumnLayout {
                id: headerStack
                width: parent.width
                spacing: 14

                GridLayout {
                    id: headerGrid
                    objectName: "DevicesHeaderGrid"
                    Layout.fillWidth: true
                    columns: 3
                    columnSpacing: 16
                    rowSpacing: 0

                    ColumnLayout {
                        Layout.row: 0
                        Layout.column: 0
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2
                        TextBlock {
                            objectName: "DevicesTitle"
                            Layout.fillWidth: true
                            classes: ["heading"]
                            elide: Text.ElideRight
                            text: Tr.text("DevicesTexts.ListTitle")
                        }
                        TextBlock {
                            objectName: "DevicesHint"
                            Layout.fillWidth: true
                            classes: ["secondary", "small"]
                            wrapMode: Text.Wrap
                            text: Tr.text("DevicesTexts.ListHint")
                        }
                    }
                    Button {
                        id: accessButton
                        objectName: "AccessGroupsButton"
                        gridRow: 0
                        gridColumn: 1
                        Layout.alignment: Qt.AlignVCenter
                        visible: section.devices ? section.devices.IsAdmin : false
                        iconKind: "securite"
                        iconSize: 15
                        text: Tr.text("DeviceAccessTexts.Title")
                        toolTip: Tr.text("DevicesTexts.AccessGroupsTip")
                        onClicked: section.home.OpenDeviceAccess(accessButton)
                    }
                    SearchBox {
                        objectName: "DevicesSearch"
                        Layout.row: 0
                        Layout.column: 2
                        Layout.preferredWidth: 300
                        Layout.alignment: Qt.AlignVCenter
                        placeholderText: Tr.text("DevicesTexts.SearchPlaceholder")
                        text: section.devices ? section.devices.SearchText : ""
                        onTextEdited: if (section.devices) section.devices.SearchText = text
                    }
                }

                // The tabs wrap against the strip's full width; the new-tab
                // button follows them, beside the block while there is room.
                Flow {
                    id: strip
                    objectName: "TabStrip"
                    Layout.fillWidth: true
                    visible: section.devices ? section.devices.TabsAvailable : false

                    Item {
                        objectName: "TabList"
                        width: tabs.implicitWidth
                        height: tabs.implicitHeight
                        DeviceTabPanel {
                            id: tabs
                            width: strip.width
                            model: section.devices ? section.devices.Tabs : null
                            delegate: DeviceTab {
                                devices: section.devices
                                home: section.home
                            }
                        }
                    }
                    Item {
                        implicitWidth: newTabButton.implicitWidth + 6
                        implicitHeight: newTabButton.implicitHeight + 6
                        width: implicitWidth
                        height: implicitHeight
                        Button {
                            id: newTabButton
                            objectName: "NewTabButton"
                            classes: ["tab"]
                            iconKind: "ajouter"
                            iconSize: 14
                            toolTip: Tr.text("DevicesTexts.NewTab")
                            Accessible.name: toolTip
                            onClicked: flyout.opened ? flyout.close() : flyout.open()
                        }
                        Popup {
                            id: flyout
                            objectName: "NewTabFlyout"
                            // under the button, left edges aligned
                            x: 0
                            y: newTabButton.height

                            // 280 wide with 4 around
                            Item {
                                objectName: "NewTabForm"
                                implicitWidth: form.width + 8
                                implicitHeight: form.implicitHeight + 8

                                ColumnLayout {
                                    id: form
                                    x: 4
                                    y: 4
                                    width: 280
                                    spacing: 10
                                    TextBlock {
                                        Layout.fillWidth: true
                                        classes: ["heading"]
                                        text: Tr.text("DevicesTexts.NewTab")
                                    }
                                    TextBlock {
                                        Layout.fillWidth: true
                                        classes: ["secondary", "small"]
                                        wrapMode: Text.Wrap
                                        text: Tr.text("DevicesTexts.NewTabHint")
                                    }
                                    TextBox {
                                        id: nameBox
                                        objectName: "NewTabName"
                                        Layout.fillWidth: true
                                        maximumLength: 40
                                        placeholderText: Tr.text("DevicesTexts.NewTabPlaceholder")
                                        text: section.devices ? section.devices.NewTabName : ""
                                        onTextEdited: if (section.devices) section.devices.NewTabName = text
                                    }
                                    Button {
                                        id: createButton
                                        objectName: "CreateTab"
                                        Layout.fillWidth: true
                                        classes: ["accent"]
                                        text: Tr.text("DevicesTexts.Create")
                                        enabled: section.devices ? section.devices.CreateTabCommand.Enabled : false
                                        onClicked: {
                                            section.devices.CreateTabCommand.Execute()
                                            section.home.CloseActionsMenu(createButton, flyout)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Border {
            objectName: "DevicesErrorBanner"
            classes: ["alert", "danger"]
            Layout.fillWidth: true
            Layout.topMargin: 14
            visible: section.devices ? section.devices.HasError : false
            contentImplicitHeight: errorRow.implicitHeight
            RowLayout {
                id: errorRow
                width: parent.width
                spacing: 10
                LineIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; kind: "alerte" }
                TextBlock {
                    objectName: "DevicesErrorText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: section.devices ? section.devices.ErrorMessage : ""
                }
            }
        }

        ColumnLayout {
            objectName: "DevicesEmptyState"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 520
            Layout.leftMargin: 24
            Layout.topMargin: 36
            Layout.rightMargin: 24
            Layout.bottomMargin: 40
            visible: section.devices ? section.devices.IsEmpty : false
            spacing: 10
            Border {
                classes: ["tile", "empty"]
                Layout.alignment: Qt.AlignHCenter
                LineIcon { anchors.centerIn: parent; kind: "cle"; size: 27 }
            }
            TextBlock {
                objectName: "DevicesEmptyTitle"
                Layout.fillWidth: true
                Layout.topMargin: 4
                classes: ["heading"]
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.text("DevicesTexts.EmptyTitle")
            }
            TextBlock {
                objectName: "DevicesEmptyHint"
                Layout.fillWidth: true
                classes: ["secondary"]
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.text("DevicesTexts.EmptyHint")
            }
        }

        TextBlock {
            objectName: "DevicesTabEmpty"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 520
            Layout.leftMargin: 24
            Layout.topMargin: 28
            Layout.rightMargin: 24
            Layout.bottomMargin: 32
            visible: section.devices ? section.devices.IsTabEmpty : false
            classes: ["secondary"]
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.text("DevicesTexts.TabEmpty")
        }

        // hundreds of computers: rows only for those in view
        ScrolledList {
            id: deviceList
            objectName: "DevicesList"
            Layout.fillWidth: true
            model: section.devices ? section.devices.Devices : null
            delegate: DeviceRow {
                width: deviceList.width
                devices: section.devices
                home: section.home
            }
        }
    }
}
