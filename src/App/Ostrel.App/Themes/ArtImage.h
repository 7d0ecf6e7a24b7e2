#pragma once

#include <QImage>
#include <QQmlPropertyMap>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <future>

namespace Ostrel::App::Themes {

class VariantScope;

// Shows one of the brand's vector images, sharp at its size:
//     ArtImage { art: "TnLogoImage"; width: 223; height: 50 }
// "TnLogoImage" is the light or dark logo after the base of the variant in
// force where the item sits. Its implicit size is the image's natural size.
class ArtImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString art READ art WRITE setArt NOTIFY artChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
public:
    enum FillMode { Stretch, Uniform, UniformToFill };
    Q_ENUM(FillMode)

    explicit ArtImage(QQuickItem* parent = nullptr);

    QString art() const { return m_art; }
    void setArt(const QString& art);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);

    void paint(QPainter* painter) override;

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void artChanged();
    void fillModeChanged();

private:
    // What a picture was drawn for: the image, the size in device pixels and
    // the placement.
    struct PictureKey {
        const void* Image = nullptr;
        QSize Size;
        double Ratio = 1;
        FillMode Mode = Uniform;
        bool operator==(const PictureKey&) const = default;
    };
    PictureKey KeyNow() const;
    void Prepare();

    bool m_painted = false;
    PictureKey m_pictureKey;
    std::shared_future<QImage> m_picture;
    QString m_art;
    FillMode m_fillMode = Uniform;
    VariantScope* m_scope = nullptr;
};

// The brand's resources for markup: Brand.resources.StopBrush and so on.
class BrandQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Brand)
    QML_SINGLETON
    Q_PROPERTY(QQmlPropertyMap* resources READ resources CONSTANT)
public:
    using QObject::QObject;
    QQmlPropertyMap* resources() const;
};

} // namespace Ostrel::App::Themes
