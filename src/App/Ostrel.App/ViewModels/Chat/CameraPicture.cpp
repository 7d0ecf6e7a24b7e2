#include "CameraPicture.h"

#include "common/PostToUi.h"

#include <cstring>
#include <utility>

namespace Ostrel::App::ViewModels {

namespace {

// 96 DPI.
constexpr int DotsPerMeter = 3780;

} // namespace

// What the media threads reach; the owner is cleared when the picture goes.
struct CameraPicture::Feed {
    std::mutex Lock;
    QByteArray Buffer;
    int Width = 0;
    int Height = 0;
    bool Pending = false;
    CameraPicture* Owner = nullptr;
    // Written on the UI thread, read by pushers without the lock.
    std::atomic<bool> Active { false };
};

CameraPicture::CameraPicture(QObject* parent)
    : QObject(parent)
    , m_feed(std::make_shared<Feed>())
{
    m_feed->Owner = this;
}

CameraPicture::~CameraPicture()
{
    std::lock_guard lock(m_feed->Lock);
    m_feed->Owner = nullptr;
}

void CameraPicture::Push(const Media::DecodedImage& image)
{
    PushTo(m_feed, image);
}

std::function<void(const Media::DecodedImage&)> CameraPicture::Pusher() const
{
    return [feed = m_feed](const Media::DecodedImage& image) { PushTo(feed, image); };
}

void CameraPicture::PushTo(const std::shared_ptr<Feed>& feed, const Media::DecodedImage& image)
{
    if (!feed->Active.load())
        return;
    if (image.Width <= 0 || image.Height <= 0)
        return;
    // At most (2^31 - 1)^2 x 4, which fits; the buffer is the bound.
    const quint64 needed = quint64(image.Width) * quint64(image.Height) * 4;
    if (needed > quint64(image.Bgra.size()))
        return;
    const auto count = static_cast<qsizetype>(needed);
    std::lock_guard lock(feed->Lock);
    if (!feed->Owner)
        return;
    if (feed->Buffer.size() != count)
        feed->Buffer = QByteArray(count, Qt::Uninitialized);
    std::memcpy(feed->Buffer.data(), image.Bgra.constData(), static_cast<size_t>(count));
    feed->Width = image.Width;
    feed->Height = image.Height;
    if (feed->Pending)
        return; // the pending apply shows this newer frame
    feed->Pending = true;
    // Under the lock, so that the owner cannot go before the post.
    CameraPicture* owner = feed->Owner;
    PostTo(
        owner, [owner] { owner->Apply(); }, Qt::HighEventPriority);
}

void CameraPicture::Apply()
{
    QImage replaced;
    {
        std::lock_guard lock(m_feed->Lock);
        m_feed->Pending = false;
        if (m_feed->Buffer.isEmpty() || !m_feed->Active.load())
            return;
        const int width = m_feed->Width;
        const int height = m_feed->Height;
        if (m_bitmap.isNull() || m_bitmap.width() != width || m_bitmap.height() != height) {
            QImage made(width, height, QImage::Format_RGB32);
            if (made.isNull())
                return;
            made.setDotsPerMeterX(DotsPerMeter);
            made.setDotsPerMeterY(DotsPerMeter);
            replaced = std::exchange(m_bitmap, std::move(made));
        }
        const qsizetype stride = m_bitmap.bytesPerLine();
        uchar* target = m_bitmap.bits();
        const auto* source = reinterpret_cast<const quint32*>(m_feed->Buffer.constData());
        for (int row = 0; row < height; ++row) {
            auto* line = reinterpret_cast<quint32*>(target + row * stride);
            const quint32* from = source + qsizetype(row) * width;
            // Opaque whatever the sender put in the alpha bytes.
            for (int x = 0; x < width; ++x)
                line[x] = from[x] | 0xff000000u;
        }
    }
    emit Changed();
    // A replaced bitmap goes only now, after every view has moved on.
}

void CameraPicture::Activate()
{
    m_feed->Active.store(true);
}

bool CameraPicture::IsActive() const
{
    return m_feed->Active.load();
}

void CameraPicture::Clear()
{
    m_feed->Active.store(false);
    {
        std::lock_guard lock(m_feed->Lock);
        m_feed->Buffer = QByteArray();
        m_feed->Width = 0;
        m_feed->Height = 0;
    }
    if (m_bitmap.isNull())
        return;
    const QImage dropped = std::exchange(m_bitmap, QImage());
    emit Changed();
}

} // namespace Ostrel::App::ViewModels
