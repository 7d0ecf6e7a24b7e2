import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A drop-down menu of MenuItems and MenuSeparators:
//     Menu { id: menu; MenuItem { text: "Rename"; iconKind: "crayon" } }   ... menu.popup()
// A Menu inside a Menu is a submenu, its entry showing `title`; the entry
// is hidden, taking no room, while `entryVisible` is false. A title from
// outside (a name) goes in `plainTitle`: shown as it is, never a mnemonic.
T.Menu {
    id: control
    property bool entryVisible: true
    property string plainTitle: ""
    onPlainTitleChanged: title = plainTitle.replace(/&/g, "&&")
    Component.onCompleted: if (plainTitle !== "") title = plainTitle.replace(/&/g, "&&")
    // the hint of its entry
    property string toolTip: ""
    readonly property var palette: VariantScope.palette

    padding: 4
    margins: 0
    overlap: 1
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)

    delegate: MenuItem {}

    // Folds the separators with no shown entry between them and the last
    // one kept, or none after them.
    function tidySeparators() {
        let entryBefore = false
        let candidate = null
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (!item || !item.visible)
                continue
            if (item.redundant !== undefined) {
                item.redundant = true
                if (entryBefore && candidate === null)
                    candidate = item
            } else {
                if (candidate !== null) {
                    candidate.redundant = false
                    candidate = null
                }
                entryBefore = true
            }
        }
    }
    onOpened: tidySeparators()

    contentItem: ListView {
        implicitHeight: contentHeight
        implicitWidth: {
            // as wide as the widest entry
            let w = 0
            for (let i = 0; i < count; ++i) {
                const item = control.itemAt(i)
                if (item)
                    w = Math.max(w, item.implicitWidth)
            }
            return Math.max(160, w)
        }
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        keyNavigationEnabled: false
    }

    background: Rectangle {
        implicitWidth: 160
        color: control.palette.MenuFlyoutPresenterBackground
        border.color: control.palette.MenuFlyoutPresenterBorderBrush
        border.width: 1
        radius: control.palette.OverlayCornerRadius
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
