import QtQuick
import Ostrel.App.Themes

// A counter (the style sheet's "count"): nothing for 0 or less, the number
// up to 99, "99+" above. Inside nav and tab buttons it takes their colours.
//     CountBadge { count: waiting.length }
// `plain` shows the number as it is, 0 and past 99 included, while `shown`;
// with `text` it shows that wording instead.
// A count has no fill or outline, so it is a bare styled item rather than a
// Border: long lists carry one a row.
Item {
    id: root
    property var classes: []
    property int count: 0
    property bool plain: false
    property bool shown: true
    // a caller's own wording of the number (with `plain`), in place of it
    property string text: ""
    readonly property string label: plain ? (text !== "" ? text : String(count)) : CountBadgeConverters.text(count)
    readonly property var styleValues: Styled.values
    readonly property var padding: styleValues.Padding ?? ({ left: 0, top: 0, right: 0, bottom: 0 })

    Styled.type: "Border"
    Styled.classes: ["count"].concat(classes)

    visible: (plain ? shown : CountBadgeConverters.visible(count)) && (styleValues.IsVisible ?? true)
    implicitWidth: Math.max(styleValues.MinWidth ?? 0, number.implicitWidth + padding.left + padding.right)
    implicitHeight: number.implicitHeight + padding.top + padding.bottom
    // lines up with the text beside it through anchors.baseline
    baselineOffset: padding.top + number.baselineOffset

    TextBlock {
        id: number
        objectName: "CountText"
        x: root.padding.left
        y: root.padding.top
        width: Math.max(0, root.width - root.padding.left - root.padding.right)
        text: root.label
        horizontalAlignment: (styleValues.HorizontalAlignment ?? "Right") === "Right" ? Text.AlignRight : Text.AlignLeft
    }
}
