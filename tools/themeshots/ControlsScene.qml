import QtQuick
import Ostrel.App.Themes

Rectangle {
    id: root
    width: 760
    height: 520
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    Rectangle {
        id: side
        VariantScope.variant: ThemeManager.sideVariant
        width: 180; height: parent.height
        color: VariantScope.palette.SideBrush
        Column {
            x: 10; y: 12; width: 160; spacing: 4
            Button { width: parent.width; text: "Sessions"; iconKind: "ecran"; classes: ["nav", "selected"] }
            Button { width: parent.width; text: "Devices"; iconKind: "connexions"; classes: ["nav"] }
            Button { width: parent.width; text: "Team"; iconKind: "utilisateurs"; classes: ["nav"] }
            Button { width: parent.width; text: "Sign out"; iconKind: "deconnexion"; classes: ["side"] }
            Row {
                spacing: 4
                ToggleButton { iconKind: "micro"; classes: ["tool"]; checked: true }
                ToggleButton { iconKind: "camera"; classes: ["tool"] }
                Button { text: "Stop"; classes: ["tool", "accent"] }
            }
        }
    }

    Column {
        x: side.width + 20; y: 16; spacing: 12
        width: root.width - side.width - 40
        TextBlock { text: "Support requests"; classes: ["title"] }
        Row {
            spacing: 8
            Button { text: "Open"; classes: ["tab", "selected"] }
            Button { text: "Closed"; classes: ["tab"] }
            Button { text: "Create code"; classes: ["accent"] }
            Button { text: "Refresh"; iconKind: "actualiser" }
            Button { text: "Later"; classes: ["ghost"] }
            HyperlinkButton { text: "Help"; anchors.verticalCenter: parent.verticalCenter }
            Button { text: "Off"; enabled: false }
        }
        Border {
            classes: ["card"]
            width: parent.width
            Column {
                width: parent.width; spacing: 6
                TextBlock { text: "CONNECTED COMPUTERS"; classes: ["caps"] }
                Repeater {
                    model: ["PC-RECEPTION", "LAPTOP-ANNA"]
                    Border {
                        classes: ["row"]
                        width: parent.width
                        Row {
                            spacing: 10
                            Border {
                                classes: ["tile"]
                                LineIcon { kind: "ecran"; anchors.centerIn: parent }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                TextBlock { text: modelData; classes: ["heading"] }
                                TextBlock { text: "Windows 11 · last seen 2 min ago"; classes: ["secondary", "small"] }
                            }
                            Border { classes: ["badge", "warning"]; anchors.verticalCenter: parent.verticalCenter; TextBlock { text: "update pending" } }
                            Button { text: "details"; classes: ["chip", "info"]; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
        }
        Border {
            classes: ["alert", "warning"]
            width: parent.width
            TextBlock { text: "The relay check failed: TURN over TCP is blocked." }
        }
        Border {
            classes: ["notice"]
            width: parent.width
            TextBlock { text: "A new version is ready to install." }
        }
        Row {
            spacing: 20
            Border { classes: ["figure"]; Column { TextBlock { text: "42"; classes: ["value"] } TextBlock { text: "sessions"; classes: ["label"] } } }
            Border { classes: ["figure"]; Column { TextBlock { text: "3"; classes: ["value"] } TextBlock { text: "waiting"; classes: ["label"] } } }
            TextBlock { text: "mono 10.0.0.12"; classes: ["mono"]; anchors.verticalCenter: parent.verticalCenter }
            TextBlock { text: "Failed to connect"; classes: ["error"]; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    Border {
        classes: ["statusbar"]
        anchors.bottom: parent.bottom
        x: side.width; width: parent.width - side.width; height: 27
        Row {
            height: parent.height
            Button { text: "Connected"; classes: ["status"]; height: parent.height }
            Button { text: "Relay blocked"; classes: ["status", "danger"]; height: parent.height }
        }
    }
}
