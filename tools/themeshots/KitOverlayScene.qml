import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// The kit's overlays, open: a menu with every kind of entry, a menu of
// radio entries with a submenu, a shortcut's text and a hidden entry, a tool
// tip and a popup.
Rectangle {
    id: root
    width: 720
    height: 640
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    Button { id: anchorButton; x: 20; y: 20; text: "Actions"; iconKind: "points" }
    Menu {
        objectName: "probeMenu"
        x: anchorButton.x; y: anchorButton.y + anchorButton.height + 4
        visible: true
        closePolicy: Popup.NoAutoClose
        MenuItem { objectName: "probeMenuItemIcon"; text: "Rename"; iconKind: "crayon" }
        MenuItem { objectName: "probeMenuItemChecked"; text: "Show hidden files"; checkable: true; checked: true }
        MenuItem { objectName: "probeMenuItemUnchecked"; text: "Sort folders first"; checkable: true }
        MenuItem { objectName: "probeMenuItemDisabled"; text: "Paste"; iconKind: "copier"; enabled: false }
        MenuSeparator { objectName: "probeMenuSeparator" }
        MenuItem { objectName: "probeMenuItemDanger"; text: "Delete"; iconKind: "effacer"; classes: ["danger"] }
    }

    T.ButtonGroup { id: scaling }
    Menu {
        objectName: "probeRadioMenu"
        x: 20; y: 320
        visible: true
        closePolicy: Popup.NoAutoClose
        MenuItem { objectName: "probeMenuItemRadioOn"; text: "Fit to window"; checkable: true; radio: true; checked: true; T.ButtonGroup.group: scaling }
        MenuItem { objectName: "probeMenuItemRadioOff"; text: "Actual size (1:1)"; checkable: true; radio: true; T.ButtonGroup.group: scaling }
        MenuItem { text: "Hidden entry"; visible: false }
        Menu { title: "Image quality"; MenuItem { text: "Automatic" } }
        Menu { title: "Hidden submenu"; entryVisible: false }
        MenuSeparator { visible: false }
        MenuSeparator {}
        MenuItem { objectName: "probeMenuItemGesture"; text: "Ctrl + Alt + Del"; gestureText: "Ctrl+Alt+End" }
    }

    Button {
        id: tipped
        x: 320; y: 80
        text: "Refresh"
        iconKind: "actualiser"
        ToolTip {
            objectName: "probeToolTip"
            text: "Refresh the list of devices"
            visible: true
            delay: 0
            closePolicy: Popup.NoAutoClose
        }
    }

    Button { id: popped; x: 320; y: 200; text: "Code" }
    Popup {
        objectName: "probePopup"
        x: popped.x; y: popped.y + popped.height + 6
        visible: true
        closePolicy: Popup.NoAutoClose
        Column {
            spacing: 4
            TextBlock { text: "SESSION CODE"; classes: ["caps"] }
            TextBlock { text: "482 193 577"; classes: ["mono", "heading"] }
        }
    }
}
