import QtQuick
import Ostrel.App.Themes

Rectangle {
    id: root
    width: 640
    height: 360
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    Rectangle {
        id: side
        VariantScope.variant: ThemeManager.sideVariant
        readonly property var p: VariantScope.palette
        width: 150
        height: parent.height
        color: p.SideBrush
        Column {
            x: 12; y: 16; spacing: 6
            Rectangle {
                width: 126; height: 26; radius: side.p.ControlCornerRadius; color: side.p.SideActiveBrush
                Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: "Sessions"; color: side.p.SideActiveTextBrush; font.family: side.p.UiFont; font.pixelSize: side.p.FontSize14 }
            }
            Text { text: "Devices"; color: side.p.SideTextBrush; font.family: side.p.UiFont; font.pixelSize: side.p.FontSize14 }
            Text { text: "OPTIONS"; color: side.p.SideMutedBrush; font.family: side.p.UiFont; font.pixelSize: side.p.FontSize11 }
            Rectangle { width: 120; height: 3; color: side.p.SideAccentBrush }
        }
    }

    Rectangle {
        id: rule
        x: side.width; width: parent.width - side.width; height: 4
        readonly property var brush: root.p.TopRuleBrush
        color: brush.stops ? brush.stops[0].color : brush
        // a solid brush comes as a colour, the gradient as its stops
        gradient: brush.stops ? ruleGradient : null
        Gradient {
            id: ruleGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: rule.brush.stops ? rule.brush.stops[0].color : "transparent" }
            GradientStop { position: rule.brush.stops ? rule.brush.stops[1].position : 0.5; color: rule.brush.stops ? rule.brush.stops[1].color : "transparent" }
            GradientStop { position: 1; color: rule.brush.stops ? rule.brush.stops[2].color : "transparent" }
        }
    }

    Column {
        x: side.width + 20; y: 20; spacing: 8
        Text { text: "Tavrin Console — " + Palettes.variant; color: root.p.TextBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize22; font.weight: Font.DemiBold }
        Text { text: "Secondary text in the interface font"; color: root.p.Text2Brush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize14 }
        Text { text: "Muted text, size 12"; color: root.p.MutedTextBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize12 }
        Text { text: "042 917 338  mono"; color: root.p.TextBrush; font.family: root.p.MonoFont; font.pixelSize: root.p.MonoFontSize16 }
        Row {
            spacing: 8
            Repeater {
                model: ["SurfaceBrush", "Surface2Brush", "Surface3Brush", "FieldBrush", "PrimaryBrush", "PrimarySoftBrush",
                        "DangerBrush", "DangerSoftBrush", "ButtonBrush", "ToolTipBrush"]
                Rectangle {
                    width: 36; height: 36
                    radius: root.p.ControlCornerRadius
                    color: root.p[modelData]
                    border.width: root.p.ThemeBorderThickness
                    border.color: root.p.LineStrongBrush
                }
            }
        }
        Rectangle {
            width: 200; height: 34
            radius: root.p.ControlCornerRadius
            color: root.p.AccentButtonBackground
            Text { anchors.centerIn: parent; text: "Connect"; color: root.p.AccentButtonForeground; font.family: root.p.UiFont; font.pixelSize: root.p.ControlContentThemeFontSize }
        }
        Rectangle {
            width: 200; height: 34
            radius: root.p.ControlCornerRadius
            color: root.p.ButtonBackground
            border.width: root.p.ButtonBorderThemeThickness
            border.color: root.p.ButtonBorderBrush
            Text { anchors.centerIn: parent; text: "Cancel"; color: root.p.ButtonForeground; font.family: root.p.UiFont; font.pixelSize: root.p.ControlContentThemeFontSize }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        x: side.width; width: parent.width - side.width; height: 24
        color: root.p.StatusBarBrush
        Text { x: 10; anchors.verticalCenter: parent.verticalCenter; text: "Connected"; color: root.p.StatusBarTextBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize11 }
    }
}
