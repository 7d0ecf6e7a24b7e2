/*
 * Turns the clipboard's picture into PNG bytes and PNG bytes back into a clipboard picture; both
 * tasks run straight through without awaiting anything.
 */
#include "ClipboardImages.h"

#include "contracts/Screen/ClipboardImageProtocol.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

namespace Ostrel::App::Views {

QCoro::Task<std::optional<QByteArray>> ClipboardImages::ReadPngAsync(QClipboard* clipboard)
{
    if (!clipboard)
        co_return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage())
        co_return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        co_return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A picture that is there but cannot be encoded throws, so the caller can tell it from an
    // empty clipboard.
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("the clipboard picture cannot be encoded as PNG");
    co_return png;
}

QCoro::Task<bool> ClipboardImages::WritePngAsync(QClipboard* clipboard, QByteArray png)
{
    if (!clipboard || !Contracts::Screen::ClipboardImageProtocol::IsShareable(png))
        co_return false;
    QImage image;
    // Decoding comes before setImage, so bytes that fail it leave the clipboard as it was.
    if (!image.loadFromData(png, "PNG"))
        co_return false;
    clipboard->setImage(image);
    co_return true;
}

} // namespace Ostrel::App::Views
