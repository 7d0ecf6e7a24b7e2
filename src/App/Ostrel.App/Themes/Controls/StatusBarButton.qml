import QtQuick
import Ostrel.App.Themes

// A button of the StatusBar (the style sheet's "status"); "danger" gives
// the danger tone:
//     StatusBarButton { text: "Relay blocked"; iconKind: "alerte"; classes: ["danger"] }
ButtonBase {
    id: control
    Styled.classes: ["status"].concat(classes)
    height: parent ? parent.height : implicitHeight
    font.pixelSize: styleValues.FontSize ?? palette.FontSize12
}
