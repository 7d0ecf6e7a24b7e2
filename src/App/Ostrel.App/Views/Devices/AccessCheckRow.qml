import QtQuick
import Ostrel.App.Themes

// One group or technician of a device's access menu: a check box of its
// label, with the detail under it in the small secondary look when it has
// one. A tick writes back into the check. Labels and details are the
// server's: plain text.
//     Repeater { model: groups; delegate: AccessCheckRow { required property var modelData; check: modelData } }
Item {
    id: root
    required property QtObject check

    implicitWidth: box.implicitWidth
    implicitHeight: box.implicitHeight + 2

    CheckBox {
        id: box
        objectName: "AccessCheckBox"
        y: 1
        width: root.width
        text: root.check.Label
        detail: root.check.HasDetail ? root.check.Detail : ""
        checked: root.check.IsChecked
        onToggled: root.check.IsChecked = checked
    }
}
