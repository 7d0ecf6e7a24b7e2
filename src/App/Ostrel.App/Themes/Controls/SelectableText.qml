import QtQuick
import Ostrel.App.Themes

// Read-only plain text that can be selected and copied, in the sheet's text
// look (classes as on TextBlock: "secondary", "small", "mono" ...); it wraps
// in its width.
//     SelectableText { width: parent.width; text: model.Notice }
TextEdit {
    id: root
    property var classes: []
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values

    Styled.type: "TextBlock"
    Styled.classes: classes
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    activeFocusOnPress: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: styleValues.Foreground ?? palette.TextBrush
    selectionColor: palette.PrimaryBrush
    selectedTextColor: palette.OnPrimaryBrush
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.FontSize13
    font.weight: styleValues.FontWeight ?? Font.Normal
    font.letterSpacing: styleValues.LetterSpacing ?? 0
    visible: styleValues.IsVisible ?? true
}
