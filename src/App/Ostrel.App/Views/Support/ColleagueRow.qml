import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.Localization

// One colleague of a support request's transfer menu: the name over the
// role, and the two offers, each run by the colleague's own command. Names
// and roles are the server's: plain text, cut with an ellipsis.
//     Repeater { model: tile.Colleagues; delegate: ColleagueRow { width: parent.width } }
Item {
    id: root
    required property QtObject colleague

    objectName: "ColleagueRow"
    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight + 6

    RowLayout {
        id: grid
        y: 3
        width: root.width
        spacing: 6

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0
            TextBlock {
                objectName: "ColleagueName"
                Layout.fillWidth: true
                font.weight: Font.Medium
                text: root.colleague.Name
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TextBlock {
                objectName: "ColleagueRole"
                Layout.fillWidth: true
                classes: ["secondary", "small"]
                text: root.colleague.RoleLabel
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Button {
            objectName: "ColleagueInvite"
            Layout.alignment: Qt.AlignVCenter
            classes: ["small"]
            text: Tr.text("SessionsTexts.InviteTo")
            enabled: root.colleague.InviteCommand.Enabled
            onClicked: root.colleague.InviteCommand.Execute()
        }
        Button {
            objectName: "ColleaguePass"
            Layout.alignment: Qt.AlignVCenter
            classes: ["small"]
            text: Tr.text("SessionsTexts.TransferTo")
            enabled: root.colleague.PassCommand.Enabled
            onClicked: root.colleague.PassCommand.Execute()
        }
    }
}
