import QtQuick
import Ostrel.App.Themes

// A round initials badge (the style sheet's "avatar") with a presence dot:
//     Avatar { name: "Anna Lind"; presence: "online" }
// presence: "" for no dot, "offline", "online" or "session" (in a session).
Border {
    id: root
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
    property string presence: ""

    classes: ["avatar"]

    TextBlock {
        text: root.initials
        anchors.centerIn: parent
    }
    Ellipse {
        id: dot
        visible: root.presence !== "" && (styleValues.IsVisible ?? true)
        classes: root.presence === "online" || root.presence === "session" ? ["presence", root.presence] : ["presence"]
        readonly property var margin: styleValues.Margin ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
        // at the bottom right, reaching beyond the ring by the sheet's negative margin
        x: root.width - root.padding.left - width - margin.right
        y: root.height - root.padding.top - height - margin.bottom
    }
}
