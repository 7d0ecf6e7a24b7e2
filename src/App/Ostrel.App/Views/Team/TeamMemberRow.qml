import QtQuick
import Ostrel.App.Themes

// One technician of the team list, the delegate of a list over the team
// page's Members: the initials with the presence dot (its tooltip says
// online or offline), the name with the session badge, the role and e-mail
// address, and the status. Everything here comes from the server: plain
// text on one line (the page gives the lines with their breaks made
// spaces), cut with an ellipsis.
//     ScrolledList { model: team.Members; delegate: TeamMemberRow { width: ListView.view.width } }
// The row shows the pointer over it by itself, as a row box does.
RowBox {
    id: row
    required property var model
    objectName: "TeamMemberRow"
    classes: "row"

    // Placed by hand, each part straight in the row inside its padding: a
    // hundred rows of layouts, or of items that only hold others, cost more
    // than the rows. The avatar, the texts and the status share the row's
    // middle; the texts are the name (with the badge) over the detail, 2 apart.
    readonly property real textsX: row.leftPadding + avatar.width + 14
    readonly property real textsWidth: Math.max(0, status.x - 14 - textsX)
    readonly property real textsHeight: headlineHeight + 2 + detail.height
    readonly property real textsY: row.topPadding + (row.contentImplicitHeight - textsHeight) / 2
    // The name and the badge side by side, the badge on a line of its own
    // when both do not fit. By what the badge shows by, not its `visible`,
    // which also turns false with a hidden section: every row would be
    // placed again at each switch.
    readonly property bool badged: row.model.HasAssistances && badgeLook.shown
    readonly property bool wraps: badged && name.implicitWidth + 8 + badge.implicitWidth > textsWidth
    readonly property real headlineHeight: wraps ? name.height + 4 + badge.height
                                                 : Math.max(name.height, badged ? badge.height : 0)
    // The row's own height, known as the row is made (its box comes a frame
    // later): a list makes rows only until the view is full.
    contentImplicitHeight: Math.max(avatar.height, textsHeight, status.implicitHeight)

    // The texts take the sheet's text look inside the row: plain texts,
    // since a styled element for each costs more than its text.
    TextLook { weight: Font.DemiBold; texts: [name] }
    TextLook { classes: "secondary small"; texts: [detail, status] }

    Avatar {
        id: avatar
        objectName: "PresencePanel"
        x: row.leftPadding
        y: row.topPadding + (row.contentImplicitHeight - height) / 2
        initials: row.model.Initials
        // "session" is drawn over "online", as the sheet orders them
        presence: row.model.HasAssistances ? "session" : row.model.IsOnline ? "online" : "offline"

        // made at the first hover: a hundred rows need no hundred popups
        property QtObject tip: null
        onHoveredChanged: {
            if (hovered && !tip)
                tip = Qt.createComponent("PresenceTip.qml").createObject(avatar, { text: Qt.binding(() => row.model.StatusLabel) })
        }
    }

    Text {
        id: name
        objectName: "MemberName"
        x: row.textsX
        y: row.textsY + (row.wraps ? 0 : (row.headlineHeight - height) / 2)
        width: row.textsWidth
        textFormat: Text.PlainText
        text: row.model.NameLine
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    // The sheet's badge, drawn without a styled element of its own, shown
    // for a member in sessions. Made in every row: a loader a row costs more
    // than the badges that most rows hide.
    Rectangle {
        id: badge
        objectName: "SessionBadge"
        BoxLook { id: badgeLook; classes: "badge info"; texts: [label] }
        visible: row.badged
        x: row.textsX + (row.wraps ? 0 : Math.min(name.implicitWidth, row.textsWidth) + 8)
        y: row.textsY + (row.wraps ? name.height + 4 : (row.headlineHeight - height) / 2)
        color: badgeLook.background
        radius: Math.min(badgeLook.radius, height / 2)
        border.color: badgeLook.borderColor
        border.width: badgeLook.borderWidth
        // the label's laid-out width: cut to the texts only where it must be
        implicitWidth: Math.max(badgeLook.minWidth, label.contentWidth + badgeLook.leftPadding + badgeLook.rightPadding)
        implicitHeight: Math.max(badgeLook.minHeight, label.height + badgeLook.topPadding + badgeLook.bottomPadding)

        Text {
            id: label
            objectName: "SessionLabel"
            x: badgeLook.leftPadding
            y: badgeLook.topPadding
            // its natural width read first would lay it out twice
            width: row.textsWidth
            textFormat: Text.PlainText
            text: row.model.AssistancesLine
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Text {
        id: detail
        objectName: "MemberDetail"
        x: row.textsX
        y: row.textsY + row.headlineHeight + 2
        width: row.textsWidth
        textFormat: Text.PlainText
        text: row.model.DetailLine
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Text {
        id: status
        objectName: "MemberStatus"
        x: row.leftPadding + row.availableWidth - width
        y: row.topPadding + (row.contentImplicitHeight - height) / 2
        textFormat: Text.PlainText
        text: row.model.StatusLabel
    }
}
