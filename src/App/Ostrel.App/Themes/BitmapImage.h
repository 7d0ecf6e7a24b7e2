#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

// Shows a QImage from a model, scaled without smoothing so that a QR code's
// modules stay sharp:  BitmapImage { image: page.SetupQrCode; width: 180; height: 180 }
class BitmapImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY imageChanged)
public:
    explicit BitmapImage(QQuickItem* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    bool isEmpty() const { return m_image.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void imageChanged();

private:
    QImage m_image;
};

} // namespace Ostrel::App::Themes
