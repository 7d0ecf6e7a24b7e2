/*
 * Builds the tracks and channels in the constructor, before an offer can be asked for, so that the
 * offer can describe them. Incoming frames go from the library through the static FrameCallback
 * and Guard to OnFrame, which tells sound from screens by track id, counts the screen frames and
 * emits a signal. Outgoing text leaves by channel id through Send, or by label through the base
 * class. Track and channel ids stay fixed after construction; the two traffic counters are atomic,
 * as library threads write them while others read.
 */
#include "ScreenReceiverPeer.h"

#include "Rtc.h"
#include "transport/Files/RtcFileChannel.h"

#include "common/Errors.h"
#include "contracts/Screen/PointerProtocol.h"
#include "contracts/Screen/ScreenLayoutProtocol.h"

namespace Ostrel::Transport {

namespace {

const QString VideoProfile = QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
const QString OpusProfile = QStringLiteral("minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1");
const QString StreamId = QStringLiteral("ostrel");

} // namespace

ScreenReceiverPeer::ScreenReceiverPeer(const std::optional<QStringList>& iceServers, QObject* parent)
    : RtcPeer(iceServers, true, parent)
{
    const int pc = PeerConnectionId();
    for (int screen = 0; screen < ScreenCount; ++screen) {
        TrackInit init;
        init.Direction = TrackDirection::ReceiveOnly;
        init.Codec = TrackCodec::H264;
        // Gives the screens payload types 96 to 99, distinct from each other and from the 111 used
        // for sound.
        init.PayloadType = 96 + screen;
        init.Ssrc = RtcRandom::Ssrc();
        init.Mid = Contracts::Screen::ScreenLayoutProtocol::TrackMid(screen);
        init.Name = QStringLiteral("video");
        // Screens and sound carry the same stream id, which groups them in one media stream;
        // TrackId tells them apart.
        init.Msid = StreamId;
        init.TrackId = QStringLiteral("screen") + QString::number(screen);
        init.Profile = VideoProfile;
        const int track = Rtc::AddTrackEx(pc, init);
        m_screenTracks[static_cast<size_t>(screen)] = track;
        // The reverse of m_screenTracks: a frame callback brings the track id, and OnFrame needs
        // the screen number.
        m_screenByTrack.insert(track, screen);
        Rtc::SetH264Depacketizer(track, NalSeparator::LongStartSequence);
        Rtc::ChainRtcpReceivingSession(track);
        // Set before the callback, which finds its peer through this pointer: a frame arriving
        // without it would be dropped by Guard.
        Rtc::SetUserPointer(track, UserPointer());
        Rtc::SetFrameCallback(track, &ScreenReceiverPeer::FrameCallback);
    }

    TrackInit sound;
    sound.Direction = TrackDirection::ReceiveOnly;
    sound.Codec = TrackCodec::Opus;
    sound.PayloadType = 111;
    sound.Ssrc = RtcRandom::Ssrc();
    sound.Mid = QStringLiteral("audio");
    sound.Name = QStringLiteral("audio");
    sound.Msid = StreamId;
    sound.TrackId = QStringLiteral("sound");
    sound.Profile = OpusProfile;
    m_soundTrack = Rtc::AddTrackEx(pc, sound);
    Rtc::SetOpusDepacketizer(m_soundTrack);
    Rtc::ChainRtcpReceivingSession(m_soundTrack);
    Rtc::SetUserPointer(m_soundTrack, UserPointer());
    Rtc::SetFrameCallback(m_soundTrack, &ScreenReceiverPeer::FrameCallback);

    const auto reliable = DataChannelInit::Reliable();
    m_inputReliable = Rtc::CreateDataChannelEx(pc, QStringLiteral("input-reliable"), reliable);
    m_inputMotion
        = Rtc::CreateDataChannelEx(pc, QStringLiteral("input-motion"), DataChannelInit::UnorderedNoRetransmission());
    // Registers the channel with the base class so that SendOnChannel can find it by label. The
    // two input channels also keep their ids in members, since callers send on them by id; the
    // five below are reached by label alone.
    Track(m_inputReliable);
    Track(m_inputMotion);
    for (const auto& [label, init] : { std::pair { QStringLiteral("screen-feedback"), reliable },
             std::pair { QStringLiteral("pointer-motion"), DataChannelInit::UnorderedNoRetransmission() },
             std::pair { QStringLiteral("pointer-shape"), reliable }, std::pair { QStringLiteral("files"), reliable },
             std::pair { QStringLiteral("elevation"), reliable } })
        Track(Rtc::CreateDataChannelEx(pc, label, init));
}

ScreenReceiverPeer::~ScreenReceiverPeer()
{
    // No callback may find this peer once its members start to go.
    Dispose();
}

void ScreenReceiverPeer::FrameCallback(int track, const char* data, int size, const rtcFrameInfo* info, void* pointer)
{
    // Guard finds the live peer and keeps exceptions from crossing into the library. The cast
    // yields null for a peer that is not a ScreenReceiverPeer, and the frame is then dropped.
    Guard(pointer, [&](RtcPeer& peer) {
        if (auto* self = qobject_cast<ScreenReceiverPeer*>(&peer))
            self->OnFrame(track, data, size, info);
    });
}

void ScreenReceiverPeer::OnFrame(int track, const char* data, int size, const rtcFrameInfo* info)
{
    // Screen starts at 0 and keeps that value for sound, where it has no meaning; video frames get
    // their real number below.
    ReceivedFrame frame { Rtc::FrameBytes(data, size), Rtc::FrameTimestamp(info), 0 };
    if (track == m_soundTrack) {
        emit AudioReceived(frame);
        return;
    }
    // A frame from a track that is neither the sound nor a registered screen is ignored and not
    // counted.
    const auto it = m_screenByTrack.constFind(track);
    if (it == m_screenByTrack.cend())
        return;
    frame.Screen = *it;
    // Relaxed order is enough because the counters guard no other data. A reader may see the bytes
    // of a frame before its count, so the two totals can differ by frames in progress.
    m_receivedBytes.fetch_add(frame.Data.size(), std::memory_order_relaxed);
    m_receivedFrames.fetch_add(1, std::memory_order_relaxed);
    emit FrameReceived(frame);
}

bool ScreenReceiverPeer::Send(int channelId, const QString& text)
{
    // Tests for null, not for empty: an empty non-null text goes on to the channel. The test comes
    // first, so a null text throws even after Dispose.
    if (text.isNull())
        throw ArgumentError(QStringLiteral("text"));
    if (IsDisposed())
        return false;
    try {
        if (!Rtc::IsOpen(channelId))
            return false;
        return Rtc::SendMessage(channelId, text.toUtf8());
    } catch (const RtcLibraryNotFound&) {
        // A library that cannot be loaded counts as a channel that is not open; other exceptions
        // reach the caller.
        return false;
    }
}

std::int32_t ScreenReceiverPeer::MotionBuffered() const
{
    if (IsDisposed())
        return 0;
    try {
        const int amount = Rtc::GetBufferedAmount(m_inputMotion);
        // A negative answer from the library becomes 0, so callers can compare the result with a
        // threshold directly.
        return amount < 0 ? 0 : amount;
    } catch (const RtcLibraryNotFound&) {
        return 0;
    }
}

void ScreenReceiverPeer::RequestKeyFrame(int screen)
{
    // The range is checked before the cast below, where -1 would become a huge array index.
    if (IsDisposed() || screen < 0 || screen >= ScreenCount)
        return;
    try {
        Rtc::RequestKeyframe(m_screenTracks[static_cast<size_t>(screen)]);
    } catch (const RtcLibraryNotFound&) {
    }
}

bool ScreenReceiverPeer::RequestPointerRefresh()
{
    // False when the "pointer-shape" channel is not open yet; the request is not queued, so the
    // caller has to ask again.
    return SendOnChannel(QStringLiteral("pointer-shape"), Contracts::Screen::PointerProtocol::RefreshMessage());
}

// Handlers left empty are skipped. Connections add up: a second call with the same handlers makes
// each of them run twice per event.
void ScreenReceiverPeer::Subscribe(ScreenPeerHandlers handlers)
{
    // Direct connections: the handlers run on the library's threads, and go
    // with this peer.
    if (handlers.Frame)
        connect(this, &ScreenReceiverPeer::FrameReceived, this, std::move(handlers.Frame), Qt::DirectConnection);
    if (handlers.Audio)
        connect(this, &ScreenReceiverPeer::AudioReceived, this, std::move(handlers.Audio), Qt::DirectConnection);
    if (handlers.State)
        connect(this, &RtcPeer::StateChanged, this, std::move(handlers.State), Qt::DirectConnection);
    if (handlers.Message)
        connect(this, &RtcPeer::MessageReceived, this, std::move(handlers.Message), Qt::DirectConnection);
}

bool ScreenReceiverPeer::HasScreenTracks() const
{
    // One valid track is enough for true.
    for (int track : m_screenTracks)
        if (track >= 0)
            return true;
    return false;
}

std::shared_ptr<IFileChannel> ScreenReceiverPeer::FileChannel()
{
    return std::make_shared<RtcFileChannel>(this);
}

int ScreenReceiverPeer::ScreenTrack(int screen) const
{
    // The same bounds as RequestKeyFrame, but an outside number gives -1 rather than being
    // ignored.
    return screen >= 0 && screen < ScreenCount ? m_screenTracks[static_cast<size_t>(screen)] : -1;
}

} // namespace Ostrel::Transport
