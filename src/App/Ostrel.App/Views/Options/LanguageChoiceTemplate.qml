import QtQuick
import Ostrel.App.Themes

// An entry of the language picker (a LanguageChoice): its label, on one
// line. The kit's ComboBox hands it parent.entry, parent.foreground and parent.font.
Text {
    text: parent && parent.entry ? parent.entry.Label ?? "" : ""
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
    font: parent ? parent.font : Qt.application.font
    color: parent ? parent.foreground : VariantScope.palette.TextBrush
}
