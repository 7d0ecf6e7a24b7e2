import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A text box for a search: the magnifier before the text, a clear button
// after it once there is text. Enter emits accepted(); Escape clears the
// text (and emits cleared()), or passes on when there is none.
//     SearchBox { placeholderText: "Search devices"; onTextEdited: model.Filter = text }
TextBox {
    id: control
    // the clear button's name for assistive tools
    property string clearLabel: "Clear"
    signal cleared()

    function clearText() {
        if (text === "")
            return
        clear()
        textEdited()
        cleared()
    }

    Accessible.role: Accessible.EditableText
    leftPadding: 32
    rightPadding: clearButton.visible ? clearButton.width + 8 : 10
    inputMethodHints: Qt.ImhNoPredictiveText

    Keys.onEscapePressed: (event) => {
        if (text === "") {
            event.accepted = false
            return
        }
        clearText()
    }

    LineIcon {
        objectName: "SearchIcon"
        kind: "recherche"
        size: 16
        width: 16
        height: 16
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        foreground: control.placeholderTextColor
    }

    T.Button {
        id: clearButton
        objectName: "ClearButton"
        visible: control.text !== "" && !control.readOnly
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        width: 28
        height: control.height - 8
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: control.clearLabel
        onClicked: {
            control.clearText()
            control.forceActiveFocus()
        }
        background: Rectangle {
            radius: control.palette.ControlCornerRadius
            color: clearButton.down ? control.palette.Surface3Brush : clearButton.hovered ? control.palette.Surface2Brush : "transparent"
        }
        contentItem: Item {
            LineIcon {
                anchors.centerIn: parent
                kind: "fermer"
                size: 14
                width: 14
                height: 14
                foreground: control.palette.Text2Brush
            }
        }
    }
}
