import QtQuick
import Ostrel.App.Themes

Rectangle {
    id: root
    width: 720
    height: 440
    readonly property var p: VariantScope.palette
    color: p.PageBrush

    ArtImage { x: 16; y: 16; art: "TnMarkImage" }
    ArtImage { x: 190; y: 16; art: "TnLogoImage"; width: 446; height: 100 }
    Text { x: 190; y: 120; text: "TnLogoImage under " + root.VariantScope.inForce; color: root.p.MutedTextBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize12 }

    Rectangle {
        x: 16; y: 150; width: 336; height: 274
        color: "#FF0B1220"
        ArtImage { anchors.fill: parent; art: "TnWavesImage"; fillMode: ArtImage.UniformToFill }
        ArtImage { anchors.centerIn: parent; art: "TnLogoOnDarkImage"; width: 290; height: 65 }
    }
    Rectangle {
        x: 368; y: 150; width: 336; height: 120
        color: "#FFFFFFFF"
        ArtImage { anchors.centerIn: parent; art: "TnLogoOnLightImage"; width: 300; height: 67 }
    }
    Rectangle {
        x: 368; y: 286; width: 336; height: 138
        color: Brand.resources.StopBrush
        radius: 6
        Text { anchors.centerIn: parent; text: "Stop"; color: Brand.resources.OnStopBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize16 }
    }
}
