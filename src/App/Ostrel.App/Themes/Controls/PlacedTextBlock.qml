import QtQuick
import Ostrel.App.Themes

// A text that takes the style sheet's text look: classes such as "title",
// "secondary" or "mono"; font, size, weight, colour and letter spacing come
// down from styled ancestors. Outside text stays plain text. Placed by hand
// (x, y, anchors): a text that a layout places is a TextBlock, which adds
// the sheet's alignment, stretch and margin; the rows of long lists would
// pay for those bindings in every text.
Text {
    id: root
    property var classes: []
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values

    Styled.type: "TextBlock"
    Styled.classes: classes

    textFormat: Text.PlainText
    color: styleValues.Foreground ?? palette.TextBrush
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.FontSize13
    font.weight: styleValues.FontWeight ?? Font.Normal
    font.letterSpacing: styleValues.LetterSpacing ?? 0
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.ceil(font.pixelSize * 1.33) + (styleValues.LineSpacing ?? 0)
    clip: styleValues.ClipToBounds ?? false
    visible: styleValues.IsVisible ?? true
}
