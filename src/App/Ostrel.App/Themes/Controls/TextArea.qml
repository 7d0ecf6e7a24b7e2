import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A multi-line text box in the text box look; `mono` sets it in the mono
// face a size up (codes and keys). Put it in a ScrollView for long text.
// `maximumLength` (none when negative) cuts what is typed or pasted beyond it.
//     TextArea { readOnly: true; mono: true; text: model.RecoveryCodesText }
T.TextArea {
    id: control
    property var classes: []
    property bool mono: false
    property int maximumLength: -1
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property string stateSuffix: !enabled ? "Disabled" : activeFocus ? "Focused" : hovered && !readOnly ? "PointerOver" : ""

    Styled.type: "TextBox"
    Styled.bases: ["TemplatedControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered

    hoverEnabled: true
    selectByMouse: true
    persistentSelection: readOnly
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    padding: 10
    implicitWidth: Math.max(160, implicitBackgroundWidth, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(64, contentHeight + topPadding + bottomPadding)
    visible: styleValues.IsVisible ?? true

    color: palette["TextControlForeground" + stateSuffix] ?? palette.TextControlForeground
    placeholderTextColor: palette["TextControlPlaceholderForeground" + stateSuffix] ?? palette.TextControlPlaceholderForeground
    selectionColor: palette.PrimaryBrush
    selectedTextColor: palette.OnPrimaryBrush
    font.family: mono ? palette.MonoFont : (styleValues.FontFamily ?? palette.UiFont)
    font.pixelSize: mono ? palette.FontSize14 : (styleValues.FontSize ?? palette.ControlContentThemeFontSize)

    onTextChanged: cutToMaximum()
    onMaximumLengthChanged: cutToMaximum()
    function cutToMaximum() {
        if (maximumLength >= 0 && length > maximumLength)
            remove(maximumLength, length)
    }

    background: Rectangle {
        radius: control.palette.ControlCornerRadius
        color: control.palette["TextControlBackground" + control.stateSuffix] ?? control.palette.TextControlBackground
        border.width: control.activeFocus ? control.palette.TextControlBorderThemeThicknessFocused
                                          : control.palette.TextControlBorderThemeThickness
        border.color: control.palette["TextControlBorderBrush" + control.stateSuffix] ?? control.palette.TextControlBorderBrush
    }

    Text {
        objectName: "Placeholder"
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        visible: control.text === "" && control.preeditText === "" && control.placeholderText !== ""
        text: control.placeholderText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: control.font
        color: control.placeholderTextColor
    }
}
