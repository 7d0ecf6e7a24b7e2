import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A page's heading: the title, an optional subtitle under it, and trailing
// actions on the right.
//     PageHeader { title: "Devices"; subtitle: "3 online"; actions: [ Button { text: "Add" } ] }
// `lead` sets the subtitle a size up, as under the sign-in title.
T.Control {
    id: control
    property string title: ""
    property string subtitle: ""
    property bool lead: false
    property alias actions: trailing.data
    readonly property var palette: VariantScope.palette

    Accessible.role: Accessible.Heading
    Accessible.name: title

    padding: 0
    spacing: 6
    implicitWidth: Math.max(titleText.implicitWidth, subtitleText.implicitWidth) + (trailing.width > 0 ? trailing.width + 16 : 0)
    implicitHeight: Math.max(texts.implicitHeight, trailing.height)

    contentItem: Item {
        Column {
            id: texts
            width: parent.width - (trailing.width > 0 ? trailing.width + 16 : 0)
            spacing: control.spacing
            TextBlock {
                id: titleText
                objectName: "PageTitle"
                width: parent.width
                classes: ["title"]
                wrapMode: Text.Wrap
                text: control.title
            }
            TextBlock {
                id: subtitleText
                objectName: "PageSubtitle"
                width: parent.width
                classes: ["secondary"]
                wrapMode: Text.Wrap
                visible: control.subtitle !== ""
                font.pixelSize: control.lead ? control.palette.FontSize15 : (styleValues.FontSize ?? palette.FontSize13)
                text: control.subtitle
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            y: Math.max(0, (titleText.height - height) / 2)
            spacing: 8
        }
    }
}
