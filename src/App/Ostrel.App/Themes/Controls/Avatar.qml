import QtQuick
import Ostrel.App.Themes

// A round initials badge (the style sheet's "avatar") with a presence dot:
//     Avatar { name: "Anna Lind"; presence: "online" }
// presence: "" for no dot, "offline", "online" or "session" (in a session).
// Styled as the sheet's Border of class "avatar" and its classes; the badge,
// its initials and its dot are drawn as one picture, since long lists carry
// one a row.
AvatarDisc {
    id: root
    property string name: ""
    // two letters from the name unless set
    initials: {
        const words = name.trim().split(/\s+/).filter(w => w.length > 0)
        if (words.length === 0)
            return ""
        const first = words[0].charAt(0)
        const last = words.length > 1 ? words[words.length - 1].charAt(0) : words[0].charAt(1)
        return (first + last).toUpperCase()
    }
    // its look, its size included, comes from the sheet through the disc itself
}
