import QtQuick
import Ostrel.App.Themes

// One technician of the team list, the delegate of a list over the team
// page's Members: the initials with the presence dot (its tooltip says
// online or offline), the name with the session badge, the role and e-mail
// address, and the status. Everything here comes from the server: plain
// text on one line, cut with an ellipsis.
//     ScrolledList { model: team.Members; delegate: TeamMemberRow { width: ListView.view.width } }
// The row shows the pointer over it by itself, as a row box does.
RowBox {
    id: row
    required property var model
    objectName: "TeamMemberRow"
    classes: "row"

    // Line breaks would make a second line.
    function oneLine(text) {
        return (text || "").replace(/[\r\n\v\f\u0085\u2028\u2029]+/g, " ")
    }

    // The layout's own height, known as the row is made (its box comes a
    // frame later): a list makes rows only until the view is full.
    contentImplicitHeight: content.implicitHeight

    // Placed by hand: a hundred rows of layouts cost more than the rows.
    Item {
        id: content
        x: row.leftPadding
        y: row.topPadding
        width: row.availableWidth
        implicitHeight: Math.max(avatar.height, texts.implicitHeight, status.implicitHeight)

        // The texts take the sheet's text look inside the row: plain texts,
        // since a styled element for each costs more than its text.
        TextLook { id: nameLook; weight: Font.DemiBold }
        TextLook { id: smallLook; classes: "secondary small" }

        Avatar {
            id: avatar
            objectName: "PresencePanel"
            y: (content.height - height) / 2
            initials: row.model.Initials
            // "session" is drawn over "online", as the sheet orders them
            presence: row.model.HasAssistances ? "session" : row.model.IsOnline ? "online" : "offline"

            // made at the first hover: a hundred rows need no hundred popups
            Loader {
                anchors.fill: parent
                active: avatar.hovered
                sourceComponent: Item {
                    ToolTip {
                        objectName: "PresenceTip"
                        text: row.model.StatusLabel
                        visible: true
                    }
                }
            }
        }

        // the headline over the detail, 2 apart
        Item {
            id: texts
            x: avatar.width + 14
            y: (content.height - height) / 2
            width: Math.max(0, status.x - 14 - x)
            implicitHeight: headline.height + 2 + detail.height
            height: implicitHeight

            // The name and the badge side by side, the badge on a line of
            // its own when both do not fit.
            Item {
                id: headline
                width: parent.width
                readonly property bool wraps: badge.visible && name.implicitWidth + 8 + badge.implicitWidth > width
                implicitHeight: wraps ? name.height + 4 + badge.height
                                      : Math.max(name.height, badge.visible ? badge.height : 0)
                height: implicitHeight

                Text {
                    id: name
                    objectName: "MemberName"
                    width: headline.width
                    y: headline.wraps ? 0 : (headline.height - height) / 2
                    textFormat: Text.PlainText
                    color: nameLook.color
                    font: nameLook.font
                    lineHeightMode: Text.FixedHeight
                    lineHeight: nameLook.lineHeight
                    text: row.oneLine(row.model.Name)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                // made only for a member in sessions: most rows show none
                Loader {
                    id: badge
                    objectName: "SessionBadge"
                    active: row.model.HasAssistances
                    visible: active
                    x: headline.wraps ? 0 : Math.min(name.implicitWidth, headline.width) + 8
                    y: headline.wraps ? name.height + 4 : (headline.height - height) / 2
                    // the sheet's badge, drawn without a styled element of its own
                    sourceComponent: Rectangle {
                        BoxLook { id: badgeLook; classes: "badge info" }
                        visible: badgeLook.shown
                        color: badgeLook.background
                        radius: Math.min(badgeLook.radius, height / 2)
                        border.color: badgeLook.borderColor
                        border.width: badgeLook.borderWidth
                        // the label's laid-out width: cut to the headline only where it must be
                        implicitWidth: Math.max(badgeLook.minWidth, label.contentWidth + badgeLook.leftPadding + badgeLook.rightPadding)
                        implicitHeight: Math.max(badgeLook.minHeight, label.height + badgeLook.topPadding + badgeLook.bottomPadding)

                        Text {
                            id: label
                            objectName: "SessionLabel"
                            x: badgeLook.leftPadding
                            y: badgeLook.topPadding
                            // its natural width read first would lay it out twice
                            width: headline.width
                            textFormat: Text.PlainText
                            color: badgeLook.textColor
                            font: badgeLook.textFont
                            lineHeightMode: Text.FixedHeight
                            lineHeight: badgeLook.textLineHeight
                            text: row.oneLine(row.model.AssistancesLabel)
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
            Text {
                id: detail
                objectName: "MemberDetail"
                y: headline.height + 2
                width: parent.width
                textFormat: Text.PlainText
                color: smallLook.color
                font: smallLook.font
                lineHeightMode: Text.FixedHeight
                lineHeight: smallLook.lineHeight
                text: row.oneLine(row.model.RoleLabel) + " · " + row.oneLine(row.model.Email)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Text {
            id: status
            objectName: "MemberStatus"
            x: content.width - width
            y: (content.height - height) / 2
            textFormat: Text.PlainText
            color: smallLook.color
            font: smallLook.font
            lineHeightMode: Text.FixedHeight
            lineHeight: smallLook.lineHeight
            text: row.model.StatusLabel
        }
    }
}
