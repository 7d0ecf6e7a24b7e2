import QtQuick
import Ostrel.App.Themes

// A Menu that opens at the pointer on a right click over its target (its
// parent unless set), or under the focused item on the menu key or
// Shift+F10 while the target holds the keyboard focus:
//     ListView { ContextMenu { MenuItem { text: "Copy" } } }
// openAt(x, y) opens it at a point of the target; openOver(item, x, y) at
// a point of an item inside it, as a ListRow's contextMenuRequested gives:
//     delegate: ListRow { onContextMenuRequested: (x, y) => rowMenu.openOver(this, x, y) }
// With `belowTarget` it opens under the target instead, left edges aligned
// (a tab's menu).
Menu {
    id: menu
    property Item target: parent
    property bool belowTarget: false
    // the point of the target where it last opened
    property point openedAt: Qt.point(0, 0)

    function openAt(x, y) {
        if (!target)
            return
        openedAt = Qt.point(x, y)
        popup(target, x, y)
    }

    // opens at a point of another item inside the target (a row's own point)
    function openOver(item, x, y) {
        const at = item.mapToItem(target, x, y)
        openAt(at.x, at.y)
    }

    function holdsFocus() {
        let item = target ? target.Window.activeFocusItem : null
        for (; item; item = item.parent) {
            if (item === target)
                return true
        }
        return false
    }

    // the pointer and key hooks live on the target, made for it when it is set
    readonly property Component hooks: Component {
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point, button) => menu.belowTarget ? menu.openAt(0, menu.target.height)
                                                          : menu.openAt(point.position.x, point.position.y)
        }
    }
    readonly property Component keys: Component {
        Shortcut {
            sequences: ["Menu", "Shift+F10"]
            enabled: !menu.visible && menu.target !== null && menu.holdsFocus()
            onActivated: {
                if (menu.belowTarget) {
                    menu.openAt(0, menu.target.height)
                    return
                }
                const focused = menu.target.Window.activeFocusItem
                const at = focused.mapToItem(menu.target, 0, focused.height)
                menu.openAt(at.x, at.y)
            }
        }
    }
    property var _made: []
    function _hook() {
        for (const o of _made)
            o.destroy()
        _made = target ? [hooks.createObject(target), keys.createObject(target)] : []
    }
    onTargetChanged: _hook()
    Component.onCompleted: if (_made.length === 0) _hook()
}
