import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// A text that takes the style sheet's text look (see PlacedTextBlock), and
// the sheet's place in a layout.
PlacedTextBlock {
    // where the sheet places the element in a layout: alignment, stretch, margin
    Layout.alignment: (({ Left: Qt.AlignLeft, Center: Qt.AlignHCenter, Right: Qt.AlignRight })[styleValues.HorizontalAlignment] ?? 0)
                      | (({ Top: Qt.AlignTop, Center: Qt.AlignVCenter, Bottom: Qt.AlignBottom })[styleValues.VerticalAlignment] ?? 0)
    Layout.fillWidth: styleValues.HorizontalAlignment === "Stretch"
    Layout.fillHeight: styleValues.VerticalAlignment === "Stretch"
    Layout.leftMargin: styleValues.Margin ? styleValues.Margin.left : 0
    Layout.topMargin: styleValues.Margin ? styleValues.Margin.top : 0
    Layout.rightMargin: styleValues.Margin ? styleValues.Margin.right : 0
    Layout.bottomMargin: styleValues.Margin ? styleValues.Margin.bottom : 0
}
