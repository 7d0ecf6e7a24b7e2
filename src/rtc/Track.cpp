/*
 * Negotiates one media section of an SDP exchange and moves its media between the application and
 * the transport. The front of m_chain is the application end: Send walks the chain forwards,
 * Incoming walks it backwards, and both hand the result to Finish. m_chainMutex guards the chain
 * and stays held while handlers run; m_mutex guards the wire, the callback, the CNAME and the
 * remote SSRCs. Neither is held while Finish calls the transport, the frame handler or events.
 * Direction, payload type and the open and negotiated flags are atomics, so they are read without
 * a lock.
 */
#include "Track.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Rtcp.h"
#include "Rtp.h"
#include "include/rtc/rtc.h"

namespace Ostrel::Rtc {

namespace {

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// "rtpmap:96 H264/90000" gives 96 and "h264".
bool ReadRtpmap(const std::string& attribute, int& payloadType, std::string& codec)
{
    if (!StartsWith(attribute, "rtpmap:"))
        return false;
    const size_t space = attribute.find(' ');
    const size_t slash = attribute.find('/', space);
    // A missing space makes the search for the slash fail too. In "rtpmap:111 opus/48000/2" the
    // space is at 10 and the slash at 15, so the codec is the four characters from 11.
    if (space == std::string::npos || slash == std::string::npos)
        return false;
    const auto [end, error] = std::from_chars(attribute.data() + 7, attribute.data() + space, payloadType);
    // The number must fill everything up to the space: "96x" stops early and is refused, and so is
    // an empty number.
    if (error != std::errc() || end != attribute.data() + space)
        return false;
    codec = Lower(attribute.substr(space + 1, slash - space - 1));
    return true;
}

std::string Fmtp(const Description::Media& media, int payloadType)
{
    // The trailing space keeps payload type 9 from matching the line of 96.
    const std::string prefix = "fmtp:" + std::to_string(payloadType) + " ";
    for (const std::string& attribute : media.attributes)
        if (StartsWith(attribute, prefix))
            return attribute.substr(prefix.size());
    return {};
}

// One parameter of an fmtp line ("profile-level-id=42e01f" gives "42e01f").
std::string FmtpValue(const std::string& fmtp, std::string_view name)
{
    size_t start = 0;
    // Equality is allowed because substr at the very end gives an empty item; after the last item
    // start becomes size + 1 and the loop ends.
    while (start <= fmtp.size()) {
        size_t end = fmtp.find(';', start);
        if (end == std::string::npos)
            end = fmtp.size();
        std::string item = fmtp.substr(start, end - start);
        item.erase(0, item.find_first_not_of(' '));
        // Only the comparison is in lower case, so name must be given in lower case, while the
        // value comes back as the remote wrote it.
        if (StartsWith(Lower(item), std::string(name) + "="))
            return item.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// The direction a media section states; RFC 8866 6.7: sendrecv when none.
Track::Direction StatedDirection(const Description::Media& media)
{
    for (const std::string& attribute : media.attributes) {
        if (attribute == "sendonly")
            return Track::Direction::SendOnly;
        if (attribute == "recvonly")
            return Track::Direction::RecvOnly;
        if (attribute == "inactive")
            return Track::Direction::Inactive;
        if (attribute == "sendrecv")
            return Track::Direction::SendRecv;
    }
    return Track::Direction::SendRecv;
}

bool IsHex(const std::string& text)
{
    // The value is copied from the remote's text into our answer, so nothing but exactly six hex
    // digits gets through.
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

bool Sending(Track::Direction d) { return d == Track::Direction::SendOnly || d == Track::Direction::SendRecv; }
bool Receiving(Track::Direction d) { return d == Track::Direction::RecvOnly || d == Track::Direction::SendRecv; }

}


Track::Track(Settings settings)
    : m_settings(std::move(settings)), m_direction(m_settings.direction),
      m_payloadType(static_cast<uint8_t>(m_settings.payloadType))
{
}

bool Track::Sends() const
{
    return Sending(m_direction);
}

bool Track::Receives() const
{
    return Receiving(m_direction);
}

void Track::NegotiateDirection(const Description::Media& remote)
{
    // We send what the remote receives and receive what it sends (RFC 3264 6.1).
    const Direction theirs = StatedDirection(remote);
    // Starts from the configured direction, not the current one, so a second call with the same
    // section gives the same result; AnswerMedia relies on this, as it negotiates here and again
    // through ApplyRemote. Configured SendRecv against a remote "sendonly" gives send false and
    // receive true, hence RecvOnly.
    const bool send = Sending(m_settings.direction) && Receiving(theirs);
    const bool receive = Receiving(m_settings.direction) && Sending(theirs);
    m_direction = send && receive ? Direction::SendRecv
        : send                    ? Direction::SendOnly
        : receive                 ? Direction::RecvOnly
                                  : Direction::Inactive;
}

// Also builds the answer: it writes the current payload type, direction and m_answerFmtp, which
// AnswerMedia sets beforehand. It takes m_mutex through Cname, so the caller must not hold it.
Description::Media Track::OfferMedia() const
{
    Description::Media media;
    const bool video = m_settings.codec == Codec::H264;
    const int pt = m_payloadType;
    media.kind = video ? "video" : "audio";
    media.protocol = "UDP/TLS/RTP/SAVPF";
    media.formats = std::to_string(pt);
    media.mid = m_settings.mid;
    auto& a = media.attributes;
    switch (m_direction.load()) {
    case Direction::SendOnly: a.push_back("sendonly"); break;
    case Direction::RecvOnly: a.push_back("recvonly"); break;
    case Direction::SendRecv: a.push_back("sendrecv"); break;
    case Direction::Inactive: a.push_back("inactive"); break;
    }
    a.push_back("rtcp-mux");
    a.push_back("rtpmap:" + std::to_string(pt) + (video ? " H264/90000" : " opus/48000/2"));
    // AnswerMedia fills m_answerFmtp only for H264, so an Opus answer still carries the configured
    // profile.
    const std::string& profile = m_answerFmtp.empty() ? m_settings.profile : m_answerFmtp;
    if (!profile.empty())
        a.push_back("fmtp:" + std::to_string(pt) + " " + profile);
    if (video) {
        a.push_back("rtcp-fb:" + std::to_string(pt) + " nack");
        a.push_back("rtcp-fb:" + std::to_string(pt) + " nack pli");
    }
    if (Sends()) {
        const std::string ssrc = std::to_string(m_settings.ssrc);
        // A "-" in the msid attribute means that the track belongs to no stream.
        const std::string msid = m_settings.msid.empty() ? std::string("-") : m_settings.msid;
        const std::string trackId = m_settings.trackId.empty() ? m_settings.mid : m_settings.trackId;
        a.push_back("msid:" + msid + " " + trackId);
        a.push_back("ssrc:" + ssrc + " cname:" + Cname());
        a.push_back("ssrc:" + ssrc + " msid:" + msid + " " + trackId);
    }
    return media;
}

std::optional<Description::Media> Track::AnswerMedia(const Description::Media& offered)
{
    const std::string wanted = m_settings.codec == Codec::H264 ? "h264" : "opus";
    std::optional<int> chosen;
    for (const std::string& attribute : offered.attributes) {
        int pt = 0;
        std::string codec;
        if (!ReadRtpmap(attribute, pt, codec) || codec != wanted)
            continue;
        // Only what the packetizer speaks: FU-A needs packetization mode 1.
        if (m_settings.codec == Codec::H264 && Fmtp(offered, pt).find("packetization-mode=1") == std::string::npos)
            continue;
        // The first usable format wins unless a later one has our configured number, which keeps
        // the payload type stable. With 102 configured and 96, 102 and 104 offered, 96 is taken
        // first, 102 replaces it and 104 changes nothing.
        if (!chosen || pt == m_settings.payloadType)
            chosen = pt;
    }
    // Returns before any member is changed, so a refused offer leaves the track as it was.
    if (!chosen)
        return std::nullopt;
    m_payloadType = static_cast<uint8_t>(*chosen);
    NegotiateDirection(offered);
    if (m_settings.codec == Codec::H264) {
        // The offered payload type's own profile (FFmpeg decodes them all),
        // and the one packetization mode the packetizer speaks.
        const std::string level = FmtpValue(Fmtp(offered, *chosen), "profile-level-id");
        m_answerFmtp = "level-asymmetry-allowed=1;packetization-mode=1";
        if (IsHex(level))
            m_answerFmtp += ";profile-level-id=" + level;
    }
    // Must come after the payload type, direction and fmtp are settled, since OfferMedia reads all
    // three.
    Description::Media media = OfferMedia();
    // The answer has to name the section by the offer's mid; our configured mid stays in
    // m_settings.
    media.mid = offered.mid;
    ApplyRemote(offered);
    return media;
}

void Track::ApplyRemote(const Description::Media& remote)
{
    // A rejected section changes neither the direction nor the SSRCs, and does not mark the track
    // negotiated.
    if (remote.rejected)
        return;
    NegotiateDirection(remote);
    std::lock_guard lock(m_mutex);
    for (const std::string& attribute : remote.attributes) {
        if (!StartsWith(attribute, "ssrc:"))
            continue;
        uint32_t ssrc = 0;
        const char* begin = attribute.data() + 5;
        const auto [end, error] = std::from_chars(begin, attribute.data() + attribute.size(), ssrc);
        // Text after the number is expected, as in "ssrc:1234 cname:x", so end is only checked for
        // having moved. The set absorbs the several lines one SSRC usually has.
        if (error == std::errc() && end != begin)
            m_remoteSsrcs.insert(ssrc);
    }
    m_negotiated = true;
}

void Track::SetCodec(std::shared_ptr<MediaHandler> codec)
{
    std::lock_guard lock(m_chainMutex);
    std::erase_if(m_chain, [](const auto& handler) { return handler->IsCodec(); });
    // The codec must sit at the front so that it sees outgoing frames before the other handlers
    // and incoming packets after them.
    m_chain.insert(m_chain.begin(), std::move(codec));
}

void Track::Chain(std::shared_ptr<MediaHandler> handler)
{
    // The track owns the handler, so a shared pointer in the callback would form a cycle and keep
    // both alive. The track must already be owned by a shared_ptr, or the weak pointer is empty
    // and late messages go nowhere.
    std::weak_ptr<Track> weak = weak_from_this();
    const MediaHandler* from = handler.get();
    handler->Attach([weak, from](MediaMessages messages) {
        if (auto self = weak.lock())
            self->ContinueOutgoing(from, std::move(messages));
    });
    std::lock_guard lock(m_chainMutex);
    m_chain.push_back(std::move(handler));
}

void Track::SetFrameHandler(FrameHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_frameHandler = std::move(handler);
}

// Success means the frame went through the chain; what the transport's Send returned is not
// reported.
int Track::Send(Bytes frame)
{
    if (!m_open)
        return RTC_ERR_CLOSED;
    if (!Sends())
        return RTC_ERR_INVALID;
    MediaMessages messages;
    messages.push_back({MediaMessage::Kind::Frame, std::vector<uint8_t>(frame.begin(), frame.end()), 0});
    MediaContext context;
    {
        // The mutex is not recursive, so a handler must not invoke its attached callback from
        // within Outgoing: ContinueOutgoing takes the same lock.
        std::lock_guard lock(m_chainMutex);
        for (const auto& handler : m_chain)
            handler->Outgoing(messages, context);
    }
    Finish(context, &messages, nullptr);
    return RTC_ERR_SUCCESS;
}

void Track::ContinueOutgoing(const MediaHandler* from, MediaMessages messages)
{
    MediaContext context;
    {
        std::lock_guard lock(m_chainMutex);
        auto it = std::find_if(m_chain.begin(), m_chain.end(), [&](const auto& h) { return h.get() == from; });
        // The handler may have been taken out of the chain since it held the messages back; they
        // are then dropped. The pointer is only compared, not dereferenced.
        if (it == m_chain.end())
            return;
        // Starts one past the handler, which has already processed these messages.
        for (++it; it != m_chain.end(); ++it)
            (*it)->Outgoing(messages, context);
    }
    Finish(context, &messages, nullptr);
}

bool Track::RequestKeyframe()
{
    std::optional<uint32_t> remote;
    {
        std::lock_guard lock(m_mutex);
        // Prefers the stream that last delivered RTP; before any packet came, the lowest announced
        // SSRC stands in. With neither, there is nobody to address and the request fails.
        remote = m_lastRemoteSsrc;
        if (!remote && !m_remoteSsrcs.empty())
            remote = *m_remoteSsrcs.begin();
    }
    if (!m_open || !remote)
        return false;
    // Goes straight to the wire, past the chain.
    ToWire({MediaMessage::Kind::Rtcp, Rtcp::MakePli(m_settings.ssrc, *remote), 0});
    return true;
}

void Track::Open(std::shared_ptr<Transport> wire)
{
    {
        std::lock_guard lock(m_mutex);
        m_wire = std::move(wire);
    }
    // Set after the wire is stored, so a Send that sees the track open also finds the transport.
    // Close works in the reverse order.
    m_open = true;
}

void Track::Close()
{
    m_open = false;
    std::lock_guard lock(m_mutex);
    m_wire.reset();
}

bool Track::Accepts(uint32_t ssrc, uint8_t payloadType) const
{
    // Another payload type on the stream (a retransmission format, say) is
    // nothing the depacketizer could read.
    if (payloadType != m_payloadType)
        return false;
    std::lock_guard lock(m_mutex);
    // Receives matters only when the remote announced no SSRC. With 1000 announced, 2000 is
    // refused; with none announced, both pass on a receiving track.
    return m_remoteSsrcs.contains(ssrc) || (m_remoteSsrcs.empty() && Receives());
}

void Track::Incoming(Bytes packet)
{
    const bool rtcp = Rtp::IsRtcp(packet);
    if (!rtcp) {
        Rtp::Header header;
        // Unparsable RTP is dropped before it can reach a handler or change the last remote SSRC.
        if (!Rtp::Parse(packet, header))
            return;
        std::lock_guard lock(m_mutex);
        m_lastRemoteSsrc = header.ssrc;
    }
    MediaMessages messages;
    messages.push_back({rtcp ? MediaMessage::Kind::Rtcp : MediaMessage::Kind::Rtp,
                        std::vector<uint8_t>(packet.begin(), packet.end()), 0});
    MediaContext context;
    {
        std::lock_guard lock(m_chainMutex);
        for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it)
            (*it)->Incoming(messages, context);
    }
    Finish(context, nullptr, &messages);
}

// Callers must hold neither mutex, because ToWire takes m_mutex and the callbacks may call back
// into the track. Control messages go out first and events run last.
void Track::Finish(MediaContext& context, MediaMessages* outgoing, MediaMessages* frames)
{
    for (const MediaMessage& message : context.control)
        ToWire(message);
    if (outgoing)
        for (const MediaMessage& message : *outgoing)
            ToWire(message);
    if (frames) {
        FrameHandler handler;
        {
            std::lock_guard lock(m_mutex);
            // Copied so that it runs unlocked; a call already under way may therefore still use
            // the old handler after SetFrameHandler returns.
            handler = m_frameHandler;
        }
        if (handler)
            for (const MediaMessage& message : *frames)
                if (message.kind == MediaMessage::Kind::Frame)
                    handler(message.data, message.timestamp);
    }
    for (const auto& event : context.events)
        event();
}

void Track::ToWire(const MediaMessage& message)
{
    std::shared_ptr<Transport> wire;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps the transport alive through this send even if Close drops the member
        // meanwhile.
        wire = m_wire;
    }
    if (wire && !message.data.empty())
        wire->Send(message.data);
}

void Track::SetCname(std::string cname)
{
    std::lock_guard lock(m_mutex);
    m_cname = std::move(cname);
}

std::string Track::Cname() const
{
    std::lock_guard lock(m_mutex);
    if (!m_cname.empty())
        return m_cname;
    return m_settings.name.empty() ? m_settings.mid : m_settings.name;
}

}
