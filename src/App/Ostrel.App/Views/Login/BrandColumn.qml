import QtQuick
import Ostrel.App.Themes
import Ostrel.Localization

// The sign-in page's brand column, always in the dark brand variant: the
// hero gradient and waves, the logo, the claim and the three strengths.
Item {
    id: brand
    objectName: "BrandColumn"
    VariantScope.variant: "TavrinDark"
    readonly property var p: VariantScope.palette
    readonly property var hero: Brand.resources.TnHeroGradient

    clip: true

    Rectangle {
        anchors.fill: parent
        color: brand.hero.stops ? brand.hero.stops[brand.hero.stops.length - 1].color : brand.hero
        gradient: brand.hero.stops ? heroGradient : null
        Gradient {
            id: heroGradient
            GradientStop { position: brand.hero.stops ? brand.hero.stops[0].position : 0; color: brand.hero.stops ? brand.hero.stops[0].color : brand.hero }
            GradientStop { position: brand.hero.stops ? brand.hero.stops[brand.hero.stops.length - 1].position : 1; color: brand.hero.stops ? brand.hero.stops[brand.hero.stops.length - 1].color : brand.hero }
        }
    }
    ArtImage {
        anchors.fill: parent
        art: "TnWavesImage"
        fillMode: ArtImage.UniformToFill
        opacity: 0.8
        enabled: false
    }

    Item {
        anchors.fill: parent
        anchors.leftMargin: 44
        anchors.topMargin: 40
        anchors.rightMargin: 44
        anchors.bottomMargin: 40

        BrandLogo {
            id: logo
            objectName: "BrandLogo"
            height: 38
            onDark: true
        }

        // The three strengths, wrapping: 24 apart on a line, 8 between lines.
        Item {
            id: strengths
            width: parent.width
            height: Math.max(0, flow.height - 8)
            anchors.bottom: parent.bottom
            Flow {
                id: flow
                width: parent.width + 24
                Repeater {
                    model: [
                        { icon: "eclair", key: "LoginTexts.HeroFast" },
                        { icon: "securite", key: "LoginTexts.HeroSecure" },
                        { icon: "utilisateurs", key: "LoginTexts.HeroForIt" }
                    ]
                    Item {
                        required property var modelData
                        width: pair.width + 24
                        height: pair.height + 8
                        Row {
                            id: pair
                            spacing: 8
                            LineIcon {
                                kind: modelData.icon
                                foreground: brand.p.SideAccentBrush
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            TextBlock {
                                text: Tr.text(modelData.key)
                                color: brand.p.SideMutedBrush
                                font.pixelSize: brand.p.FontSize13
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }
        }

        Item {
            anchors.top: logo.bottom
            anchors.bottom: strengths.top
            width: parent.width
            Column {
                width: Math.min(460, parent.width)
                spacing: 14
                anchors.verticalCenter: parent.verticalCenter
                TextBlock {
                    objectName: "HeroTitle"
                    function escaped(s) {
                        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
                    }
                    width: parent.width
                    // two runs, the second in the accent; both our own texts, escaped
                    textFormat: Text.StyledText
                    text: escaped(Tr.text("LoginTexts.HeroTitle")) + " <font color=\"" + brand.p.SideAccentBrush + "\">"
                          + escaped(Tr.text("LoginTexts.HeroTitleAccent")) + "</font>"
                    color: brand.p.SideActiveTextBrush
                    font.pixelSize: brand.p.FontSize34
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    lineHeight: brand.p.LineHeight42
                }
                TextBlock {
                    width: parent.width
                    text: Tr.text("LoginTexts.HeroDescription")
                    color: brand.p.SideTextBrush
                    font.pixelSize: brand.p.FontSize15
                    wrapMode: Text.Wrap
                    lineHeight: brand.p.LineHeight23
                }
            }
        }
    }
}
