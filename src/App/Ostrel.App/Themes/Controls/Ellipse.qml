import QtQuick
import Ostrel.App.Themes

// An ellipse of the style sheet ("presence" dots and the like).
Rectangle {
    id: root
    property var classes: []
    readonly property var styleValues: Styled.values

    Styled.type: "Ellipse"
    Styled.classes: classes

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
