import QtQuick
import Ostrel.App.Themes

// One personal tab of a device's tabs menu: ticked while the computer is in
// that tab; ticking files it there, unticking takes it out. The tab's name
// is the server's: plain text.
//     Repeater { model: device.TabChoices; delegate: TabChoiceRow { } }
CheckBox {
    id: root
    required property QtObject choice

    objectName: "TabChoiceBox"
    text: root.choice.Name
    checked: root.choice.IsChecked
    onToggled: root.choice.IsChecked = checked
}
