import QtQuick
import Ostrel.App.Themes

// The kit's inputs and feedback controls in each state that can be set
// without events; every control is named "probe..." for the tools that
// drive the pointer and keys over them.
Rectangle {
    id: root
    width: 900
    height: 860
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    component Caption: TextBlock { classes: ["caps"] }

    Row {
        x: 20; y: 16
        spacing: 30
        Column {
            width: 410
            spacing: 10
            Caption { text: "SEARCH BOX" }
            SearchBox { objectName: "probeSearchEmpty"; width: parent.width; placeholderText: "Search devices" }
            SearchBox { objectName: "probeSearchFilled"; width: parent.width; text: "PC-RECEPTION" }
            SearchBox { objectName: "probeSearchDisabled"; width: parent.width; text: "disabled"; enabled: false }
            Caption { text: "CODE BOX" }
            Row {
                spacing: 10
                CodeBox { objectName: "probeCodeEmpty"; width: 200 }
                CodeBox { objectName: "probeCodeFilled"; width: 200; text: "482 913" }
            }
            Caption { text: "TEXT AREA" }
            Row {
                spacing: 10
                TextArea { objectName: "probeTextAreaEmpty"; width: 200; height: 80; placeholderText: "Notes for the session" }
                TextArea {
                    objectName: "probeTextAreaMono"; width: 200; height: 80; mono: true; readOnly: true
                    wrapMode: TextEdit.NoWrap; text: "K7QD-2M9F\nX4HB-PL3W\nR8TN-6ZCJ"
                }
            }
            TextArea { objectName: "probeTextAreaDisabled"; width: parent.width; height: 48; enabled: false; text: "A disabled text area." }
            Caption { text: "SELECTABLE TEXT" }
            SelectableText { objectName: "probeSelectable"; width: parent.width; text: "Plain text that can be selected: <b>no markup</b> shows as typed." }
            SelectableText { objectName: "probeSelectableSecondary"; width: parent.width; classes: ["secondary", "small"]; text: "Secondary, small: the session ended at 14:02." }
            SelectableText { objectName: "probeSelectableMono"; width: parent.width; classes: ["mono"]; text: "JBSWY3DPEHPK3PXP JBSWY3DPEHPK3PXP" }
            Caption { text: "COMBO BOX" }
            Row {
                spacing: 10
                ComboBox { objectName: "probeComboBox"; width: 200; model: ["Light", "Dark", "Follow the system"]; currentIndex: 1 }
                ComboBox { objectName: "probeComboBoxDisabled"; width: 200; model: ["Light", "Dark"]; enabled: false }
            }
            // bound to a selection, with a long name holding a line feed: one elided line
            ComboBox {
                objectName: "probeComboBoxLongName"; width: parent.width
                model: ["System default device", "Headset with a name longer than the picker is wide, as a system may give\nand a second line"]
                selectedIndex: 1
            }
            Caption { text: "COMBO BOX, OPEN" }
            ComboBox {
                objectName: "probeComboBoxOpen"; width: 200
                model: ["Light", "Dark", "Follow the system"]; currentIndex: 2
                readonly property bool windowActive: Window.active
                onWindowActiveChanged: if (windowActive) popup.open()
            }
        }
        Column {
            width: 420
            spacing: 10
            Caption { text: "SWITCH" }
            Switch { objectName: "probeSwitchOff"; text: "Start with the computer" }
            Switch { objectName: "probeSwitchOn"; text: "Show notifications"; checked: true }
            Switch {
                id: focusedSwitch
                objectName: "probeSwitchFocused"; text: "Focused"; checked: true
                // focused as by the Tab key once the window is active
                readonly property bool windowActive: Window.active
                onWindowActiveChanged: if (windowActive) forceActiveFocus(Qt.TabFocusReason)
            }
            Row {
                spacing: 20
                Switch { objectName: "probeSwitchDisabledOff"; text: "Disabled"; enabled: false }
                Switch { objectName: "probeSwitchDisabledOn"; text: "Disabled on"; enabled: false; checked: true }
            }
            Caption { text: "RADIO BUTTON" }
            Column {
                RadioButton { objectName: "probeRadioOn"; text: "Ask before each session"; checked: true }
                RadioButton { objectName: "probeRadioOff"; text: "Accept from my team" }
            }
            Row {
                spacing: 20
                RadioButton { objectName: "probeRadioDisabledOff"; text: "Disabled"; enabled: false }
                RadioButton { objectName: "probeRadioDisabledOn"; text: "Disabled on"; enabled: false; checked: true }
            }
            Caption { text: "SLIDER" }
            Slider { objectName: "probeSlider0"; width: parent.width; value: 0 }
            Slider { objectName: "probeSlider40"; width: parent.width; value: 0.4 }
            Slider { objectName: "probeSlider100"; width: parent.width; value: 1 }
            Slider { objectName: "probeSliderDisabled"; width: parent.width; value: 0.6; enabled: false }
            Caption { text: "PROGRESS BAR" }
            ProgressBar { objectName: "probeProgress0"; width: parent.width; value: 0 }
            ProgressBar { objectName: "probeProgress40"; width: parent.width; to: 100; value: 40 }
            ProgressBar { objectName: "probeProgress100"; width: parent.width; value: 1 }
            ProgressBar { objectName: "probeProgressIndeterminate"; width: parent.width; indeterminate: true }
            Caption { text: "BUSY INDICATOR" }
            Row {
                spacing: 16
                BusyIndicator { objectName: "probeBusy" }
                BusyIndicator { objectName: "probeBusyLarge"; size: 40 }
                BusyIndicator { objectName: "probeBusyStopped"; running: false }
                Slider { objectName: "probeSliderVertical"; orientation: Qt.Vertical; height: 80; value: 0.3 }
            }
        }
    }
}
