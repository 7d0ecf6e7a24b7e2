import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// An inline message: the icon beside text that wraps, with an optional
// action at the end.
//     InfoBar { severity: "error"; text: model.ErrorMessage }
// Severities: "information" and "warning"/"error" are the sheet's alerts
// (a bar on the left), "notice" its inverted banner, whose text can be
// selected and copied.
Border {
    id: bar
    property string severity: "information"
    property string text: ""
    property string icon: severity === "information" ? "info" : "alerte"
    property string actionText: ""
    // an object with Enabled and Execute(), run by the action
    property var command: null
    property bool selectable: severity === "notice"
    readonly property bool notice: severity === "notice"
    signal actionClicked()

    classes: notice ? ["notice"]
             : severity === "warning" ? ["alert", "warning"]
             : severity === "error" ? ["alert", "danger"]
             : ["alert"]
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    LineIcon {
        id: barIcon
        objectName: "InfoBarIcon"
        kind: bar.icon
        size: 18
        width: 18
        height: 18
        foreground: bar.foreground
        y: bar.notice ? Math.max(1, (bar.message.height - height) / 2 + 1) : 1
    }
    FontMetrics {
        id: firstLine
        font: bar.message.font
    }
    TextBlock {
        id: plainText
        visible: !bar.selectable
        x: barIcon.width + 10
        width: parent.width - x - (action.visible ? action.width + 12 : 0)
        height: bar.selectable ? 0 : implicitHeight
        wrapMode: Text.Wrap
        text: bar.text
    }
    SelectableText {
        id: selectableText
        visible: bar.selectable
        x: barIcon.width + 10
        width: parent.width - x - (action.visible ? action.width + 12 : 0)
        font.weight: bar.notice ? Font.Medium : (styleValues.FontWeight ?? Font.Normal)
        height: bar.selectable ? implicitHeight : 0
        color: bar.foreground
        text: bar.text
    }
    // the text item in use
    readonly property Item message: selectable ? selectableText : plainText

    T.Button {
        id: action
        objectName: "InfoBarAction"
        visible: bar.actionText !== ""
        enabled: bar.command ? bar.command.Enabled === true : true
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        padding: 0
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        anchors.right: parent.right
        y: Math.max(0, (Math.min(bar.message.height, firstLine.height) - height) / 2)
        text: bar.actionText
        font.family: bar.palette.UiFont
        font.pixelSize: bar.message.font.pixelSize
        font.weight: Font.Medium
        onClicked: {
            if (bar.command && bar.command.Enabled)
                bar.command.Execute()
            bar.actionClicked()
        }
        contentItem: Text {
            text: action.text
            textFormat: Text.PlainText
            font.family: action.font.family
            font.pixelSize: action.font.pixelSize
            font.weight: action.font.weight
            font.underline: true
            color: bar.foreground
            opacity: action.enabled ? 1 : 0.6
        }
        background: Item {
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                visible: action.visualFocus
                color: "transparent"
                radius: 3
                border.width: 2
                border.color: bar.notice ? bar.foreground : bar.palette.PrimaryBrush
            }
        }
    }
}
