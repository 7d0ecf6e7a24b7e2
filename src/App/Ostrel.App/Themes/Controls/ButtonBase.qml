import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrel.App.Themes

// The console's button look, shared by Button, ToggleButton and
// HyperlinkButton: the style sheet's values where it sets them, the
// palette's standard control colours where it does not.
T.Button {
    id: control
    property var classes: []
    property string iconKind: ""
    property real iconSize: 18
    // the icon after the text (drop-down buttons), and its object's name
    property bool iconAfterText: false
    property string iconName: ""
    // a short run in semibold before the text (a toolbar's function key)
    property string keyText: ""
    // a hint shown while the pointer rests on the button, unless the sheet
    // turns it off (ToolTip.IsEnabled=false)
    property string toolTip: ""
    // the button's own cell in a GridLayout; the sheet's Grid setters win
    property int gridRow: -1
    property int gridColumn: -1
    property int gridColumnSpan: 1
    // standard colours of the kind where the sheet leaves them unset
    property string look: "Button"   // "Button", "AccentButton", "ToggleButton", "Hyperlink"
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property var brand: Brand.resources
    readonly property bool accent: classes.indexOf("accent") >= 0
    readonly property string stateSuffix: !enabled ? "Disabled" : down ? "Pressed" : hovered ? "PointerOver" : ""
    readonly property string kind: look === "Button" && accent ? "AccentButton" : look
    readonly property string checkedPart: kind === "ToggleButton" && checked ? "Checked" : ""
    readonly property var pad: styleValues.Padding ?? brand.ButtonPadding
    readonly property var borderThickness: styleValues.BorderThickness
                                           ?? ({ left: palette.ButtonBorderThemeThickness, top: palette.ButtonBorderThemeThickness,
                                                 right: palette.ButtonBorderThemeThickness, bottom: palette.ButtonBorderThemeThickness })
    readonly property color foreground: styleValues.Foreground ?? standard("Foreground")

    function standard(role) {
        if (kind === "Hyperlink")
            return role === "Foreground" ? palette["HyperlinkButtonForeground" + (down ? "Pressed" : hovered ? "PointerOver" : "")]
                                         : "transparent"
        if (kind === "ToggleButton" && !enabled)
            return palette["Button" + role + "Disabled"] ?? palette["Button" + role]
        const name = kind + role + checkedPart + stateSuffix
        const fallback = role === "BorderBrush" && stateSuffix === "" && kind === "Button" ? "ButtonBorderBrush" : kind + role
        return palette[name] ?? palette[fallback] ?? "transparent"
    }

    Styled.type: "Button"
    Styled.bases: ["ContentControl", "Control"]
    Styled.templated: true
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: down
    Styled.focused: visualFocus
    Styled.disabled: !enabled

    // where the sheet places the element in a layout: alignment, stretch, margin
    Layout.alignment: (({ Left: Qt.AlignLeft, Center: Qt.AlignHCenter, Right: Qt.AlignRight })[styleValues.HorizontalAlignment] ?? 0)
                      | (({ Top: Qt.AlignTop, Center: Qt.AlignVCenter, Bottom: Qt.AlignBottom })[styleValues.VerticalAlignment] ?? 0)
    Layout.fillWidth: styleValues.HorizontalAlignment === "Stretch"
    Layout.fillHeight: styleValues.VerticalAlignment === "Stretch"
    Layout.leftMargin: styleValues.Margin ? styleValues.Margin.left : 0
    Layout.topMargin: styleValues.Margin ? styleValues.Margin.top : 0
    Layout.rightMargin: styleValues.Margin ? styleValues.Margin.right : 0
    Layout.bottomMargin: styleValues.Margin ? styleValues.Margin.bottom : 0
    Layout.row: styleValues["Grid.Row"] ?? gridRow
    Layout.column: styleValues["Grid.Column"] ?? gridColumn
    Layout.columnSpan: styleValues["Grid.ColumnSpan"] ?? gridColumnSpan

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 6
    leftPadding: pad.left
    topPadding: pad.top
    rightPadding: pad.right
    bottomPadding: pad.bottom
    implicitWidth: Math.max(styleValues.Width ?? 0, styleValues.MinWidth ?? 0, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(styleValues.Height ?? 0, styleValues.MinHeight ?? (kind === "Hyperlink" ? 0 : 32),
                             implicitContentHeight + topPadding + bottomPadding)
    visible: styleValues.IsVisible ?? true
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize
    font.weight: styleValues.FontWeight ?? Font.Normal

    // The icon and the texts on one line, placed by hand: a list carries
    // buttons a row, and a positioner in each lays itself out again whenever
    // a section around it shows or hides.
    contentItem: Item {
        id: line
        readonly property string hAlign: control.styleValues.HorizontalContentAlignment ?? "Center"
        readonly property string vAlign: control.styleValues.VerticalContentAlignment ?? "Center"
        readonly property bool hasIcon: control.iconKind !== ""
        readonly property bool hasKey: control.keyText !== "" && control.display !== T.AbstractButton.IconOnly
        readonly property bool hasText: control.text !== "" && control.display !== T.AbstractButton.IconOnly
        readonly property real keyGap: hasKey && hasText ? Math.round(control.font.pixelSize / 3) : 0
        readonly property real textsWidth: (hasKey ? key.width : 0) + keyGap + (hasText ? label.width : 0)
        readonly property real textsHeight: Math.max(hasKey ? key.height : 0, hasText ? label.height : 0)
        readonly property bool texts: hasKey || hasText
        readonly property real gap: hasIcon && texts ? control.spacing : 0
        readonly property real lineWidth: (hasIcon ? icon.width : 0) + gap + textsWidth
        readonly property real lineHeight: Math.max(hasIcon ? icon.height : 0, textsHeight)
        readonly property real lineLeft: hAlign === "Stretch" || hAlign === "Left" ? 0 : hAlign === "Right" ? width - lineWidth : (width - lineWidth) / 2
        readonly property real lineTop: vAlign === "Top" ? 0 : vAlign === "Bottom" ? height - lineHeight : half(height) - half(lineHeight)
        readonly property real textsTop: lineTop + half(lineHeight) - half(textsHeight)
        // where centring anchors put a centre: on a whole pixel
        function half(size) { return Math.round(size) % 2 ? (size + 1) / 2 : size / 2 }
        // the texts' start: after the icon, or before it for a drop-down
        readonly property real textsLeft: control.iconAfterText ? lineLeft : lineLeft + (hasIcon ? icon.width : 0) + gap
        implicitWidth: lineWidth
        implicitHeight: lineHeight

        LineIcon {
            id: icon
            objectName: control.iconName
            visible: line.hasIcon
            kind: control.iconKind
            size: control.iconSize
            x: control.iconAfterText ? line.lineLeft + line.lineWidth - width : line.lineLeft
            y: line.lineTop + line.half(line.lineHeight) - line.half(height)
        }
        Text {
            id: key
            visible: line.hasKey
            x: line.textsLeft
            y: line.textsTop + line.half(line.textsHeight) - line.half(height)
            text: control.keyText
            textFormat: Text.PlainText
            font.family: control.font.family
            font.pixelSize: control.font.pixelSize
            font.weight: Font.DemiBold
            color: control.foreground
        }
        Text {
            id: label
            visible: line.hasText
            x: line.textsLeft + (line.hasKey ? key.width + line.keyGap : 0)
            y: line.textsTop + line.half(line.textsHeight) - line.half(height)
            text: control.text
            textFormat: Text.PlainText
            font.family: control.font.family
            font.pixelSize: control.font.pixelSize
            font.weight: control.font.weight
            color: control.foreground
            font.underline: control.kind === "Hyperlink" && control.hovered
        }
    }

    // made only for a button that has a hint: long lists carry buttons a row
    // Hidden itself (the hint is a popup of its own): a hidden item is one
    // less for a section to show or hide.
    Loader {
        anchors.fill: parent
        visible: false
        active: control.toolTip !== ""
        sourceComponent: ToolTip {
            objectName: "ButtonToolTip"
            text: control.toolTip
            visible: control.hovered && (control.styleValues["ToolTip.IsEnabled"] ?? true)
        }
    }

    // the sheet's cursor (chips show the hand)
    HoverHandler {
        enabled: control.styleValues.Cursor === "Hand"
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: control.styleValues.CornerRadius ?? control.palette.ControlCornerRadius
        color: control.styleValues.Background ?? control.standard("Background")
        border.color: control.styleValues.BorderBrush ?? control.standard("BorderBrush")
        border.width: control.borderThickness.left
        // keyboard focus: a ring in the accent colour
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: control.visualFocus
            color: "transparent"
            radius: parent.radius + 3
            border.width: 2
            border.color: control.palette.PrimaryBrush
        }
        // per-side borders (status-bar separators)
        Rectangle {
            visible: control.borderThickness.left !== control.borderThickness.right
            x: parent.width - width; width: control.borderThickness.right; height: parent.height
            color: parent.border.color
        }
    }
}
