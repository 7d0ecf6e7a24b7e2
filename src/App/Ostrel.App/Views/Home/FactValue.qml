import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// The value of a fact beside its label: the rest of the row, wrapped. It
// mostly comes from outside and stays plain text.
TextBlock {
    Layout.fillWidth: true
    font.weight: Font.Medium
    wrapMode: Text.Wrap
}
