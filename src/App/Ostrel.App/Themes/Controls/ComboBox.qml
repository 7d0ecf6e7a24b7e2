import QtQuick
import QtQuick.Templates as T
import Ostrel.App.Themes

// A drop-down list in the text box look:
//     ComboBox { model: ["Light", "Dark"]; currentIndex: 1 }
//     ComboBox { model: options; textRole: "Name"; valueRole: "Key" }
// Bound to a view model's selection, which no refill of the list may
// overwrite (a combo box resets its own index when its model is cleared):
//     ComboBox { model: page.Outputs; textRole: "Label"
//                selectedIndex: page.SelectedOutputIndex
//                onPicked: (index) => page.SelectedOutputIndex = index }
// Then the entry shown always follows selectedIndex, and only the user's
// pick is announced, by picked.
// An item template draws the entries of the open list in place of the text
// of textRole (the field keeps showing that text):
//     ComboBox { model: page.Themes; textRole: "Label"; itemTemplate: ThemeChoiceTemplate { } }
// It is a Component; its root reads parent.entry (the entry's roles, or the
// array's element), parent.foreground and parent.font.
T.ComboBox {
    id: control
    property var classes: []
    property Component itemTemplate: null
    // The view model's row, or -1 for none; unset, the combo box keeps its
    // own currentIndex.
    property var selectedIndex: undefined
    readonly property bool followsSelection: typeof selectedIndex === "number"
    signal picked(int index)
    readonly property var palette: VariantScope.palette
    readonly property var styleValues: Styled.values
    readonly property string stateSuffix: !enabled ? "Disabled" : down || popup.visible ? "Pressed" : hovered ? "PointerOver" : ""

    Styled.type: "ComboBox"
    Styled.bases: ["SelectingItemsControl", "ItemsControl", "TemplatedControl", "Control"]
    Styled.classes: classes
    Styled.pointerOver: hovered
    Styled.pressed: down

    function showSelected() {
        if (!followsSelection)
            return
        const wanted = selectedIndex >= 0 && selectedIndex < count ? selectedIndex : -1
        if (currentIndex !== wanted)
            currentIndex = wanted
    }
    onSelectedIndexChanged: showSelected()
    onCountChanged: showSelected()
    onModelChanged: showSelected()
    // Puts back whatever the control did on its own, once it is done: a pick
    // from the open list sets the index before it is announced, and goes out
    // through picked to come back as selectedIndex.
    onCurrentIndexChanged: if (followsSelection) Qt.callLater(showSelected)
    onActivated: (index) => {
        if (!followsSelection)
            return
        picked(index)
        showSelected()
    }
    Component.onCompleted: showSelected()

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 10
    rightPadding: 10 + 16 + 8
    topPadding: 6
    bottomPadding: 6
    // A long entry (a device name from the system) does not widen it without end.
    implicitWidth: Math.max(160, Math.min(implicitContentWidth, 360) + leftPadding + rightPadding)
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    visible: styleValues.IsVisible ?? true
    font.family: styleValues.FontFamily ?? palette.UiFont
    font.pixelSize: styleValues.FontSize ?? palette.ControlContentThemeFontSize

    delegate: itemTemplate ? templateRow : textRow
    Component {
        id: textRow
        T.ItemDelegate {
            id: item
            width: ListView.view ? ListView.view.width : implicitWidth
            implicitHeight: 32
            leftPadding: 10
            rightPadding: 10
            hoverEnabled: true
            highlighted: control.highlightedIndex === index
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                   : modelData
            font: control.font
            contentItem: Text {
                text: item.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
                font: item.font
                color: control.currentIndex === index ? control.palette.PrimaryBrush : control.palette.ComboBoxForeground
            }
            background: Rectangle {
                radius: control.palette.ControlCornerRadius
                color: item.down ? control.palette.MenuFlyoutItemBackgroundPressed
                       : item.highlighted || item.hovered ? control.palette.MenuFlyoutItemBackgroundPointerOver : "transparent"
            }
        }
    }
    Component {
        id: templateRow
        T.ItemDelegate {
            id: item
            width: ListView.view ? ListView.view.width : implicitWidth
            implicitHeight: 32
            leftPadding: 10
            rightPadding: 10
            hoverEnabled: true
            highlighted: control.highlightedIndex === index
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                   : modelData
            font: control.font
            contentItem: Loader {
                readonly property var entry: Array.isArray(control.model) || !control.textRole ? modelData : model
                readonly property color foreground: control.currentIndex === index ? control.palette.PrimaryBrush
                                                                                   : control.palette.ComboBoxForeground
                readonly property font font: item.font
                sourceComponent: control.itemTemplate
            }
            background: Rectangle {
                radius: control.palette.ControlCornerRadius
                color: item.down ? control.palette.MenuFlyoutItemBackgroundPressed
                       : item.highlighted || item.hovered ? control.palette.MenuFlyoutItemBackgroundPointerOver : "transparent"
            }
        }
    }

    indicator: LineIcon {
        objectName: "ComboBoxChevron"
        kind: "chevron-bas"
        size: 16
        width: 16
        height: 16
        x: control.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        foreground: control.enabled ? control.palette.Text2Brush : control.palette.MutedTextBrush
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        font: control.font
        color: control.enabled ? control.palette.ComboBoxForeground : control.palette.TextControlForegroundDisabled
    }

    background: Rectangle {
        radius: control.palette.ControlCornerRadius
        color: control.palette["ComboBoxBackground" + control.stateSuffix] ?? control.palette.ComboBoxBackground
        border.width: control.palette.TextControlBorderThemeThickness
        border.color: control.visualFocus ? control.palette.TextControlBorderBrushFocused
                      : control.palette["ComboBoxBorderBrush" + control.stateSuffix] ?? control.palette.ComboBoxBorderBrush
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
    }

    popup: T.Popup {
        objectName: "ComboBoxPopup"
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            ScrollBar.vertical: ScrollBar { }
        }
        background: Rectangle {
            radius: control.palette.OverlayCornerRadius
            color: control.palette.ComboBoxDropDownBackground
            border.width: control.palette.ThemeBorderThickness
            border.color: control.palette.ComboBoxDropDownBorderBrush
        }
    }
}
