/*
 * Sets up the data channels and media tracks of a connection and carries voice and camera media
 * over them in both directions. The offering side creates them in the constructor. Outgoing media
 * goes through SendOn, with an RTP timestamp computed from the sample or capture position and the
 * track's random base. Incoming frames and keyframe requests reach static callbacks, pass through
 * Guard to the peer and leave as signals.
 */
#include "FileLinkPeer.h"

#include "Rtc.h"

#include "contracts/Files/VoiceProtocol.h"

namespace Ostrel::Transport {

namespace {

const QString VideoProfile = QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
const QString OpusProfile = QStringLiteral("minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1");
const QString StreamId = QStringLiteral("ostrel");
constexpr std::uint16_t MaxFragmentSize = 1200;

// The sum modulo 2^32: conversion to an unsigned type wraps by definition.
std::uint32_t Wrapped(std::uint32_t base, std::int64_t offset)
{
    // A negative offset works too: -1 converts to 4294967295, and adding that modulo 2^32
    // subtracts one. Base 4294967295 with offset 2 gives 1.
    return base + static_cast<std::uint32_t>(offset);
}

} // namespace

FileLinkPeer::FileLinkPeer(const std::optional<QStringList>& iceServers, bool offerer, bool voice, bool camera,
    QObject* parent)
    : RtcPeer(iceServers, offerer, parent)
{
    // The answering side creates no channels or tracks here. For the offerer each stage needs the
    // one before, so camera without voice adds nothing beyond the files channel.
    if (!offerer)
        return;
    AddChannel(QStringLiteral("files"));
    if (!voice)
        return;
    AddChannel(QStringLiteral("voice"));
    m_voiceOut = AddSender(QStringLiteral("voice-tech"), false);
    m_voiceIn = AddReceiver(QStringLiteral("voice-client"), false);
    if (!camera)
        return;
    m_cameraOut = AddSender(QStringLiteral("cam-tech"), true);
    m_cameraIn = AddReceiver(QStringLiteral("cam-client"), true);
}

FileLinkPeer::~FileLinkPeer()
{
    // No callback may find this peer once its members start to go.
    Dispose();
}

void FileLinkPeer::AddChannel(const QString& label)
{
    Track(Rtc::CreateDataChannelEx(PeerConnectionId(), label, DataChannelInit::Reliable()));
}

FileLinkPeer::SendingTrack FileLinkPeer::AddSender(const QString& label, bool video)
{
    SendingTrack out;
    // The same SSRC goes to the track, which announces it in the description, and to the
    // packetizer, which stamps it on packets; the two must agree. The base timestamp is kept
    // because later timestamps are offsets from it.
    out.Ssrc = RtcRandom::Ssrc();
    out.BaseTimestamp = RtcRandom::BaseTimestamp();
    TrackInit init;
    init.Direction = TrackDirection::SendOnly;
    init.Codec = video ? TrackCodec::H264 : TrackCodec::Opus;
    init.PayloadType = video ? 102 : 111;
    init.Ssrc = out.Ssrc;
    init.Mid = label;
    init.Name = video ? QStringLiteral("video") : QStringLiteral("audio");
    init.Msid = StreamId;
    init.TrackId = label;
    init.Profile = video ? VideoProfile : OpusProfile;
    const int track = Rtc::AddTrackEx(PeerConnectionId(), init);

    PacketizerInit packetizer;
    packetizer.Ssrc = out.Ssrc;
    packetizer.Cname = video ? QStringLiteral("ostrel-camera") : QStringLiteral("ostrel-voice");
    packetizer.PayloadType = static_cast<std::uint8_t>(init.PayloadType);
    // These rates fix the units of the timestamps: VoiceTimestamp counts 48000 a second and
    // CameraTimestamp 90000.
    packetizer.ClockRate = video ? 90000 : 48000;
    packetizer.SequenceNumber = RtcRandom::SequenceNumber();
    packetizer.Timestamp = out.BaseTimestamp;
    packetizer.MaxFragmentSize = MaxFragmentSize;
    if (video) {
        // The camera encoder may write long or short start codes.
        packetizer.Separator = NalSeparator::StartSequence;
        Rtc::SetH264Packetizer(track, packetizer);
        Rtc::ChainRtcpSrReporter(track);
        Rtc::ChainRtcpNackResponder(track, 512);
        // Set before the handler is chained, since PliCallback finds the peer through this
        // pointer.
        Rtc::SetUserPointer(track, UserPointer());
        Rtc::ChainPliHandler(track, &FileLinkPeer::PliCallback);
        // 2,000,000 bits per second in 5 ms steps is 10,000 bits, or 1250 bytes, a step: slightly
        // more than one fragment of 1200 bytes.
        Rtc::ChainPacingHandler(track, 2000000.0, 5);
    } else {
        Rtc::SetOpusPacketizer(track, packetizer);
        Rtc::ChainRtcpSrReporter(track);
    }
    out.Id = track;
    return out;
}

int FileLinkPeer::AddReceiver(const QString& label, bool video)
{
    TrackInit init;
    init.Direction = TrackDirection::ReceiveOnly;
    init.Codec = video ? TrackCodec::H264 : TrackCodec::Opus;
    init.PayloadType = video ? 103 : 112;
    // A receiving track needs an SSRC as well: Track::RequestKeyframe names it as the sender of
    // its PLI.
    init.Ssrc = RtcRandom::Ssrc();
    init.Mid = label;
    init.Name = video ? QStringLiteral("video") : QStringLiteral("audio");
    init.Msid = StreamId;
    init.TrackId = label;
    init.Profile = video ? VideoProfile : OpusProfile;
    const int track = Rtc::AddTrackEx(PeerConnectionId(), init);
    if (video)
        Rtc::SetH264Depacketizer(track, NalSeparator::LongStartSequence);
    else
        Rtc::SetOpusDepacketizer(track);
    Rtc::ChainRtcpReceivingSession(track);
    // The pointer comes before the callback, so the first frame can already find its peer.
    Rtc::SetUserPointer(track, UserPointer());
    Rtc::SetFrameCallback(track, &FileLinkPeer::FrameCallback);
    return track;
}

void FileLinkPeer::FrameCallback(int track, const char* data, int size, const rtcFrameInfo* info, void* pointer)
{
    Guard(pointer, [&](RtcPeer& peer) {
        if (auto* self = qobject_cast<FileLinkPeer*>(&peer))
            self->OnFrame(track, data, size, info);
    });
}

void FileLinkPeer::PliCallback(int track, void* pointer)
{
    Guard(pointer, [track](RtcPeer& peer) {
        if (auto* self = qobject_cast<FileLinkPeer*>(&peer))
            self->OnPli(track);
    });
}

void FileLinkPeer::OnFrame(int track, const char* data, int size, const rtcFrameInfo* info)
{
    // A negative id stands for a track that was not created, so it must not match a member that is
    // negative for the same reason.
    if (track < 0 || (track != m_voiceIn && track != m_cameraIn))
        return;
    const ReceivedFrame frame { Rtc::FrameBytes(data, size), Rtc::FrameTimestamp(info), 0 };
    if (track == m_voiceIn)
        emit VoiceReceived(frame);
    else
        emit CameraReceived(frame);
}

void FileLinkPeer::OnPli(int track)
{
    if (m_cameraOut.Id >= 0 && track == m_cameraOut.Id)
        emit CameraKeyFrameRequested();
}

std::uint32_t FileLinkPeer::VoiceTimestamp(std::uint32_t base, std::int64_t samplePosition)
{
    // One sample is one unit, so the position is added unscaled. Base 4294967000 and position 960
    // wrap to 664.
    return Wrapped(base, samplePosition);
}

std::uint32_t FileLinkPeer::CameraTimestamp(std::uint32_t base, std::int64_t captureTicks)
{
    // ticks × 9 / 1000 toward zero, split so that no product can overflow:
    // quotient and remainder share the sign of the ticks.
    const std::int64_t units = captureTicks / 1000 * 9 + captureTicks % 1000 * 9 / 1000;
    return Wrapped(base, units);
}

bool FileLinkPeer::SendVoice(QByteArrayView packet, std::int64_t samplePosition)
{
    return SendOn(m_voiceOut, packet, VoiceTimestamp(m_voiceOut.BaseTimestamp, samplePosition));
}

bool FileLinkPeer::SendCamera(QByteArrayView accessUnit, std::int64_t captureTicks)
{
    return SendOn(m_cameraOut, accessUnit, CameraTimestamp(m_cameraOut.BaseTimestamp, captureTicks));
}

// Returns false instead of throwing when the peer is disposed, the track was not created or is not
// open, or the library cannot be found.
bool FileLinkPeer::SendOn(const SendingTrack& out, QByteArrayView bytes, std::uint32_t timestamp)
{
    if (IsDisposed() || out.Id < 0)
        return false;
    try {
        if (!Rtc::IsOpen(out.Id))
            return false;
        // The timestamp belongs to the track, not to the message, so it must be set right before
        // the send, and sends on one track must not interleave between these two calls.
        Rtc::SetTrackRtpTimestamp(out.Id, timestamp);
        return Rtc::SendMessage(out.Id, bytes);
    } catch (const RtcLibraryNotFound&) {
        return false;
    }
}

void FileLinkPeer::RequestCameraKeyFrame()
{
    // The request is silently dropped without a receiving camera track; the caller learns of no
    // failure, here or below.
    if (IsDisposed() || m_cameraIn < 0)
        return;
    try {
        Rtc::RequestKeyframe(m_cameraIn);
    } catch (const RtcLibraryNotFound&) {
    }
}

bool FileLinkPeer::SendMicrophoneState(bool on)
{
    // Microphone and camera state share the voice data channel and are told apart by the words
    // "mic" and "cam". Switching either leaves the media tracks themselves untouched.
    return SendOnChannel(QStringLiteral("voice"), Contracts::Files::VoiceProtocol::FormatState(u"mic", on));
}

bool FileLinkPeer::SendCameraState(bool on)
{
    return SendOnChannel(QStringLiteral("voice"), Contracts::Files::VoiceProtocol::FormatState(u"cam", on));
}

} // namespace Ostrel::Transport
