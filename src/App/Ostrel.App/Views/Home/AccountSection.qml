import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.Localization

// The Account section's content: one card with the initials, the name and
// the role, the four facts of the profile, where the account is managed,
// and the sign-out and licences buttons. The card grows up to 880 and then
// stays on the left. `home` is the home view, which opens the notices.
//     AccountSection { page: view.model; home: view; width: parent.width }
Item {
    id: section
    required property QtObject page
    required property QtObject home
    readonly property var palette: VariantScope.palette
    readonly property bool fromDirectory: page ? page.FromDirectory : false

    objectName: "AccountContent"
    implicitHeight: stack.implicitHeight

    ColumnLayout {
        id: stack
        objectName: "AccountStack"
        width: Math.min(section.width, 880)
        spacing: 18

        Border {
            objectName: "AccountCard"
            classes: ["section"]
            Layout.fillWidth: true
            contentImplicitHeight: card.implicitHeight

            ColumnLayout {
                id: card
                width: parent.width
                spacing: 0

                Border {
                    classes: ["card-header"]
                    Layout.fillWidth: true
                    contentImplicitHeight: header.implicitHeight
                    RowLayout {
                        id: header
                        width: parent.width
                        spacing: 0
                        Avatar {
                            objectName: "AccountInitials"
                            classes: ["large"]
                            Layout.alignment: Qt.AlignVCenter
                            initials: section.page ? section.page.Initials : ""
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2
                            TextBlock {
                                objectName: "AccountName"
                                Layout.fillWidth: true
                                classes: ["heading"]
                                font.pixelSize: section.palette.FontSize18
                                wrapMode: Text.Wrap
                                text: section.page ? section.page.DisplayName : ""
                            }
                            TextBlock {
                                objectName: "AccountSummary"
                                Layout.fillWidth: true
                                classes: ["secondary"]
                                wrapMode: Text.Wrap
                                text: section.page ? section.page.Summary : ""
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    Layout.bottomMargin: 20
                    spacing: 16

                    GridLayout {
                        objectName: "AccountFacts"
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 0
                        rowSpacing: 12

                        FactLabel { text: Tr.text("AccountTexts.Name") }
                        FactValue {
                            objectName: "NameValue"
                            text: section.page ? section.page.DisplayName : ""
                        }
                        FactLabel { text: Tr.text("AccountTexts.Email") }
                        FactValue {
                            objectName: "EmailValue"
                            text: section.page ? section.page.Email : ""
                        }
                        FactLabel { text: Tr.text("AccountTexts.Organization") }
                        FactValue {
                            objectName: "OrganizationValue"
                            text: section.page ? section.page.OrganizationName : ""
                        }
                        FactLabel { text: Tr.text("AccountTexts.Role") }
                        FactValue {
                            objectName: "RoleValue"
                            text: section.page ? section.page.RoleLabel : ""
                        }
                    }

                    Border {
                        objectName: "ManagementNote"
                        classes: ["alert"]
                        Layout.fillWidth: true
                        contentImplicitHeight: noteRow.implicitHeight
                        RowLayout {
                            id: noteRow
                            width: parent.width
                            spacing: 10
                            LineIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; kind: "info" }
                            // one cell, one of the two notes
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                TextBlock {
                                    objectName: "PortalNote"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    visible: !section.fromDirectory
                                    text: Tr.text("AccountTexts.ManagedOnPortal")
                                }
                                TextBlock {
                                    objectName: "DirectoryNote"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    visible: section.fromDirectory
                                    text: Tr.text("AccountTexts.ManagedByDirectory")
                                }
                            }
                        }
                    }

                    RowLayout {
                        spacing: 10
                        Button {
                            objectName: "AccountSignOut"
                            Layout.alignment: Qt.AlignLeft
                            iconKind: "deconnexion"
                            iconSize: 16
                            spacing: 8
                            text: Tr.text("ShellTexts.SignOut")
                            enabled: section.page ? section.page.SignOutCommand.Enabled : false
                            onClicked: section.page.SignOutCommand.Execute()
                        }
                        Button {
                            id: noticesButton
                            objectName: "NoticesButton"
                            text: Tr.text("AccountTexts.ThirdPartyLicenses")
                            onClicked: section.home.OpenNotices(noticesButton)
                        }
                    }
                }
            }
        }
    }
}
