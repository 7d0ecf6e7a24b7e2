import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.App.Views.Network
import Ostrel.Localization

// The Network section's content: the relays card (what the checks test, the
// status banner with its progress while a test runs, one row per relay, the
// time of the last test) and the server card (the address with its copy
// button, the live-updates line, the console's version), one under the
// other, growing up to 880 and then staying on the left. All behaviour is
// the network page's; `home` is the home view, for the address copy.
//     NetworkSection { page: view.model; home: view; width: parent.width }
Item {
    id: section
    required property QtObject page
    required property QtObject home
    readonly property QtObject network: page ? page.Network : null
    readonly property QtObject support: page ? page.Support : null
    // read once: it keeps the language the section was built in
    property string relaysDescription: ""

    objectName: "NetworkContent"
    implicitHeight: stack.implicitHeight

    function readOnce() {
        if (network && relaysDescription === "")
            relaysDescription = network.RelaysDescription
    }
    Component.onCompleted: readOnce()
    onNetworkChanged: readOnce()

    ColumnLayout {
        id: stack
        objectName: "NetworkStack"
        width: Math.min(section.width, 880)
        spacing: 18

        Border {
            objectName: "RelaysCard"
            classes: ["section"]
            Layout.fillWidth: true
            contentImplicitHeight: relays.implicitHeight

            ColumnLayout {
                id: relays
                width: parent.width
                spacing: 0

                Border {
                    classes: ["card-header"]
                    Layout.fillWidth: true
                    contentImplicitHeight: relaysHeader.implicitHeight
                    ColumnLayout {
                        id: relaysHeader
                        width: parent.width
                        spacing: 2
                        TextBlock {
                            objectName: "RelaysTitle"
                            Layout.fillWidth: true
                            classes: ["heading"]
                            elide: Text.ElideRight
                            text: Tr.text("NetworkTexts.RelaysTitle")
                        }
                        TextBlock {
                            objectName: "RelaysDescription"
                            Layout.fillWidth: true
                            classes: ["secondary", "small"]
                            wrapMode: Text.Wrap
                            text: section.relaysDescription
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    Layout.bottomMargin: 20
                    spacing: 14

                    Border {
                        objectName: "StatusBanner"
                        classes: !section.network ? ["alert"]
                               : section.network.IsOk ? ["alert", "success"]
                               : section.network.IsWarning ? ["alert", "warning"] : ["alert"]
                        Layout.fillWidth: true
                        contentImplicitHeight: banner.implicitHeight
                        ColumnLayout {
                            id: banner
                            width: parent.width
                            spacing: 8
                            TextBlock {
                                objectName: "StatusSummary"
                                Layout.fillWidth: true
                                font.weight: Font.Medium
                                wrapMode: Text.Wrap
                                text: section.network ? section.network.Summary : ""
                            }
                            ProgressBar {
                                objectName: "CheckProgress"
                                Layout.fillWidth: true
                                indeterminate: true
                                visible: section.network ? section.network.IsChecking : false
                            }
                        }
                    }

                    RelayListPanel {
                        objectName: "RelayList"
                        Layout.fillWidth: true
                        model: section.network ? section.network.Relays : null
                        delegate: RelayRow {
                            required property var model
                            width: parent ? parent.width : 0
                            relay: model.Relay
                            page: section.network
                        }
                    }

                    TextBlock {
                        objectName: "LastCheck"
                        Layout.fillWidth: true
                        classes: ["secondary", "small"]
                        wrapMode: Text.Wrap
                        text: section.network ? section.network.LastCheckLabel : ""
                    }
                }
            }
        }

        Border {
            objectName: "ServerCard"
            classes: ["section"]
            Layout.fillWidth: true
            contentImplicitHeight: server.implicitHeight

            ColumnLayout {
                id: server
                width: parent.width
                spacing: 0

                Border {
                    classes: ["card-header"]
                    Layout.fillWidth: true
                    contentImplicitHeight: serverTitle.implicitHeight
                    TextBlock {
                        id: serverTitle
                        objectName: "ServerTitle"
                        width: parent.width
                        classes: ["heading"]
                        elide: Text.ElideRight
                        text: Tr.text("NetworkTexts.ServerTitle")
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    Layout.bottomMargin: 20
                    columns: 2
                    columnSpacing: 0
                    rowSpacing: 12

                    FactLabel {
                        Layout.alignment: Qt.AlignVCenter
                        text: Tr.text("NetworkTexts.AddressLabel")
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        FactValue {
                            objectName: "ServerAddressValue"
                            Layout.fillWidth: false
                            Layout.maximumWidth: parent.width - copyButton.width - 4
                            Layout.alignment: Qt.AlignVCenter
                            text: section.network ? section.network.ServerAddress : ""
                        }
                        Button {
                            id: copyButton
                            objectName: "ServerCopyAddress"
                            Layout.alignment: Qt.AlignVCenter
                            classes: ["ghost", "small", "copy"]
                            // set once: the copy feedback swaps it and puts it back
                            toolTip: Tr.text("SessionsTexts.CopyAddressTip")
                            Accessible.name: toolTip
                            onClicked: section.home.CopyServerAddress(copyButton)
                            contentItem: LineIcon {
                                objectName: "ServerCopyIcon"
                                kind: "copier"
                                size: 16
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }

                    FactLabel { text: Tr.text("NetworkTexts.LiveLabel") }
                    FactValue {
                        objectName: "LiveValue"
                        text: section.support ? section.support.LiveLabel : ""
                    }

                    FactLabel { text: Tr.text("NetworkTexts.AppVersionLabel") }
                    FactValue {
                        objectName: "VersionValue"
                        text: section.network ? section.network.AppVersion : ""
                    }
                }
            }
        }
    }
}
