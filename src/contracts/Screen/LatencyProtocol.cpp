/*
 * Handles the messages that measure the link: a ping and its pong with one clock per screen, the
 * receiver's report and the sender's rate. Outgoing messages are composed as text; incoming ones
 * pass the envelope check and are then read field by field. The parsers reset their outputs first
 * and fill them only after the required fields have passed, so a false return leaves default
 * values.
 */
#include "LatencyProtocol.h"

#include "common/Utf16.h"
#include "contracts/Screen/ChannelEnvelope.h"
#include "contracts/Screen/ComposedText.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::Contracts::Screen {

namespace {

// A missing, non-numeric or infinite time counts as 0 and does not refuse the clock. Other values
// are clamped, so -5 gives 0 and 70,000 gives 60,000.
double EncodeTime(const Json::json& item, const char* name)
{
    std::optional<double> value = Json::AsNumber(Json::Member(item, name));
    if (!value || !std::isfinite(*value))
        return 0;
    return std::clamp(*value, 0.0, LatencyProtocol::MaxEncodeMilliseconds);
}

// Only the screen index and the timestamp can refuse a clock, and both are tested before the
// output is touched. The encode times and the encoder name fall back to 0 and an empty string.
bool ReadClock(const Json::json& item, ScreenClock& clock)
{
    if (!item.is_object())
        return false;
    auto screen = Json::AsInt32(Json::Member(item, "i"));
    // Read as 64 bits because an RTP timestamp uses the full unsigned 32-bit range: 3,000,000,000
    // would not fit an int32_t.
    auto rtp = Json::AsInt64(Json::Member(item, "r"));
    if (!screen || *screen < 0 || *screen > 3)
        return false;
    if (!rtp || *rtp < 0 || *rtp > static_cast<int64_t>(UINT32_MAX))
        return false;
    clock.Screen = *screen;
    clock.RtpTimestamp = static_cast<uint32_t>(*rtp);
    clock.EncodeMedianMilliseconds = EncodeTime(item, "e50");
    clock.EncodeP95Milliseconds = EncodeTime(item, "e95");
    auto encoder = Json::AsString(Json::Member(item, "enc"));
    clock.Encoder = encoder ? Utf16::Cut(*encoder, LatencyProtocol::MaxEncoderLength) : QString();
    return true;
}

} // namespace

QString LatencyProtocol::FormatPing(int32_t id)
{
    QString text = ComposedText::Start(u"ping");
    ComposedText::AppendInt(text, u"id", id);
    return text + u'}';
}

bool LatencyProtocol::TryParsePong(QByteArrayView bytes, int32_t& id, QList<ScreenClock>& clocks,
                                   std::optional<int32_t>& reportIntervalMilliseconds)
{
    id = 0;
    clocks.clear();
    reportIntervalMilliseconds.reset();
    Json::json document;
    if (!ChannelEnvelope::TryRead(bytes, "pong", document))
        return false;
    auto pingId = Json::AsInt32(Json::Member(document, "id"));
    const Json::json* items = Json::Member(document, "s");
    if (!pingId || !items || !items->is_array())
        return false;
    QList<ScreenClock> read;
    // A bad clock among the first MaxClocks refuses the whole pong, while later ones are not
    // looked at. An empty list is accepted.
    for (size_t i = 0; i < items->size() && i < static_cast<size_t>(MaxClocks); ++i) {
        ScreenClock clock;
        if (!ReadClock((*items)[i], clock))
            return false;
        read.append(std::move(clock));
    }
    id = *pingId;
    clocks = std::move(read);
    // The interval is optional: without a usable "rr" it stays empty and the pong still counts.
    reportIntervalMilliseconds = Json::AsInt32(Json::Member(document, "rr"));
    return true;
}

QString ScreenFeedback::Format(const ReceiverReport& report)
{
    QString text = ComposedText::Start(u"report");
    ComposedText::AppendInt(text, u"rx", report.ReceivedBitsPerSecond);
    ComposedText::AppendInt(text, u"f", report.Frames);
    ComposedText::AppendInt(text, u"l", report.Lost);
    ComposedText::AppendInt(text, u"q", report.QueueDelayMilliseconds);
    // Written only when there is a median, so that no median stays distinct from a median of 0.
    if (report.QueueDelayMedianMilliseconds)
        ComposedText::AppendInt(text, u"qm", *report.QueueDelayMedianMilliseconds);
    return text + u'}';
}

bool ScreenFeedback::TryParseRate(QByteArrayView bytes, SenderRate& rate)
{
    rate = SenderRate {};
    Json::json document;
    if (!ChannelEnvelope::TryRead(bytes, "rate", document))
        return false;
    auto bps = Json::AsInt64(Json::Member(document, "bps"));
    auto fps = Json::AsInt64(Json::Member(document, "fps"));
    if (!bps || !fps)
        return false;
    // Out-of-range numbers are pulled into range, not refused: a "bps" of -1 becomes 0, and a huge
    // "fps" stops at INT32_MAX so that the narrowing cast keeps its value.
    rate.BitsPerSecond = std::max<int64_t>(*bps, 0);
    rate.FramesPerSecond = static_cast<int32_t>(std::clamp<int64_t>(*fps, 0, INT32_MAX));
    return true;
}

} // namespace Ostrel::Contracts::Screen
