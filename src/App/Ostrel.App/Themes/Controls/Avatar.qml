import QtQuick
import Ostrel.App.Themes

// A round initials badge (the style sheet's "avatar") with a presence dot:
//     Avatar { name: "Anna Lind"; presence: "online" }
// presence: "" for no dot, "offline", "online" or "session" (in a session).
// Styled as the sheet's Border; the badge and its dot are drawn from shared
// pictures, since long lists carry one a row.
AvatarDisc {
    id: root
    property var classes: []
    property string name: ""
    // two letters from the name unless set
    property string initials: {
        const words = name.trim().split(/\s+/).filter(w => w.length > 0)
        if (words.length === 0)
            return ""
        const first = words[0].charAt(0)
        const last = words.length > 1 ? words[words.length - 1].charAt(0) : words[0].charAt(1)
        return (first + last).toUpperCase()
    }
    readonly property var styleValues: Styled.values
    readonly property var ring: styleValues.BorderThickness ?? ({ left: 0, top: 0, right: 0, bottom: 0 })

    Styled.type: "Border"
    Styled.classes: ["avatar"].concat(classes)

    visible: styleValues.IsVisible ?? true
    implicitWidth: styleValues.Width ?? 30
    implicitHeight: styleValues.Height ?? 30
    width: implicitWidth
    height: implicitHeight
    radius: Math.min(styleValues.CornerRadius ?? 0, Math.min(width, height) / 2)
    color: styleValues.Background ?? "transparent"
    borderColor: styleValues.BorderBrush ?? "transparent"
    borderWidth: ring.left

    PlacedTextBlock {
        text: root.initials
        anchors.centerIn: parent
    }
}
