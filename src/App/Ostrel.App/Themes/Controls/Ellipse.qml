import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// An ellipse of the style sheet ("presence" dots and the like).
Rectangle {
    id: root
    property var classes: []
    readonly property var styleValues: Styled.values

    Styled.type: "Ellipse"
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

    implicitWidth: styleValues.Width ?? 8
    implicitHeight: styleValues.Height ?? 8
    width: implicitWidth
    height: implicitHeight
    radius: Math.min(width, height) / 2
    color: styleValues.Fill ?? "transparent"
    border.color: styleValues.Stroke ?? "transparent"
    border.width: styleValues.StrokeThickness ?? 0
    visible: styleValues.IsVisible ?? true
}
