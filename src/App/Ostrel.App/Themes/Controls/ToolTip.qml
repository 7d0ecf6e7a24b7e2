import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A hint over a control, shown after a short delay while its condition holds:
//     Button {
//         id: refresh
//         iconKind: "actualiser"
//         ToolTip { text: "Refresh"; visible: refresh.hovered }
//     }
// It places itself above its parent, centred, and moves below when there is
// no room above.
T.ToolTip {
    id: control
    readonly property var palette: VariantScope.palette

    delay: 600
    margins: 6
    padding: 6
    leftPadding: 8
    rightPadding: 8
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    // Long hints wrap at a readable width: the text's own width is its
    // unwrapped line, so the popup caps it.
    contentWidth: Math.min(contentItem.implicitWidth, 320)
    font.family: palette.UiFont
    font.pixelSize: palette.ToolTipContentThemeFontSize

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: control.palette.ToolTipForeground
    }

    background: Rectangle {
        color: control.palette.ToolTipBackground
        border.color: control.palette.ToolTipBorderBrush
        border.width: 1
        radius: control.palette.ControlCornerRadius
    }
}
