import QtQuick
import Ostrel.App.Themes

// A counter (the style sheet's "count"): nothing for 0 or less, the number
// up to 99, "99+" above. Inside nav and tab buttons it takes their colours.
//     CountBadge { count: waiting.length }
Border {
    id: root
    property int count: 0
    readonly property string label: CountBadgeConverters.text(count)

    classes: ["count"]
    // lines up with the text beside it through anchors.baseline
    baselineOffset: padding.top + number.baselineOffset
    visible: CountBadgeConverters.visible(count) && (styleValues.IsVisible ?? true)

    TextBlock {
        id: number
        objectName: "CountText"
        text: root.label
        width: Math.max(implicitWidth, root.styleValues.MinWidth ?? 0)
        horizontalAlignment: (styleValues.HorizontalAlignment ?? "Right") === "Right" ? Text.AlignRight : Text.AlignLeft
    }
}
