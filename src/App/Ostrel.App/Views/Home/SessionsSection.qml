import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.Localization

// The Sessions section's content: the three figures, the list card (header
// with the live state, the server address and the search; the panel's
// banners; the colleagues' offers; the empty state; one tile per request)
// and the footer. All behaviour is the support panel's; `home` is the home
// view, for the address copy and the tiles' windows and menus.
//     SessionsSection { page: view.model; home: view; width: parent.width }
ColumnLayout {
    id: section
    required property QtObject page
    required property QtObject home
    readonly property QtObject support: page ? page.Support : null
    readonly property QtObject network: page ? page.Network : null
    // read once: they keep the language the section was built in
    property string emptyHintValidity: ""
    property string footerExpiry: ""

    objectName: "SessionsContent"
    spacing: 18

    function readOnce() {
        if (!support || emptyHintValidity !== "")
            return
        emptyHintValidity = support.EmptyHintValidity
        footerExpiry = support.FooterExpiry
    }
    Component.onCompleted: readOnce()
    onSupportChanged: readOnce()

    component Figure: Border {
        id: figure
        property int value: 0
        property string label: ""
        classes: ["figure"]
        contentImplicitWidth: figureRow.implicitWidth
        contentImplicitHeight: figureRow.implicitHeight
        RowLayout {
            id: figureRow
            spacing: 7
            TextBlock {
                objectName: figure.objectName + "Value"
                classes: ["value"]
                text: figure.value
            }
            TextBlock {
                objectName: figure.objectName + "Label"
                classes: ["label"]
                text: figure.label
            }
        }
    }

    RowLayout {
        objectName: "Figures"
        spacing: 0
        Figure {
            objectName: "PendingFigure"
            value: section.support ? section.support.PendingCount : 0
            label: Tr.text("SessionsTexts.PendingCodes")
        }
        Figure {
            objectName: "ConnectedFigure"
            value: section.support ? section.support.ConnectedCount : 0
            label: Tr.text("SessionsTexts.ConnectedComputers")
        }
        Figure {
            objectName: "ControlFigure"
            classes: ["figure", "last"]
            value: section.support ? section.support.ControlCount : 0
            label: Tr.text("SessionsTexts.RemoteControls")
        }
    }

    Border {
        objectName: "ListCard"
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
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2
                        TextBlock {
                            objectName: "ListTitle"
                            Layout.fillWidth: true
                            classes: ["heading"]
                            elide: Text.ElideRight
                            text: Tr.text("SessionsTexts.ListTitle")
                        }
                        TextBlock {
                            objectName: "LiveLabel"
                            Layout.fillWidth: true
                            classes: ["secondary", "small"]
                            elide: Text.ElideRight
                            text: section.support ? section.support.LiveLabel : ""
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 4
                        TextBlock {
                            objectName: "ServerAddress"
                            Layout.alignment: Qt.AlignVCenter
                            classes: ["mono"]
                            font.weight: Font.Medium
                            text: section.network ? section.network.ServerAddress : ""
                        }
                        Button {
                            id: copyButton
                            objectName: "CopyAddress"
                            Layout.alignment: Qt.AlignVCenter
                            classes: ["ghost", "small", "copy"]
                            // set once: the copy feedback swaps it and puts it back
                            toolTip: Tr.text("SessionsTexts.CopyAddressTip")
                            Accessible.name: toolTip
                            onClicked: section.home.CopyServerAddress(copyButton)
                            contentItem: LineIcon {
                                objectName: "CopyIcon"
                                kind: "copier"
                                size: 16
                            }
                        }
                    }
                    SearchBox {
                        objectName: "SearchBox"
                        Layout.preferredWidth: 300
                        Layout.alignment: Qt.AlignVCenter
                        placeholderText: Tr.text("SessionsTexts.SearchPlaceholder")
                        text: section.support ? section.support.SearchText : ""
                        onTextEdited: if (section.support) section.support.SearchText = text
                    }
                }
            }

            Border {
                objectName: "ErrorBanner"
                classes: ["alert", "danger"]
                Layout.fillWidth: true
                Layout.topMargin: 14
                visible: section.support ? section.support.HasError : false
                contentImplicitHeight: errorRow.implicitHeight
                RowLayout {
                    id: errorRow
                    width: parent.width
                    spacing: 10
                    LineIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; kind: "alerte" }
                    TextBlock {
                        objectName: "ErrorText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: section.support ? section.support.ErrorMessage : ""
                    }
                }
            }

            Border {
                objectName: "NoticeBanner"
                classes: ["alert"]
                Layout.fillWidth: true
                Layout.topMargin: 14
                visible: section.support ? section.support.HasNotice : false
                contentImplicitHeight: noticeRow.implicitHeight
                RowLayout {
                    id: noticeRow
                    width: parent.width
                    spacing: 10
                    LineIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; kind: "info" }
                    TextBlock {
                        objectName: "NoticeText"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        wrapMode: Text.Wrap
                        text: section.support ? section.support.NoticeMessage : ""
                    }
                    Button {
                        objectName: "CloseNotice"
                        Layout.alignment: Qt.AlignTop
                        classes: ["small"]
                        text: Tr.text("SessionsTexts.CloseNotice")
                        onClicked: section.support.DismissNoticeCommand.Execute()
                    }
                }
            }

            Column {
                objectName: "Transfers"
                Layout.fillWidth: true
                Layout.topMargin: visible ? 14 : 0
                visible: section.support ? section.support.HasIncomingTransfers : false
                Repeater {
                    model: section.support ? section.support.IncomingTransfers : null
                    delegate: TransferCard {
                        width: parent ? parent.width : 0
                        support: section.support
                    }
                }
            }

            ColumnLayout {
                objectName: "EmptyState"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 480
                Layout.leftMargin: 24
                Layout.topMargin: 36
                Layout.rightMargin: 24
                Layout.bottomMargin: 40
                visible: section.support ? section.support.IsEmpty : false
                spacing: 10
                Border {
                    classes: ["tile", "empty"]
                    Layout.alignment: Qt.AlignHCenter
                    LineIcon { anchors.centerIn: parent; kind: "connexions"; size: 27 }
                }
                TextBlock {
                    objectName: "EmptyTitle"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    classes: ["heading"]
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Tr.text("SessionsTexts.EmptyTitle")
                }
                Paragraph {
                    objectName: "EmptyHint"
                    Layout.fillWidth: true
                    classes: ["secondary"]
                    horizontalAlignment: Text.AlignHCenter
                    runs: [Tr.text("SessionsTexts.EmptyHintStart") + " ",
                           { text: section.support ? section.support.SupportPageAddress : "", weight: Font.DemiBold },
                           " " + section.emptyHintValidity]
                }
                Button {
                    objectName: "EmptyNewCode"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    classes: ["accent"]
                    iconKind: "ajouter"
                    iconSize: 16
                    spacing: 8
                    text: Tr.text("ShellTexts.NewCode")
                    enabled: section.support ? section.support.CreateCodeCommand.Enabled : false
                    onClicked: section.support.CreateCodeCommand.Execute()
                }
            }

            // hundreds of requests: tiles only for those in view
            ScrolledList {
                id: requestList
                objectName: "Requests"
                Layout.fillWidth: true
                model: section.support ? section.support.Requests : null
                delegate: RequestTile {
                    width: requestList.width
                    support: section.support
                    home: section.home
                }
            }
        }
    }

    Paragraph {
        objectName: "Footer"
        Layout.fillWidth: true
        classes: ["secondary", "small"]
        visible: section.support ? !section.support.IsEmpty : true
        runs: [Tr.text("SessionsTexts.FooterStart") + " ",
               { text: section.support ? section.support.SupportPageAddress : "", weight: Font.DemiBold },
               section.footerExpiry]
    }
}
