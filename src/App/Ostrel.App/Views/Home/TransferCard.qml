import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.Localization

// A colleague's offer to pass or share a session, the delegate of the
// panel's IncomingTransfers: who offers what, on which computer, the time
// left, and the two answers, run by the panel's shared commands with the
// offer as parameter. Names and computers are the server's: plain text.
//     Repeater { model: support.IncomingTransfers; delegate: TransferCard { support: ... } }
Item {
    id: root
    required property QtObject transfer
    required property QtObject support
    readonly property QtObject dataContext: transfer
    readonly property var palette: VariantScope.palette

    objectName: "TransferCard"
    implicitHeight: card.implicitHeight + 8

    Border {
        id: card
        classes: ["alert", "success"]
        width: root.width
        contentImplicitHeight: grid.implicitHeight

        RowLayout {
            id: grid
            width: parent.width
            spacing: 12

            LineIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                kind: "utilisateurs"
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3
                TextBlock {
                    objectName: "TransferTitle"
                    Layout.fillWidth: true
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    text: root.transfer.Title
                }
                TextBlock {
                    objectName: "TransferDetail"
                    Layout.fillWidth: true
                    classes: ["mono", "small"]
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: root.transfer.Detail
                }
                TextBlock {
                    objectName: "TransferHint"
                    Layout.fillWidth: true
                    classes: ["secondary", "small"]
                    wrapMode: Text.Wrap
                    text: root.transfer.Hint
                }
                TextBlock {
                    objectName: "TransferError"
                    Layout.fillWidth: true
                    classes: ["small"]
                    wrapMode: Text.Wrap
                    color: root.palette.DangerBrush
                    visible: root.transfer.HasError
                    text: root.transfer.ErrorText
                }
            }
            // an Auto column: a layout fills by default, and would share the card's room
            ColumnLayout {
                objectName: "TransferAnswers"
                Layout.alignment: Qt.AlignVCenter
                Layout.fillWidth: false
                Layout.minimumWidth: 130
                spacing: 6
                Button {
                    objectName: "TransferAccept"
                    Layout.fillWidth: true
                    classes: ["accent", "small"]
                    text: root.transfer.AcceptLabel
                    enabled: !root.transfer.IsBusy && root.support.AcceptTransferCommand.Enabled
                    onClicked: root.support.AcceptTransferCommand.Execute(root.transfer)
                }
                Button {
                    objectName: "TransferDecline"
                    Layout.fillWidth: true
                    classes: ["small"]
                    text: Tr.text("SessionsTexts.TransferDecline")
                    enabled: !root.transfer.IsBusy && root.support.DeclineTransferCommand.Enabled
                    onClicked: root.support.DeclineTransferCommand.Execute(root.transfer)
                }
                TextBlock {
                    objectName: "TransferRemaining"
                    Layout.alignment: Qt.AlignHCenter
                    classes: ["secondary", "small"]
                    text: root.transfer.RemainingLabel
                }
            }
        }
    }
}
