import QtQuick
import Ostrel.App.Themes

// The kit's dialogs, open: a confirmation of a destructive action over a page.
Rectangle {
    id: root
    width: 720
    height: 420
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    Column {
        x: 20; y: 20; spacing: 8
        TextBlock { text: "Devices"; classes: ["title"] }
        TextBlock { text: "The page behind the dialog is dimmed."; classes: ["secondary"] }
    }
    ConfirmationDialog {
        objectName: "probeConfirmDanger"
        visible: true
        closePolicy: Popup.NoAutoClose
        title: "Remove device"
        message: "PC-RECEPTION will be removed from your devices. Its sessions stay in the history."
        confirmText: "Remove"
        cancelText: "Cancel"
        classes: ["danger"]
    }
}
