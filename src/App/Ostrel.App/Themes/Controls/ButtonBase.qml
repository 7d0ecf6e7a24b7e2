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

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            spacing: control.spacing
            layoutDirection: control.iconAfterText ? Qt.RightToLeft : Qt.LeftToRight
            readonly property string hAlign: control.styleValues.HorizontalContentAlignment ?? "Center"
            readonly property string vAlign: control.styleValues.VerticalContentAlignment ?? "Center"
            x: hAlign === "Stretch" || hAlign === "Left" ? 0 : hAlign === "Right" ? parent.width - width : (parent.width - width) / 2
            anchors.verticalCenter: vAlign !== "Top" && vAlign !== "Bottom" ? parent.verticalCenter : undefined
            anchors.top: vAlign === "Top" ? parent.top : undefined
            anchors.bottom: vAlign === "Bottom" ? parent.bottom : undefined
            LineIcon {
                objectName: control.iconName
                visible: control.iconKind !== ""
                kind: control.iconKind
                size: control.iconSize
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                visible: (control.text !== "" || control.keyText !== "") && control.display !== T.AbstractButton.IconOnly
                anchors.verticalCenter: parent.verticalCenter
                spacing: control.keyText !== "" && control.text !== "" ? Math.round(control.font.pixelSize / 3) : 0
                Text {
                    visible: control.keyText !== ""
                    text: control.keyText
                    textFormat: Text.PlainText
                    font.family: control.font.family
                    font.pixelSize: control.font.pixelSize
                    font.weight: Font.DemiBold
                    color: control.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: control.text !== ""
                    text: control.text
                    textFormat: Text.PlainText
                    font.family: control.font.family
                    font.pixelSize: control.font.pixelSize
                    font.weight: control.font.weight
                    color: control.foreground
                    anchors.verticalCenter: parent.verticalCenter
                    font.underline: control.kind === "Hyperlink" && control.hovered
                }
            }
        }
    }

    // made only for a button that has a hint: long lists carry buttons a row
    Loader {
        anchors.fill: parent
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
