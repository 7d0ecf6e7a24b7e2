import QtQuick
import Ostrel.App.Themes

// A link-like button in the accent colour.
ButtonBase {
    look: "Hyperlink"
    Styled.type: "HyperlinkButton"
    Styled.bases: ["Button", "ContentControl", "Control"]
    leftPadding: styleValues.Padding ? styleValues.Padding.left : 0
    rightPadding: styleValues.Padding ? styleValues.Padding.right : 0
    topPadding: styleValues.Padding ? styleValues.Padding.top : 0
    bottomPadding: styleValues.Padding ? styleValues.Padding.bottom : 0
}
