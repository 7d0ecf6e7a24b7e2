import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// The label of a fact in the two-column grids of the network and account
// cards: 200 wide, in the secondary colour.
TextBlock {
    Layout.preferredWidth: 200
    Layout.maximumWidth: 200
    Layout.alignment: Qt.AlignTop
    classes: ["secondary"]
    wrapMode: Text.Wrap
}
