/*
 * Provides an icon whose pictures are drawn on demand from the vector mark in TavrinArt. A request
 * for a size goes through pixmap to Square, which renders the mark once per side length and keeps
 * the result for all engines. Where the mark is missing or has an empty natural size, the icon
 * reports itself null, offers no sizes and gives null pixmaps.
 */
#include "App/Ostrel.App/Themes/BrandIcon.h"

#include "App/Ostrel.App/Themes/TavrinArt.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>

namespace Ostrel::App::Themes {

namespace {

// The sizes offered to whoever asks for a list; pixmap draws other sides too.
constexpr int IconSides[] = { 16, 24, 32, 48, 64, 256 };

// The brand mark centred on a square; each side drawn once, when first asked
// for, so that making a window costs no drawing before its first frame.
class BrandIconEngine final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The shorter side counts: a request for 48 x 32 gives a 32 x 32 picture.
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        const QImage& square = Square(side);
        if (square.isNull())
            return {};
        const QPixmap normal = QPixmap::fromImage(square);
        if (mode == QIcon::Normal)
            return normal;
        // The disabled and selected looks as a plain pixmap icon makes them.
        return QIcon(normal).pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Asked for in device pixels and drawn into the logical rectangle, so it stays sharp on a
        // scaled screen: 16 x 16 at a ratio of 2 draws the 32 picture.
        const QPixmap drawn = pixmap(rect.size() * painter->device()->devicePixelRatioF(), mode, state);
        painter->drawPixmap(rect, drawn);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return { side, side };
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        if (!HasMark())
            return {};
        QList<QSize> sizes;
        for (int side : IconSides)
            sizes.append(QSize(side, side));
        return sizes;
    }

    bool isNull() override { return !HasMark(); }
    QString key() const override { return QStringLiteral("BrandIconEngine"); }
    // An engine holds no state of its own, so a new one is an equal copy.
    QIconEngine* clone() const override { return new BrandIconEngine; }

private:
    static const VectorImage* Mark()
    {
        const auto* mark = TavrinArt::Lookup(QStringLiteral("TnMarkImage"));
        // An empty natural size could not be scaled to fit a square, so such a mark counts as
        // none.
        return mark && !mark->NaturalSize().isEmpty() ? mark : nullptr;
    }
    static bool HasMark() { return Mark() != nullptr; }

    // Kept as images: they outlive the application object at exit, pixmaps may not.
    static const QImage& Square(int side)
    {
        static QHash<int, QImage> squares;
        if (const auto it = squares.constFind(side); it != squares.cend())
            return *it;
        QImage square;
        if (const auto* mark = Mark()) {
            // A mark of 200 x 100 on a side of 32 is rendered at 32 x 16 and placed at y = 8, with
            // the rest left transparent.
            const QSizeF fitted = mark->NaturalSize().scaled(side, side, Qt::KeepAspectRatio);
            const QImage drawn = TavrinArt::Rendered(QStringLiteral("TnMarkImage"), fitted.toSize());
            square = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            square.fill(Qt::transparent);
            QPainter painter(&square);
            painter.drawImage(QPointF((side - drawn.width()) / 2.0, (side - drawn.height()) / 2.0), drawn);
        }
        // A null image is kept as well, so a side asked for without a mark stays null later. The
        // reference leads into the hash, where a later insert may move it: use it before asking
        // for another side.
        return *squares.insert(side, square);
    }
};

} // namespace

QIcon BrandIcon()
{
    // The QIcon takes ownership of the engine.
    return QIcon(new BrandIconEngine);
}

} // namespace Ostrel::App::Themes
