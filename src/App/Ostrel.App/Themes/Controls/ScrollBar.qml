import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A slim scroll bar, vertical or horizontal, with a thumb that shows while
// the content overflows: brighter while scrolling or under the pointer.
//     Flickable { ScrollBar.vertical: ScrollBar { } }
// (inside a view that also imports QtQuick.Templates as T, write the
// attached property as T.ScrollBar.vertical).
T.ScrollBar {
    id: control
    readonly property var palette: VariantScope.palette
    readonly property bool overflows: size < 1.0 && size > 0

    Styled.type: "ScrollBar"
    Styled.bases: ["RangeBase", "TemplatedControl", "Control"]
    Styled.pointerOver: hovered
    Styled.pressed: pressed

    hoverEnabled: true
    padding: 2
    minimumSize: vertical ? (height > 0 ? 24 / height : 0) : (width > 0 ? 24 / width : 0)
    visible: policy === T.ScrollBar.AlwaysOn || (policy === T.ScrollBar.AsNeeded && overflows)
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Rectangle {
        objectName: "ScrollThumb"
        implicitWidth: control.vertical ? 6 : 24
        implicitHeight: control.vertical ? 24 : 6
        radius: 3
        color: control.pressed ? control.palette.MutedTextBrush : control.palette.LineStrongBrush
        opacity: control.active || control.hovered || control.pressed ? 1 : 0.6
    }
}
