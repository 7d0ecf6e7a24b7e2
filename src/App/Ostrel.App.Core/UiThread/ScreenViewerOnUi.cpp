/*
 * Moves a screen session's signals to the adapter's thread by two routes. Most go through the
 * relay's ordered queue, while pointer positions and images use urgent posts that overtake it. An
 * image itself never travels in a post: the emitting thread stores it in a per-screen slot, and
 * the post only carries the screen number. The receiver must answer ImageReady with TakeImage,
 * which also re-arms the next post for that screen.
 */
#include "ScreenViewerOnUi.h"

#include <array>

namespace Ostrel::App::Core {

using Realtime::IScreenSession;

// Shared with the ImageReady connection, so an emission still running while the adapter is
// destroyed writes to live slots.
struct ScreenViewerOnUi::Images {
    std::array<std::atomic<Realtime::ScreenImage*>, MaxScreens> Latest {};
    // 1 from the post until the next TakeImage; a receiver that skips the take gets no further
    // ImageReady for that screen.
    std::array<std::atomic<int>, MaxScreens> Posted {};

    // Frees an image stored after the adapter's destructor had emptied the slots.
    ~Images()
    {
        for (auto& slot : Latest)
            delete slot.exchange(nullptr);
    }
};

ScreenViewerOnUi::ScreenViewerOnUi(IScreenSession* viewer, QObject* parent)
    : QObject(parent)
    , m_viewer(UiRelay::Required(viewer, "viewer"))
    , m_images(std::make_shared<Images>())
    , m_relay(this, viewer, UiRelay::OwnThread::Direct)
{
    m_relay.Forward(viewer, &IScreenSession::StateChanged, this, &ScreenViewerOnUi::StateChanged);
    m_relay.Forward(viewer, &IScreenSession::LayoutChanged, this, &ScreenViewerOnUi::LayoutChanged);
    m_relay.Forward(viewer, &IScreenSession::PointerShapeChanged, this, &ScreenViewerOnUi::PointerShapeChanged);
    m_relay.Forward(viewer, &IScreenSession::ClipboardReceived, this, &ScreenViewerOnUi::ClipboardReceived);
    m_relay.Forward(viewer, &IScreenSession::ClipboardImageReceived, this, &ScreenViewerOnUi::ClipboardImageReceived);
    m_relay.Forward(viewer, &IScreenSession::ClipboardFilesAnnounced, this, &ScreenViewerOnUi::ClipboardFilesAnnounced);
    m_relay.Forward(viewer, &IScreenSession::ResolutionChanged, this, &ScreenViewerOnUi::ResolutionChanged);
    const UiRelay::UrgentPost urgent = m_relay.Urgent();
    m_relay.Watch(viewer, &IScreenSession::PointerMoved,
        [this, urgent](IScreenSession* from, const Contracts::Screen::PointerPosition& position) {
            urgent([this, from, position] { emit PointerMoved(from, position); });
        });
    // On the decode threads: the newest image of each screen waits in its
    // slot, and one post per screen wakes the receiver.
    m_relay.Watch(viewer, &IScreenSession::ImageReady,
        [this, urgent, images = m_images](IScreenSession* from, const Realtime::ScreenImage& image) {
            const int screen = image.Screen;
            if (screen < 0 || screen >= MaxScreens) {
                from->CountSkippedFrame();
                from->ReturnBuffer(image.Image.Bgra);
                return;
            }
            // The exchange gives this thread sole ownership of the older image, so no lock is
            // needed. If A, B and C arrive before the UI thread runs, A posts, B sends back A's
            // buffer, C sends back B's, and the one post finds C.
            std::unique_ptr<Realtime::ScreenImage> replaced(
                images->Latest[screen].exchange(new Realtime::ScreenImage(image)));
            if (replaced) {
                from->CountSkippedFrame();
                from->ReturnBuffer(std::move(replaced->Image.Bgra));
            }
            if (images->Posted[screen].exchange(1) == 1)
                return;
            urgent([this, from, screen] { emit ImageReady(from, screen); });
        });
    m_relay.Forward(viewer, &IScreenSession::RecordingInterrupted, this, &ScreenViewerOnUi::RecordingInterrupted);
}

ScreenViewerOnUi::~ScreenViewerOnUi()
{
    // Closing first cuts the connections, so emptying the slots does not compete with new
    // emissions. The viewer must still exist here, as leftover buffers are handed to it.
    m_relay.Close();
    for (int screen = 0; screen < MaxScreens; ++screen)
        if (auto image = TakeImage(screen))
            m_viewer->ReturnBuffer(std::move(image->Image.Bgra));
}

std::optional<Realtime::ScreenImage> ScreenViewerOnUi::TakeImage(int screen)
{
    if (screen < 0 || screen >= MaxScreens)
        return std::nullopt;
    // The flag first: an image stored after the take posts again.
    m_images->Posted[screen].exchange(0);
    // An image stored between the two exchanges is taken here although it has posted again; that
    // later post then finds the slot empty, which is a normal result.
    std::unique_ptr<Realtime::ScreenImage> image(m_images->Latest[screen].exchange(nullptr));
    if (!image)
        return std::nullopt;
    return std::move(*image);
}

} // namespace Ostrel::App::Core
