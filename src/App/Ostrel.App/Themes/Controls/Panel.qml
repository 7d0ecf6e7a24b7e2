import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes

// A bare styled container (the style sheet's "Panel"): it draws nothing, and
// places each child over the others by the child's own sheet values, its
// horizontal and vertical alignment (stretch unless set) and its margin,
// which may be negative to let a child hang over the panel's edge; a
// stretched child panel fills it, other children keep their own size. The
// sheet can hide it or place it in a layout.
//     Panel { classes: ["nav-glyph"]; LineIcon { kind: "ecran" } }
Item {
    id: root
    property var classes: []
    default property alias content: inner.data
    readonly property var styleValues: Styled.values
    // stretched inside another panel, it takes the whole of it
    readonly property bool fills: true

    Styled.type: "Panel"
    Styled.classes: classes

    Layout.alignment: (({ Left: Qt.AlignLeft, Center: Qt.AlignHCenter, Right: Qt.AlignRight })[styleValues.HorizontalAlignment] ?? 0)
                      | (({ Top: Qt.AlignTop, Center: Qt.AlignVCenter, Bottom: Qt.AlignBottom })[styleValues.VerticalAlignment] ?? 0)
    Layout.fillWidth: styleValues.HorizontalAlignment === "Stretch"
    Layout.fillHeight: styleValues.VerticalAlignment === "Stretch"
    Layout.leftMargin: styleValues.Margin ? styleValues.Margin.left : 0
    Layout.topMargin: styleValues.Margin ? styleValues.Margin.top : 0
    Layout.rightMargin: styleValues.Margin ? styleValues.Margin.right : 0
    Layout.bottomMargin: styleValues.Margin ? styleValues.Margin.bottom : 0

    visible: styleValues.IsVisible ?? true
    implicitWidth: inner.span(true)
    implicitHeight: inner.span(false)

    Item {
        id: inner
        anchors.fill: parent

        readonly property var zero: ({ left: 0, top: 0, right: 0, bottom: 0 })

        function marginOf(child) {
            return (child.styleValues && child.styleValues.Margin) ? child.styleValues.Margin : zero
        }
        function alignOf(child, across) {
            const values = child.styleValues
            return (values ? (across ? values.HorizontalAlignment : values.VerticalAlignment) : undefined) ?? "Stretch"
        }
        // The room the widest (tallest) shown child takes with its margin.
        function span(across) {
            let most = 0
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (!child.visible)
                    continue
                const m = marginOf(child)
                const size = across ? child.implicitWidth + m.left + m.right : child.implicitHeight + m.top + m.bottom
                most = Math.max(most, size)
            }
            return most
        }
        function place() {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                child.x = Qt.binding(function() {
                    const m = inner.marginOf(child)
                    const align = inner.alignOf(child, true)
                    return align === "Right" ? inner.width - child.width - m.right
                         : align === "Left" ? m.left
                         : m.left + (inner.width - m.left - m.right - child.width) / 2
                })
                child.y = Qt.binding(function() {
                    const m = inner.marginOf(child)
                    const align = inner.alignOf(child, false)
                    return align === "Bottom" ? inner.height - child.height - m.bottom
                         : align === "Top" ? m.top
                         : m.top + (inner.height - m.top - m.bottom - child.height) / 2
                })
                // a stretched panel fills this one; other children keep their size
                if (child.fills !== true)
                    continue
                if (inner.alignOf(child, true) === "Stretch")
                    child.width = Qt.binding(function() {
                        const m = inner.marginOf(child)
                        return Math.max(0, inner.width - m.left - m.right)
                    })
                if (inner.alignOf(child, false) === "Stretch")
                    child.height = Qt.binding(function() {
                        const m = inner.marginOf(child)
                        return Math.max(0, inner.height - m.top - m.bottom)
                    })
            }
        }
        onChildrenChanged: place()
    }
}
