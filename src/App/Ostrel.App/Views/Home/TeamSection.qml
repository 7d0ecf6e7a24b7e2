import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.App.Views.Team
import Ostrel.Localization

// The Team section's content: one card with the title and the team's
// summary, its error line and one row per member. The card grows with the
// section up to 880 and then stays on the left. All behaviour is the team
// page's, which the home page refreshes while the section shows.
//     TeamSection { page: view.model; width: parent.width }
Item {
    id: section
    required property QtObject page
    readonly property QtObject team: page ? page.Team : null

    objectName: "TeamContent"
    implicitHeight: card.implicitHeight

    Border {
        id: card
        objectName: "TeamCard"
        classes: ["section"]
        width: Math.min(section.width, 880)
        contentImplicitHeight: stack.implicitHeight

        ColumnLayout {
            id: stack
            width: parent.width
            spacing: 0

            Border {
                objectName: "TeamHeader"
                classes: ["card-header"]
                Layout.fillWidth: true
                contentImplicitHeight: header.implicitHeight
                ColumnLayout {
                    id: header
                    width: parent.width
                    spacing: 2
                    TextBlock {
                        objectName: "TeamTitle"
                        Layout.fillWidth: true
                        classes: ["heading"]
                        elide: Text.ElideRight
                        text: Tr.text("TeamTexts.Title")
                    }
                    TextBlock {
                        objectName: "TeamSummary"
                        Layout.fillWidth: true
                        classes: ["secondary", "small"]
                        wrapMode: Text.Wrap
                        text: section.team ? section.team.Summary : ""
                    }
                }
            }

            Border {
                objectName: "TeamError"
                classes: ["alert"]
                Layout.fillWidth: true
                Layout.topMargin: 14
                visible: section.team ? section.team.HasError : false
                contentImplicitHeight: errorRow.implicitHeight
                RowLayout {
                    id: errorRow
                    width: parent.width
                    spacing: 10
                    LineIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; kind: "alerte" }
                    TextBlock {
                        objectName: "TeamErrorText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: section.team ? section.team.ErrorMessage : ""
                    }
                }
            }

            // a hundred colleagues: rows only for those in view
            ScrolledList {
                id: memberList
                objectName: "TeamMembers"
                classes: ["team-members"]
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                model: section.team ? section.team.Members : null
                // the sheet's margin takes the rows into the card's sides, as ItemsList does
                delegate: TeamMemberRow {
                    id: member
                    x: member.leftMargin
                    width: memberList.width - member.leftMargin - member.rightMargin
                    Styled.firstItem: model.index === 0
                }
            }
        }
    }
}
