#pragma once

#include "App/Ostrel.App.Core/Viewer/CapturedScreen.h"
#include "contracts/Screen/PointerProtocol.h"
#include "contracts/Screen/ScreenInfo.h"
#include "media/DecodedImage.h"

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QSinglePointEvent;

namespace Ostrel::App::Views {

class PointerImage;
class ScreenPicture;

// One remote monitor of a screen session: its newest picture fitted into the
// item with black bars, the remote pointer over it, and the mapping of local
// pointer positions to fractions of the monitor. Children in order: the
// picture, then the pointer overlay; an annotation layer goes between them,
// at child index 1. UI thread only.
class ScreenSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen viewer makes a surface for each remote monitor.")
public:
    explicit ScreenSurface(int screenIndex, QQuickItem* parent = nullptr);
    ~ScreenSurface() override;

    int ScreenIndex() const { return m_screenIndex; }

    // Copies the picture's rows; the image's buffer may go back to its pool
    // as soon as this returns, and may be longer than the picture. A picture
    // of another size replaces the bitmap and lays the panel out again.
    // Throws ArgumentError ("image") for an image of no size or with fewer
    // bytes than its picture.
    void Present(const Media::DecodedImage& image);

    // The newest picture (RGB32, 96 DPI), or none.
    const QImage* Bitmap() const;
    // The bitmap's pixel size; none while there is no bitmap.
    std::optional<QSize> ImageSize() const;
    // Where the picture is drawn inside the surface; none without a bitmap.
    std::optional<QRectF> DisplayRect() const;

    // A position relative to the surface as fractions of the remote monitor:
    // clamped into 0..1, or none when outside the picture.
    std::optional<QPointF> Normalize(QPointF position, bool clamp) const;
    std::optional<QPointF> Normalize(const QSinglePointEvent& event, bool clamp) const;

    // Places the remote pointer's image with its hot spot on the position,
    // or hides it. A null pointer bitmap is none.
    void ShowPointer(const std::optional<Contracts::Screen::PointerPosition>& position,
        const std::optional<Contracts::Screen::PointerShape>& shape, const QImage& pointerBitmap, bool hide);

    // A copy of the picture at the screen's desktop place ((0, 0) without
    // one); none without a bitmap.
    std::optional<Core::Realtime::CapturedScreen> Capture(
        const std::optional<Contracts::Screen::ScreenInfo>& screen) const;

    // The pointer overlay's image, for tests.
    const PointerImage* Pointer() const { return m_pointer; }

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    const int m_screenIndex;
    ScreenPicture* const m_picture;
    QQuickItem* const m_overlay;
    PointerImage* const m_pointer;
};

} // namespace Ostrel::App::Views
