import QtQuick
import Ostrel.App.Themes

// A container with the style sheet's box look: background, per-side
// border, corner radius and padding from classes such as "card", "row" or
// "badge". Its text properties (TextElement forms included) pass down to
// the elements inside. A sheet's BoxShadow falls around it, outside its
// bounds, even when it clips its content. Placed by hand or as a list's
// row: a box that a layout places is a Border, which adds the sheet's
// alignment, stretch and margin.
Item {
    id: root
    property var classes: []
    default property alias content: inner.data
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property var padding: styleValues.Padding ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var borderThickness: styleValues.BorderThickness ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property color foreground: styleValues.Foreground ?? palette.TextBrush
    property alias contentItem: inner
    // the room the content asks for; a content placed by the border's own
    // size (centred in it) gives its size here instead
    property real contentImplicitWidth: inner.childrenRect.width
    property real contentImplicitHeight: inner.childrenRect.height

    Styled.type: "Border"
    Styled.classes: classes


    visible: styleValues.IsVisible ?? true
    implicitWidth: styleValues.Width ?? Math.max(styleValues.MinWidth ?? 0, contentImplicitWidth + padding.left + padding.right)
    implicitHeight: styleValues.Height ?? Math.max(styleValues.MinHeight ?? 0, contentImplicitHeight + padding.top + padding.bottom)

    // four radii ("0,0,12,12") draw through a box of their own
    readonly property bool cornersDiffer: typeof styleValues.CornerRadius === "object" && styleValues.CornerRadius !== null

    // The sheet's BoxShadow, and the box drawn in place of the rectangles
    // below when its corners differ; made only for a box that has either
    // (a canvas paints its whole size even while hidden), under the content.
    Loader {
        anchors.fill: parent
        active: root.cornersDiffer || (root.styleValues.BoxShadow ?? "").length > 0
        // an empty loader shown would still be shown and hidden with the box
        visible: active
        sourceComponent: Item {
            Shadow {
                objectName: "BorderShadow"
                anchors.fill: parent
                radius: root.cornersDiffer ? Math.max(root.styleValues.CornerRadius.topLeft, root.styleValues.CornerRadius.topRight,
                                                      root.styleValues.CornerRadius.bottomRight, root.styleValues.CornerRadius.bottomLeft)
                                           : fill.radius
                shadows: root.styleValues.BoxShadow ?? []
            }
            Loader {
                active: root.cornersDiffer
                anchors.fill: parent
                sourceComponent: CornerBox {
                    fill: root.styleValues.Background ?? "transparent"
                    line: root.styleValues.BorderBrush ?? "transparent"
                    thickness: root.borderThickness
                    corners: root.cornersDiffer ? root.styleValues.CornerRadius : ({ topLeft: 0, topRight: 0, bottomRight: 0, bottomLeft: 0 })
                }
            }
        }
    }

    Item {
        id: frame
        objectName: "BorderFrame"
        anchors.fill: parent
        clip: root.styleValues.ClipToBounds ?? false

        Rectangle {
            id: fill
            objectName: "BorderFill"
            visible: !root.cornersDiffer
            anchors.fill: parent
            color: root.styleValues.Background ?? "transparent"
            radius: Math.min(root.cornersDiffer ? 0 : (root.styleValues.CornerRadius ?? 0), Math.min(width, height) / 2)
            // a uniform border draws as the rectangle's own, following the radius
            readonly property bool uniform: root.borderThickness.left === root.borderThickness.top
                                            && root.borderThickness.top === root.borderThickness.right
                                            && root.borderThickness.right === root.borderThickness.bottom
            border.width: uniform ? root.borderThickness.left : 0
            border.color: root.styleValues.BorderBrush ?? "transparent"
        }
        // per-side rules (a line along one edge)
        BorderSides {
            visible: !fill.uniform && !root.cornersDiffer
            anchors.fill: parent
            color: fill.border.color
            thickness: root.borderThickness
        }

        Item {
            id: inner
            x: root.padding.left
            y: root.padding.top
            width: Math.max(0, root.width - root.padding.left - root.padding.right)
            height: Math.max(0, root.height - root.padding.top - root.padding.bottom)
        }
    }
}
