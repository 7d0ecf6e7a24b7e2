import QtQuick
import Ostrel.App.Themes

// A hyperlink-style button whose text wraps within its parent's width, bound
// to a command object (Enabled, Execute()):
//     Link { text: "Use a recovery code"; command: model.UseRecoveryCodeCommand }
// Without a command it is enabled and only emits clicked().
HyperlinkButton {
    id: link
    property var command: null

    Accessible.role: Accessible.Link
    Accessible.name: text

    width: Math.min(implicitWidth, parent ? parent.width : implicitWidth)
    enabled: command ? command.Enabled === true : true
    onClicked: if (command && command.Enabled) command.Execute()
    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: link.font.family
        font.pixelSize: link.font.pixelSize
        font.weight: link.font.weight
        font.underline: link.hovered
        color: link.foreground
    }
}
