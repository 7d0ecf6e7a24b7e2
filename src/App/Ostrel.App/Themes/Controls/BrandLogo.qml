import QtQuick
import Ostrel.App.Themes

// The brand's logo at a given height, its width following the art:
// the logo for the variant in force, or with `onDark` the one drawn for
// dark grounds (the sign-in page's brand column).
//     BrandLogo { height: 38; onDark: true }
// Style classes place it (the sheet's "Image"): the sheet can hide it.
ArtImage {
    id: logo
    property bool onDark: false
    property var classes: []
    readonly property var styleValues: Styled.values

    Styled.type: "Image"
    Styled.classes: classes
    visible: styleValues.IsVisible ?? true

    Accessible.role: Accessible.Graphic
    Accessible.name: "Tavrin"

    art: onDark ? "TnLogoOnDarkImage" : "TnLogoImage"
    fillMode: ArtImage.Uniform
    height: 34
    width: implicitHeight > 0 ? Math.round(implicitWidth * height / implicitHeight) : 0
}
