import QtQuick
import Ostrel.App.Themes

// A step's or section's header: the icon tile, then the heading over its
// hint. `prominent` is the message-card form: heading a size up, the hint
// in the body colour, both at the top beside the tile.
//     SectionHeader { icon: "securite"; heading: "Two-step sign-in"; hint: "Enter the code" }
Item {
    id: header
    property string icon: ""
    property string heading: ""
    property string hint: ""
    property bool prominent: false
    readonly property var palette: VariantScope.palette
    // the two texts, for the object names a page's tests look for
    readonly property alias headingItem: headingText
    readonly property alias hintItem: hintText

    Accessible.role: Accessible.Heading
    Accessible.name: heading

    implicitWidth: tile.width + 12 + Math.max(headingText.implicitWidth, hintText.implicitWidth)
    implicitHeight: Math.max(tile.height, texts.height)

    Border {
        id: tile
        classes: ["tile"]
        width: implicitWidth
        height: implicitHeight
        y: header.prominent ? 0 : (header.height - height) / 2
        LineIcon { kind: header.icon; anchors.centerIn: parent }
    }
    Column {
        id: texts
        x: tile.width + (header.prominent ? 14 : 12)
        width: header.width - x
        y: header.prominent ? 0 : (header.height - height) / 2
        spacing: header.prominent ? 6 : 2
        TextBlock {
            id: headingText
            objectName: "SectionHeading"
            width: parent.width
            classes: ["heading"]
            font.pixelSize: header.prominent ? header.palette.FontSize18 : (styleValues.FontSize ?? palette.FontSize16)
            wrapMode: Text.Wrap
            text: header.heading
        }
        TextBlock {
            id: hintText
            objectName: "SectionHint"
            width: parent.width
            classes: header.prominent ? [] : ["secondary", "small"]
            color: header.prominent ? header.palette.Text2Brush : (styleValues.Foreground ?? palette.TextBrush)
            wrapMode: Text.Wrap
            text: header.hint
            visible: text !== ""
        }
    }
}
