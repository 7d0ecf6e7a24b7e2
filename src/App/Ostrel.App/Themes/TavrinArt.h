#pragma once

#include "App/Ostrel.App/Themes/PaletteValue.h"
#include "App/Ostrel.App/Themes/VectorArt.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace Ostrel::App::Themes {

// The brand's colours, brushes and two control-theme values; the same in
// every theme variant. Brushes are built on first lookup and then shared.
class TavrinResources {
public:
    static const QStringList& Keys();
    // The value of a key, or none for another key.
    static const PaletteValue* Lookup(const QString& key);
    static bool IsBuilt(const QString& key);
};

// The brand's vector images: TnMarkImage, TnLogoOnLightImage,
// TnLogoOnDarkImage and TnWavesImage, each built on first lookup and shared.
class TavrinArt {
public:
    static const QStringList& Keys();
    // The image of a key, or none. "TnLogoImage" is the logo for the base of
    // the variant given (light or dark).
    static const VectorImage* Lookup(const QString& key, const QString& variantKey = QString());
    // A rendered picture of an image at a size, kept for later lookups of
    // the same key and size.
    static QImage Rendered(const QString& key, const QSize& size, const QString& variantKey = QString());

    // The wave backdrop's curve at fraction t of a family: "M-150 y0Cx1 c1 x2 c2 1750 y3".
    struct Curve {
        int Y0, C1, C2, Y3;
    };
    static Curve UpperCurve(double t);
    static Curve LowerCurve(double t);
};

} // namespace Ostrel::App::Themes
