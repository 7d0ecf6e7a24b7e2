import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A one-line text box in the console's look:
//     TextBox { placeholderText: "name@example.com"; maximumLength: 256 }
// `masked` hides the text behind `maskCharacter` (U+25CF unless set); the class "revealPasswordButton"
// adds the button that shows it while it is toggled on.
T.TextField {
    id: control
    property var classes: []
    property bool masked: false
    property string maskCharacter: "\u25CF"
    property bool revealed: false
    readonly property bool hasRevealButton: masked && classes.indexOf("revealPasswordButton") >= 0
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property string stateSuffix: !enabled ? "Disabled" : activeFocus ? "Focused" : hovered ? "PointerOver" : ""

    Styled.type: "TextBox"
    Styled.bases: ["TemplatedControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.focused: activeFocus
    Styled.disabled: !enabled

    hoverEnabled: true
    selectByMouse: true
    echoMode: masked && !revealed ? TextInput.Password : TextInput.Normal
    passwordCharacter: maskCharacter
    // a masked text is never shown to input methods or predictions
    inputMethodHints: masked ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase : Qt.ImhNone
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 10
    rightPadding: hasRevealButton ? reveal.width + 8 : 10
    topPadding: 6
    bottomPadding: 6
    implicitWidth: Math.max(160, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(32, contentHeight + topPadding + bottomPadding)
    visible: styleValues.IsVisible ?? true

    color: palette["TextControlForeground" + stateSuffix] ?? palette.TextControlForeground
    placeholderTextColor: palette["TextControlPlaceholderForeground" + stateSuffix] ?? palette.TextControlPlaceholderForeground
    selectionColor: palette.PrimaryBrush
    selectedTextColor: palette.OnPrimaryBrush
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    onMaskedChanged: revealed = false

    background: Rectangle {
        radius: control.palette.ControlCornerRadius
        color: control.palette["TextControlBackground" + control.stateSuffix] ?? control.palette.TextControlBackground
        border.width: control.activeFocus ? control.palette.TextControlBorderThemeThicknessFocused
                                          : control.palette.TextControlBorderThemeThickness
        border.color: control.palette["TextControlBorderBrush" + control.stateSuffix] ?? control.palette.TextControlBorderBrush
        // the focused box's accent line along the bottom
        Rectangle {
            visible: control.activeFocus
            x: parent.radius; width: parent.width - 2 * parent.radius
            y: parent.height - height; height: 2
            color: control.palette.PrimaryBrush
        }
    }

    // the templates leave the placeholder to the style
    Text {
        objectName: "Placeholder"
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        visible: control.text === "" && control.preeditText === "" && control.placeholderText !== ""
        text: control.placeholderText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: control.font
        color: control.placeholderTextColor
        horizontalAlignment: control.horizontalAlignment
        verticalAlignment: control.verticalAlignment
    }

    // The show-password button: an eye, struck through while the text shows.
    T.Button {
        id: reveal
        objectName: "RevealPasswordButton"
        visible: control.hasRevealButton && control.text !== ""
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        width: 28
        height: control.height - 8
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        onClicked: control.revealed = !control.revealed
        background: Rectangle {
            radius: control.palette.ControlCornerRadius
            color: reveal.down ? control.palette.Surface3Brush : reveal.hovered ? control.palette.Surface2Brush : "transparent"
        }
        contentItem: Canvas {
            id: eye
            readonly property color ink: control.palette.Text2Brush
            readonly property bool struck: control.revealed
            onInkChanged: requestPaint()
            onStruckChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const g = getContext("2d")
                g.reset()
                const cx = width / 2, cy = height / 2
                g.strokeStyle = ink
                g.lineWidth = 1.5
                g.beginPath()
                g.moveTo(cx - 8, cy)
                g.quadraticCurveTo(cx, cy - 8, cx + 8, cy)
                g.quadraticCurveTo(cx, cy + 8, cx - 8, cy)
                g.stroke()
                g.beginPath()
                g.arc(cx, cy, 2.5, 0, 2 * Math.PI)
                g.stroke()
                if (struck) {
                    g.beginPath()
                    g.moveTo(cx - 7, cy + 6)
                    g.lineTo(cx + 7, cy - 6)
                    g.stroke()
                }
            }
        }
    }
}
