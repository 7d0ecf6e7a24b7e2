/*
 * Keeps one remote monitor's picture and answers the questions that depend on it. Present copies
 * decoded rows into the bitmap held by ScreenPicture; the display rectangle, the position mapping,
 * the pointer's place and the capture are all derived from that bitmap, so they give nothing while
 * there is none. Drawing and mapping both go through ScreenGeometry::Fit, which keeps a local
 * position on the same spot of the picture that the user sees there.
 */
#include "ScreenSurface.h"

#include "App/Ostrel.App/Themes/TextureNode.h"

#include "PointerImage.h"
#include "ScreenGeometry.h"
#include "ScreenPicture.h"

#include "common/Errors.h"

#include <QEvent>
#include <QQuickWindow>

#include <cstring>

namespace Ostrel::App::Views {

using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ScreenInfo;

namespace {

// 96 DPI.
constexpr int DotsPerMeter = 3780;

} // namespace

// Members are initialized in the order the header declares them: the overlay must exist before the
// pointer that becomes its child, and the picture comes before the overlay so that it is stacked
// below.
ScreenSurface::ScreenSurface(int screenIndex, QQuickItem* parent)
    : QQuickItem(parent)
    , m_screenIndex(screenIndex)
    , m_picture(new ScreenPicture(this))
    , m_overlay(new QQuickItem(this))
    , m_pointer(new PointerImage(m_overlay))
{
    setFlag(ItemHasContents);
    setActiveFocusOnTab(true);
    // The overlay and the pointer take no input: the surface gets it.
    m_overlay->setClip(true);
    m_pointer->setVisible(false);
}

ScreenSurface::~ScreenSurface() = default;

void ScreenSurface::Present(const Media::DecodedImage& image)
{
    if (image.Width == 0 && image.Height == 0 && image.Bgra.isNull())
        throw ArgumentError(QStringLiteral("image"));
    // Sizes come from the customer's stream: checked in 64 bits.
    const quint64 rowBytes = quint64(qMax(image.Width, 0)) * 4;
    // Raising a negative width to 0 above stops it from becoming a huge unsigned number. For
    // 32-bit sides the product stays just under 2^64, so it cannot wrap around and pass the test.
    if (image.Width <= 0 || image.Height <= 0 || rowBytes * quint64(image.Height) > quint64(image.Bgra.size()))
        throw ArgumentError(QStringLiteral("image"), QStringLiteral("Image sans taille ou plus courte que sa taille."));
    QImage* bitmap = m_picture->Bitmap();
    if (!bitmap || bitmap->width() != image.Width || bitmap->height() != image.Height) {
        QImage made(image.Width, image.Height, QImage::Format_RGB32);
        // QImage is null when the size is too large or memory runs out. Throwing before Replace
        // leaves the earlier bitmap in place.
        if (made.isNull())
            throw ArgumentError(QStringLiteral("image"), QStringLiteral("Image trop grande."));
        made.setDotsPerMeterX(DotsPerMeter);
        made.setDotsPerMeterY(DotsPerMeter);
        m_picture->Replace(std::move(made));
        // The pointer fetched earlier is of the image that was just let go, so it must be read
        // again.
        bitmap = m_picture->Bitmap();
        // The panel's natural size may have changed.
        if (QQuickItem* parent = parentItem())
            parent->polish();
    }
    uchar* target = bitmap->bits();
    // The source rows are packed at four bytes a pixel, while the target advances by its own line
    // length, hence one copy for each row.
    const qsizetype stride = bitmap->bytesPerLine();
    const char* source = image.Bgra.constData();
    for (int row = 0; row < image.Height; ++row)
        std::memcpy(target + row * stride, source + row * rowBytes, rowBytes);
    // The scene graph does not notice pixels written in place; this marks the texture to be made
    // again.
    m_picture->Redraw();
}

const QImage* ScreenSurface::Bitmap() const
{
    return m_picture->Bitmap();
}

std::optional<QSize> ScreenSurface::ImageSize() const
{
    if (const QImage* bitmap = m_picture->Bitmap())
        return bitmap->size();
    return std::nullopt;
}

std::optional<QRectF> ScreenSurface::DisplayRect() const
{
    const QImage* bitmap = m_picture->Bitmap();
    if (!bitmap)
        return std::nullopt;
    return ScreenGeometry::Fit(size(), bitmap->size());
}

std::optional<QPointF> ScreenSurface::Normalize(QPointF position, bool clamp) const
{
    const auto shown = DisplayRect();
    if (!shown)
        return std::nullopt;
    return ScreenGeometry::Normalize(*shown, position, clamp);
}

std::optional<QPointF> ScreenSurface::Normalize(const QSinglePointEvent& event, bool clamp) const
{
    // The event may have been delivered to a layer above the picture.
    return Normalize(mapFromScene(event.scenePosition()), clamp);
}

void ScreenSurface::ShowPointer(const std::optional<PointerPosition>& position,
    const std::optional<PointerShape>& shape, const QImage& pointerBitmap, bool hide)
{
    // The cache key stands for the image's content, so a call that only moves the pointer leaves
    // its source and size alone.
    if (m_pointer->Source().cacheKey() != pointerBitmap.cacheKey()) {
        m_pointer->SetSource(pointerBitmap);
        // In layout units: the pointer keeps its size whatever the picture's scale.
        if (shape)
            m_pointer->setSize(QSizeF(shape->Width, shape->Height));
    }
    if (!hide && position && position->Visible && shape && !pointerBitmap.isNull()) {
        if (const auto shown = DisplayRect()) {
            if (const auto spot = ScreenGeometry::PointerSpot(*shown, *position, *shape)) {
                m_pointer->setPosition(*spot);
                m_pointer->setVisible(true);
                return;
            }
        }
    }
    // Each failed condition above ends here, so a pointer that cannot be placed disappears instead
    // of staying at its last spot.
    m_pointer->setVisible(false);
}

std::optional<Core::Realtime::CapturedScreen> ScreenSurface::Capture(const std::optional<ScreenInfo>& screen) const
{
    const QImage* bitmap = m_picture->Bitmap();
    if (!bitmap)
        return std::nullopt;
    Core::Realtime::CapturedScreen captured;
    captured.Width = bitmap->width();
    captured.Height = bitmap->height();
    captured.X = screen ? screen->X : 0;
    captured.Y = screen ? screen->Y : 0;
    const qsizetype rowBytes = qsizetype(captured.Width) * 4;
    // Left uninitialized because the loop fills every byte: the captured rows are packed without
    // padding.
    captured.Bgra = QByteArray(rowBytes * captured.Height, Qt::Uninitialized);
    for (int row = 0; row < captured.Height; ++row)
        std::memcpy(captured.Bgra.data() + row * rowBytes, bitmap->constScanLine(row), rowBytes);
    return captured;
}

// The children are not anchored, so their size is passed on by hand. The overlay's size is also
// the area to which the pointer is clipped.
void ScreenSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    m_picture->setSize(newGeometry.size());
    m_overlay->setSize(newGeometry.size());
    update();
}

// After the release, ImageSize, DisplayRect and Capture give none until the next Present, which
// then allocates as it does for a new size.
void ScreenSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Out of a window, the bitmap goes; the next picture makes a new one.
    if (change == ItemSceneChange && !value.window)
        m_picture->Release();
}

// An item's own node is drawn beneath its children, so the black shows only where the picture does
// not reach.
QSGNode* ScreenSurface::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    return Themes::BlackBackdrop(this, node);
}

} // namespace Ostrel::App::Views
