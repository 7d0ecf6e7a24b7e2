import QtQuick
import Ostrel.App.Themes

// A button with a line icon before its text, both centred; without text it
// is an icon-only button (give it the "icon" class for its square padding).
//     IconButton { iconKind: "actualiser"; text: "Retry now"; classes: ["accent"] }
Button {
    id: button
    iconSize: 16
    property real iconSpacing: 6

    Accessible.name: text !== "" ? text : iconKind

    // placed by hand, as the button's own line is
    contentItem: Item {
        id: line
        readonly property bool hasIcon: button.iconKind !== ""
        readonly property bool hasText: button.text !== ""
        readonly property real gap: hasIcon && hasText ? button.iconSpacing : 0
        readonly property real lineWidth: (hasIcon ? icon.width : 0) + gap + (hasText ? label.width : 0)
        readonly property real lineHeight: Math.max(hasIcon ? icon.height : 0, hasText ? label.height : 0)
        readonly property real lineLeft: half(width) - half(lineWidth)
        readonly property real lineTop: half(height) - half(lineHeight)
        // where centring anchors put a centre: on a whole pixel
        function half(size) { return Math.round(size) % 2 ? (size + 1) / 2 : size / 2 }
        implicitWidth: lineWidth
        implicitHeight: lineHeight
        LineIcon {
            id: icon
            objectName: "IconButtonIcon"
            kind: button.iconKind
            visible: line.hasIcon
            size: button.iconSize
            foreground: button.foreground
            x: line.lineLeft
            y: line.lineTop + line.half(line.lineHeight) - line.half(height)
        }
        Text {
            id: label
            visible: line.hasText
            x: line.lineLeft + (line.hasIcon ? icon.width : 0) + line.gap
            y: line.lineTop + line.half(line.lineHeight) - line.half(height)
            text: button.text
            textFormat: Text.PlainText
            font.family: button.font.family
            font.pixelSize: button.font.pixelSize
            font.weight: button.font.weight
            color: button.foreground
        }
    }
}
