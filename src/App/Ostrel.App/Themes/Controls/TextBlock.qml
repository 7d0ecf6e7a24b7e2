import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// A text that takes the style sheet's text look: classes such as "title",
// "secondary" or "mono"; font, size, weight, colour and letter spacing come
// down from styled ancestors. Outside text stays plain text.
Text {
    id: root
    property var classes: []
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values

    Styled.type: "TextBlock"
    Styled.classes: classes

    // where the sheet places the element in a layout: alignment, stretch, margin
    Layout.alignment: (({ Left: Qt.AlignLeft, Center: Qt.AlignHCenter, Right: Qt.AlignRight })[styleValues.HorizontalAlignment] ?? 0)
                      | (({ Top: Qt.AlignTop, Center: Qt.AlignVCenter, Bottom: Qt.AlignBottom })[styleValues.VerticalAlignment] ?? 0)
    Layout.fillWidth: styleValues.HorizontalAlignment === "Stretch"
    Layout.fillHeight: styleValues.VerticalAlignment === "Stretch"
    Layout.leftMargin: styleValues.Margin ? styleValues.Margin.left : 0
    Layout.topMargin: styleValues.Margin ? styleValues.Margin.top : 0
    Layout.rightMargin: styleValues.Margin ? styleValues.Margin.right : 0
    Layout.bottomMargin: styleValues.Margin ? styleValues.Margin.bottom : 0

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
