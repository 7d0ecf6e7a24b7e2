import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A question with a confirm and a cancel button:
//     ConfirmationDialog {
//         title: "Remove device"; message: "PC-RECEPTION will be removed."
//         confirmText: "Remove"; cancelText: "Cancel"; classes: ["danger"]
//         onConfirmed: ...
//     }
// Enter confirms and Escape cancels; "danger" draws the confirm button in
// the danger colour for a destructive action.
Dialog {
    id: control
    property var classes: []
    property string message: ""
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    readonly property bool danger: classes.indexOf("danger") >= 0
    signal confirmed()
    signal canceled()

    onAccepted: confirmed()
    onRejected: canceled()

    contentItem: TextBlock {
        text: control.message
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, 440)
    }

    buttons: [
        Button {
            id: cancelButton
            objectName: "CancelButton"
            text: control.cancelText
            onClicked: control.reject()
        },
        Button {
            id: confirmButton
            objectName: "ConfirmButton"
            text: control.confirmText
            classes: control.danger ? [] : ["accent"]
            // a destructive action: the danger colour in place of the accent
            Styled.local: control.danger
                          ? ({ Background: down ? control.palette.DangerLineBrush : control.palette.DangerBrush,
                               BorderBrush: control.palette.DangerBrush, Foreground: control.palette.PageBrush })
                          : ({})
            onClicked: control.accept()
        }
    ]

    // Enter answers the focused button, else confirms.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: control.opened
        onActivated: cancelButton.activeFocus ? control.reject() : control.accept()
    }
}
