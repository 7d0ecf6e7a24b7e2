import QtQuick
import Ostrel.App.Themes

// The command toggle button: off, on, disabled in both states, with and
// without text. A click runs the command; here the command flips the state
// it shows, as the chat's microphone command does at its source.
Rectangle {
    id: root
    width: 520
    height: 150
    readonly property var p: VariantScope.palette
    color: p.PageBrush
    property bool microphoneOn: true
    property bool cameraOn: false

    Column {
        x: 20; y: 20
        spacing: 16
        // the "tool" form sits on the side panel's colours, as in a toolbar
        Rectangle {
            color: root.p.SideBrush
            width: tools.width + 16; height: tools.height + 12
        Row {
            id: tools
            x: 8; y: 6
            spacing: 12
            CommandToggleButton { objectName: "probeCommandToggleOn"; iconKind: "micro"; classes: ["tool"]; checked: root.microphoneOn; onClicked: root.microphoneOn = !root.microphoneOn }
            CommandToggleButton { objectName: "probeCommandToggleOff"; iconKind: "camera"; classes: ["tool"]; checked: root.cameraOn; onClicked: root.cameraOn = !root.cameraOn }
            CommandToggleButton { objectName: "probeCommandToggleOnDisabled"; iconKind: "micro"; classes: ["tool"]; checked: true; enabled: false }
            CommandToggleButton { objectName: "probeCommandToggleOffDisabled"; iconKind: "camera"; classes: ["tool"]; checked: false; enabled: false }
        }
        }
        // the chat's form: small, with a 16-pixel icon and a label
        Row {
            spacing: 12
            CommandToggleButton { objectName: "probeCommandToggleTextOn"; classes: ["small"]; iconSize: 16; iconKind: "micro"; text: "Microphone on"; checked: true }
            CommandToggleButton { objectName: "probeCommandToggleTextOff"; classes: ["small"]; iconSize: 16; iconKind: "camera"; text: "Camera"; checked: false }
            CommandToggleButton { objectName: "probeCommandToggleTextDisabled"; classes: ["small"]; iconSize: 16; iconKind: "camera"; text: "Camera"; checked: false; enabled: false }
        }
    }
}
