#pragma once

#include "media/DecodedImage.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Ostrel::App::ViewModels {

// Carries the newest camera frame of one direction to the UI thread. Frames
// come from the customer's camera or this side's: a frame of a non-positive
// size or with fewer bytes than its picture is dropped. At most one apply is
// posted at a time; it draws the newest frame. UI thread except Push.
class CameraPicture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage Bitmap READ Bitmap NOTIFY Changed)
public:
    explicit CameraPicture(QObject* parent = nullptr);
    ~CameraPicture() override;

    // Any thread. The image's buffer is the caller's and reused for its next
    // frame: the picture's bytes are copied before this returns.
    void Push(const Media::DecodedImage& image);
    // A pusher that outlives the picture: a frame pushed after the picture
    // went is dropped. For handlers on media threads.
    std::function<void(const Media::DecodedImage&)> Pusher() const;

    // Frames are taken from now on.
    void Activate();
    // Takes no more frames, drops the buffered one and the bitmap.
    void Clear();
    bool IsActive() const;

    // RGB32 (BGRA bytes, opaque), or null; reused while its size stays.
    const QImage& Bitmap() const { return m_bitmap; }

signals:
    // The bitmap was redrawn, replaced or dropped.
    void Changed();

private:
    struct Feed;
    static void PushTo(const std::shared_ptr<Feed>& feed, const Media::DecodedImage& image);
    void Apply();

    const std::shared_ptr<Feed> m_feed;
    QImage m_bitmap;
};

} // namespace Ostrel::App::ViewModels
