import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A modal dialog: a title, its content and a row of buttons on the right.
//     Dialog {
//         title: "Rename device"
//         TextBox { id: name; width: 320 }
//         buttons: [
//             Button { text: "Cancel"; onClicked: dialog.reject() },
//             Button { text: "Rename"; classes: ["accent"]; onClicked: dialog.accept() }
//         ]
//     }
// It opens centred over the window; Escape closes it as rejected.
T.Dialog {
    id: control
    readonly property var palette: VariantScope.palette
    // the buttons of the footer row, left to right
    property alias buttons: buttonRow.data

    modal: true
    focus: true
    anchors.centerIn: T.Overlay.overlay
    closePolicy: T.Popup.CloseOnEscape
    padding: 24
    topPadding: title !== "" ? 12 : 24
    bottomPadding: 8
    margins: 16
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth, 360)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    background: Rectangle {
        color: control.palette.SurfaceBrush
        border.color: control.palette.LineBrush
        border.width: 1
        radius: control.palette.OverlayCornerRadius
    }

    header: Item {
        visible: control.title !== ""
        implicitWidth: titleText.implicitWidth + 48
        implicitHeight: titleText.implicitHeight + 24
        TextBlock {
            id: titleText
            x: 24; y: 24
            width: parent.width - 48
            text: control.title
            classes: ["heading"]
            elide: Text.ElideRight
        }
    }

    footer: Item {
        visible: buttonRow.children.length > 0
        implicitWidth: buttonRow.implicitWidth + 48
        implicitHeight: buttonRow.implicitHeight + 40
        Row {
            id: buttonRow
            spacing: 8
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 16
        }
    }

    // the popup sets the dimmer's own opacity; the veil inside keeps its own
    T.Overlay.modal: Item {
        Rectangle {
            anchors.fill: parent
            color: control.palette.PageBrush
            opacity: 0.6
        }
    }
    T.Overlay.modeless: Item {}
}
