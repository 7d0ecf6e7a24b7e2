/*
 * Plays the customer's end of a WebRTC session through libdatachannel's C API, with synthetic
 * screens, camera and sound in place of real ones. Answer reads the offer, adds a track for each
 * media id it knows and then starts the media thread, whose loop in Run paints, encodes and sends
 * on a schedule. Library callbacks find the session through the user pointer and either raise
 * flags such as KeyFrame and m_layoutDue, which the loop picks up, or pass JSON messages to
 * Handle. State shared between threads sits behind m_mutex or in such flags, and SendText takes
 * that mutex itself, so messages are sent after it is released.
 */
#include "PeerSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <nlohmann/json.hpp>
#include <opus.h>
#include <wels/codec_api.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include <pthread.h>

namespace Ostrel::TestAgent {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// packetization-mode=1 lets a NAL unit be split over several RTP packets, which the 1200-byte
// fragments of SendPacketizer depend on. The profile has to agree with what VideoOut::Init asks of
// the encoder: Baseline with CAVLC.
const char* VideoProfile = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
// stereo=1 goes with the two-channel encoder that AddAudioOut creates.
const char* OpusProfile = "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";

// Gives RTP its random starting points: sequence numbers, timestamp bases and SSRCs. Callers OR an
// SSRC with 1 so that it can't be zero.
uint32_t RandomWord()
{
    return QRandomGenerator::global()->generate();
}

// A send-only track of the agent's one stream.
int AddSendTrack(int pc, const std::string& mid, rtcCodec codec, int payloadType, uint32_t ssrc, const char* name,
                 const char* profile)
{
    // The media id ties the track to the section of the offer with the same id, so it has to be
    // passed on exactly as the offer spelled it.
    rtcTrackInit init {};
    init.direction = RTC_DIRECTION_SENDONLY;
    init.codec = codec;
    init.payloadType = payloadType;
    init.ssrc = ssrc;
    init.mid = mid.c_str();
    init.name = name;
    init.msid = "ostrel";
    init.trackId = mid.c_str();
    init.profile = profile;
    return rtcAddTrackEx(pc, &init);
}

// A sender's packetizer: a random first sequence number, fragments that fit a datagram.
rtcPacketizerInit SendPacketizer(uint32_t ssrc, int payloadType, uint32_t clockRate, uint32_t timestamp)
{
    rtcPacketizerInit packetizer {};
    // This has to be the SSRC given to AddSendTrack, because the receiver matches packets to the
    // track announced in the answer by it.
    packetizer.ssrc = ssrc;
    packetizer.cname = "testagent";
    packetizer.payloadType = static_cast<uint8_t>(payloadType);
    packetizer.clockRate = clockRate;
    packetizer.sequenceNumber = static_cast<uint16_t>(RandomWord());
    // A starting value; Run sets the track's timestamp again before each packet or picture it
    // sends.
    packetizer.timestamp = timestamp;
    packetizer.maxFragmentSize = 1200;
    return packetizer;
}

// Wraps members in the envelope that Handle also expects of incoming messages. ordered_json keeps
// insertion order, so "mic" with on = 1 becomes {"v":1,"t":"mic","on":1}. A member called "v" or
// "t" would overwrite the envelope's own.
std::string Message(const char* kind, Json members = Json::object())
{
    Json message;
    message["v"] = 1;
    message["t"] = kind;
    for (auto it = members.begin(); it != members.end(); ++it)
        message[it.key()] = it.value();
    return message.dump();
}

} // namespace

// A picture on its way in chunks, in their order on the reliable channel.
struct PeerSession::ImageChunks {
    std::string Id;
    std::string Hash;
    // Bytes of the whole picture after base64 decoding, as announced by its first chunk.
    qint64 Size = 0;
    int Count = 0;
    // The index the next chunk must carry, which is also the number of chunks already taken.
    int Next = 0;
    QByteArray Bytes;
};

// One outgoing video track with an encoder of its own. Once Run has started, the media thread
// paints, encodes and resizes; the atomics are the members that callbacks touch meanwhile: OnPli
// and Handle set KeyFrame, and the "pong" answer reads E50 and E95.
struct PeerSession::VideoOut {
    int Track = -1;
    int Screen = -1; // -1: the camera
    int Width = 0;
    int Height = 0;
    // Random offset of the track's RTP clock. Run and the "pong" answer both add it, so their
    // timestamps can be compared.
    uint32_t Base = 0;
    ISVCEncoder* Encoder = nullptr;
    // The I420 planes Y, U and V one after another, reused for each picture.
    std::vector<uint8_t> Picture;
    std::atomic<bool> KeyFrame { true };
    int Count = 0;
    std::vector<double> EncodeMilliseconds; // the latest ones, media thread only
    std::atomic<double> E50 { 0 };
    std::atomic<double> E95 { 0 };

    ~VideoOut() { Release(); }

    // Can be called repeatedly, since the pointer is cleared. OpenH264 wants Uninitialize before
    // the encoder is destroyed.
    void Release()
    {
        if (Encoder) {
            Encoder->Uninitialize();
            WelsDestroySVCEncoder(Encoder);
            Encoder = nullptr;
        }
    }

    // A new size re-creates the encoder; its first picture is an IDR.
    bool Resize(int width, int height, int fps)
    {
        // The old encoder goes first, because Init overwrites the pointer and would leak it.
        Release();
        Width = width;
        Height = height;
        KeyFrame = true;
        return Init(fps);
    }

    // Width, Height and Screen must be set beforehand. On failure a half-made encoder stays in
    // Encoder, and Release or the destructor destroys it.
    bool Init(int fps)
    {
        if (WelsCreateSVCEncoder(&Encoder) != 0 || !Encoder)
            return false;
        SEncParamExt param {};
        // The defaults fill the many fields not named here, so this call has to come before the
        // assignments.
        Encoder->GetDefaultParams(&param);
        param.iUsageType = CAMERA_VIDEO_REAL_TIME;
        param.fMaxFrameRate = static_cast<float>(fps);
        param.iPicWidth = Width;
        param.iPicHeight = Height;
        param.iTargetBitrate = Screen < 0 ? 300'000 : 2'000'000;
        param.iRCMode = RC_BITRATE_MODE;
        param.iSpatialLayerNum = 1;
        param.iEntropyCodingModeFlag = 0; // CAVLC: Baseline
        // The single spatial layer carries the whole picture, so it repeats the size, frame rate
        // and bitrate set above.
        param.sSpatialLayers[0].iVideoWidth = Width;
        param.sSpatialLayers[0].iVideoHeight = Height;
        param.sSpatialLayers[0].fFrameRate = static_cast<float>(fps);
        param.sSpatialLayers[0].iSpatialBitrate = param.iTargetBitrate;
        param.sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
        param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
        if (Encoder->InitializeExt(&param) != 0)
            return false;
        int format = videoFormatI420;
        Encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        // Chroma is halved in both directions, so U and V take a quarter of the luma size each:
        // 320 x 240 needs 76,800 + 2 x 19,200 = 115,200 bytes.
        Picture.resize(static_cast<size_t>(Width * Height * 3 / 2));
        return true;
    }

    // Colour bars, a sliding block and the frame counter as a row of bits.
    std::vector<uint8_t> Next(int64_t millisecond, bool still)
    {
        // A still picture keeps the counter where it is, so the block and the bit row don't move
        // and successive pictures are identical.
        const int n = still ? Count : Count++;
        uint8_t* y = Picture.data();
        uint8_t* u = y + Width * Height;
        uint8_t* v = u + Width * Height / 4;
        static const uint8_t bars[8][3] = { { 235, 128, 128 }, { 210, 16, 146 }, { 170, 166, 16 }, { 145, 54, 34 },
            { 106, 202, 222 }, { 81, 90, 240 }, { 41, 240, 110 }, { 16, 128, 128 } };
        // The bit row is 32 blocks wide. At 1920 pixels a block is 48 and the row takes 1536; at
        // 320 it is 8 and the row takes 256. Below 256 pixels the low bits fall off the right
        // edge.
        const int block = std::max(8, Width / 40);
        // The block moves 8 pixels a picture and wraps before it would leave the frame: at width
        // 1920 the range is 1872, so picture 234 starts again at the left. The lower bound of 1
        // avoids a modulo by zero.
        const int blockX = (n * 8) % std::max(1, Width - block);
        for (int row = 0; row < Height; ++row) {
            for (int column = 0; column < Width; ++column) {
                // Integer division maps the columns to bars 0 to 7; at width 1920 each bar is 240
                // pixels wide.
                const int bar = column * 8 / Width;
                uint8_t luma = bars[bar][0];
                if (row >= Height / 2 && row < Height / 2 + block && column >= blockX && column < blockX + block)
                    luma = 255 - luma;
                // The highest bit is leftmost: for n = 5 the blocks 29 and 31 are bright and the
                // rest dark. Large areas of strongly different luma stay readable after lossy
                // coding, so a receiver can tell which picture it got.
                if (row < block && column < 32 * block)
                    luma = ((n >> (31 - column / block)) & 1) ? 235 : 16;
                y[row * Width + column] = luma;
            }
        }
        for (int row = 0; row < Height / 2; ++row)
            for (int column = 0; column < Width / 2; ++column) {
                // A chroma column covers two luma columns; doubling it before the division keeps
                // the colours aligned with the luma bars.
                const int bar = column * 2 * 8 / Width;
                u[row * Width / 2 + column] = bars[bar][1];
                v[row * Width / 2 + column] = bars[bar][2];
            }
        // The exchange takes and clears the request in one step. A request that arrives while this
        // picture is being encoded sets the flag again and is served by the next one.
        if (KeyFrame.exchange(false))
            Encoder->ForceIntraFrame(true);
        SSourcePicture source {};
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = Width;
        source.iPicHeight = Height;
        source.iStride[0] = Width;
        source.iStride[1] = source.iStride[2] = Width / 2;
        source.pData[0] = y;
        source.pData[1] = u;
        source.pData[2] = v;
        source.uiTimeStamp = millisecond;
        SFrameBSInfo info {};
        std::vector<uint8_t> unit;
        // The clock starts after painting, so the figures cover the encoder's work alone.
        const auto started = Clock::now();
        // Rate control may skip a picture. That and a failure both give an empty unit, which Run
        // doesn't send, and neither enters the timings below.
        if (Encoder->EncodeFrame(&source, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip)
            return unit;
        EncodeMilliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // Keeps a window of the latest 60 pictures, so the percentiles follow the current load and
        // not the whole session.
        if (EncodeMilliseconds.size() > 60)
            EncodeMilliseconds.erase(EncodeMilliseconds.begin());
        E50 = Percentile(0.5);
        E95 = Percentile(0.95);
        // Joins the layers into one access unit. The NAL units of a layer lie back to back in
        // pBsBuf, start codes included, so the sum of their lengths is the number of bytes to
        // copy; the packetizer later splits the unit at those start codes.
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            int size = 0;
            for (int i = 0; i < layer.iNalCount; ++i)
                size += layer.pNalLengthInByte[i];
            unit.insert(unit.end(), layer.pBsBuf, layer.pBsBuf + size);
        }
        return unit;
    }

    // Takes the rank rounded down, without interpolation: with 60 samples and p = 0.95 the index
    // is 0.95 x 59 = 56.05, so 56. Returns 0 without samples.
    double Percentile(double p) const
    {
        if (EncodeMilliseconds.empty())
            return 0;
        // Sorts a copy, because the original must stay in order of arrival for Next to drop the
        // oldest.
        std::vector<double> sorted = EncodeMilliseconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
};

// One outgoing Opus track with its encoder, used by the media thread once Run has started.
struct PeerSession::AudioOut {
    int Track = -1;
    uint32_t Base = 0;
    // Samples per channel sent so far at 48 kHz. It gives both the phase of the tone and the RTP
    // timestamp.
    uint32_t Samples = 0;
    OpusEncoder* Encoder = nullptr;

    ~AudioOut()
    {
        if (Encoder)
            opus_encoder_destroy(Encoder);
    }

    // 20 ms of a 440 Hz tone.
    std::vector<uint8_t> Next()
    {
        // 20 ms at 48 kHz are 960 samples per channel, interleaved left and right. Next leaves
        // Samples alone; Run advances it by 960 after stamping the packet, and without that the
        // same stretch of tone would repeat.
        std::vector<opus_int16> pcm(960 * 2);
        for (int i = 0; i < 960; ++i) {
            // The phase comes from the running sample count and not from the start of the packet,
            // so the sine goes on without a click at packet borders.
            const double phase = 2 * M_PI * 440.0 * (Samples + static_cast<uint32_t>(i)) / 48000.0;
            pcm[2 * i] = pcm[2 * i + 1] = static_cast<opus_int16>(std::sin(phase) * 8000);
        }
        std::vector<uint8_t> packet(1500);
        const int size = opus_encode(Encoder, pcm.data(), 960, packet.data(), static_cast<opus_int32>(packet.size()));
        // opus_encode returns a negative code on failure. That becomes an empty packet, which Run
        // skips while still advancing the time.
        packet.resize(static_cast<size_t>(std::max(0, size)));
        return packet;
    }
};

// The technician's camera, decoded as the customer's agent would show it.
struct PeerSession::CameraDecoder {
    // Serializes Decode, since a codec context must not be used by two threads at once.
    std::mutex Mutex;
    AVCodecContext* Context = nullptr;
    AVPacket* Packet = av_packet_alloc();
    AVFrame* Frame = av_frame_alloc();

    CameraDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        Context = codec ? avcodec_alloc_context3(codec) : nullptr;
        // Without a usable decoder Context ends up null, as avcodec_free_context also clears the
        // pointer. Decode then returns 0, and received frames are still counted by OnFrame.
        if (Context && avcodec_open2(Context, codec, nullptr) != 0)
            avcodec_free_context(&Context);
    }

    ~CameraDecoder()
    {
        avcodec_free_context(&Context);
        av_packet_free(&Packet);
        av_frame_free(&Frame);
    }

    // Feeds one access unit in Annex B form and returns how many pictures came out. That can be 0,
    // for instance before the first key frame.
    int Decode(const char* data, int size)
    {
        std::lock_guard lock(Mutex);
        if (!Context || !Packet || !Frame)
            return 0;
        // FFmpeg's bit readers may read beyond the end of the data, so the input has to be
        // followed by this much zeroed padding.
        std::vector<uint8_t> padded(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(data, data + size, padded.begin());
        Packet->data = padded.data();
        Packet->size = size;
        int pictures = 0;
        // One packet may release no picture or several, so frames are fetched until the decoder
        // has none left.
        if (avcodec_send_packet(Context, Packet) == 0)
            while (avcodec_receive_frame(Context, Frame) == 0)
                ++pictures;
        return pictures;
    }
};

PeerSession::PeerSession(QString kind, SessionOptions options, const std::vector<std::string>& iceServers)
    : m_kind(std::move(kind))
    , m_options(std::move(options))
{
    // Screens are numbered 0 to 3 throughout, so the count is kept between 1 and 4.
    m_screens = std::clamp(m_options.Screens, 1, 4);
    m_sizes.fill(qMakePair(m_options.Width, m_options.Height));
    // I420 needs even sides, so odd results are rounded down, with 16 as the smallest: half of
    // 1366 is 683 and becomes 682.
    const auto even = [](int side) { return std::max(16, side / 2 * 2); };
    // The modes offered are full, three quarters and half size: 1920 x 1080 gives 1440 x 810 and
    // 960 x 540 as well.
    m_modes = { qMakePair(m_options.Width, m_options.Height), qMakePair(even(m_options.Width * 3 / 4), even(m_options.Height * 3 / 4)),
        qMakePair(even(m_options.Width / 2), even(m_options.Height / 2)) };
    // These pointers borrow the strings of iceServers, and config borrows the array, so both have
    // to live until the connection is created.
    std::vector<const char*> servers;
    for (const std::string& server : iceServers)
        servers.push_back(server.c_str());
    rtcConfiguration config {};
    config.iceServers = servers.data();
    config.iceServersCount = static_cast<int>(servers.size());
    config.bindAddress = m_options.BindAddress.empty() ? nullptr : m_options.BindAddress.c_str();
    config.iceTransportPolicy = m_options.RelayOnly ? RTC_TRANSPORT_POLICY_RELAY : RTC_TRANSPORT_POLICY_ALL;
    // With automatic negotiation the library would produce its answer as soon as the offer is set,
    // before Answer has added the tracks.
    config.disableAutoNegotiation = true;
    m_pc = rtcCreatePeerConnection(&config);
    // A failed creation leaves m_pc negative, and Answer then returns an empty string.
    if (m_pc < 0)
        return;
    // The callbacks are static and get the session back through this pointer, so it is set before
    // they are registered.
    rtcSetUserPointer(m_pc, this);
    rtcSetStateChangeCallback(m_pc, &PeerSession::OnState);
    rtcSetGatheringStateChangeCallback(m_pc, &PeerSession::OnGathering);
    rtcSetDataChannelCallback(m_pc, &PeerSession::OnDataChannel);
    // The channel is looked up at each call, because it doesn't exist yet: it arrives later
    // through OnDataChannel. Until then sending reports false and the buffered amount is 0.
    m_files = std::make_unique<FileSide>(
        m_options.Folder,
        [this](const QByteArray& frame) {
            const int channel = Channel(QStringLiteral("files"));
            return channel > 0 && rtcSendMessage(channel, frame.constData(), static_cast<int>(frame.size())) >= 0;
        },
        [this] {
            const int channel = Channel(QStringLiteral("files"));
            return channel > 0 ? std::max(0, rtcGetBufferedAmount(channel)) : 0;
        });
    // Closes the connection but keeps its handle; the destructor deletes it.
    m_files->OnDrop = [this] {
        if (m_pc > 0)
            rtcClosePeerConnection(m_pc);
    };
}

PeerSession::~PeerSession()
{
    // The order matters. The flag ends Run and makes OnMessage ignore further messages, and the
    // join keeps the media thread from sending on deleted tracks. FileSide stops while its channel
    // still exists, which also frees a library thread held by HoldReads. Its object goes last,
    // because OnMessage can reach it as long as the connection lives.
    m_stop = true;
    if (m_media.joinable())
        m_media.join();
    if (m_files)
        m_files->Stop();
    if (m_pc > 0)
        rtcDeletePeerConnection(m_pc);
    m_files.reset();
}

// Returns the track id, or a negative value when the encoder or the track can't be made. The
// encoder comes first, so its failure leaves no silent track in the answer; a failed track
// destroys the encoder along with out.
int PeerSession::AddVideoOut(const std::string& mid, int payloadType, int screen, int width, int height)
{
    auto out = std::make_unique<VideoOut>();
    out->Screen = screen;
    out->Width = width;
    out->Height = height;
    out->Base = RandomWord();
    if (!out->Init(m_options.Fps))
        return -1;
    const uint32_t ssrc = RandomWord() | 1;
    const int track = AddSendTrack(m_pc, mid, RTC_CODEC_H264, payloadType, ssrc, "video", VideoProfile);
    if (track < 0)
        return track;
    rtcPacketizerInit packetizer = SendPacketizer(ssrc, payloadType, 90000, out->Base);
    // The separator has to match the four-byte start codes that OpenH264 writes, or the packetizer
    // wouldn't find the NAL units.
    packetizer.nalSeparator = RTC_NAL_SEPARATOR_LONG_START_SEQUENCE;
    // The packetizer becomes the track's handler and the calls below append to it, so it has to be
    // first.
    rtcSetH264Packetizer(track, &packetizer);
    rtcChainRtcpSrReporter(track);
    // Keeps the last 512 packets, so that lost ones can be sent again on request.
    rtcChainRtcpNackResponder(track, 512);
    rtcSetUserPointer(track, this);
    rtcChainPliHandler(track, &PeerSession::OnPli);
    // Spreads the burst of a large key frame over time. At 20 Mbit/s and one step every 5 ms, a
    // step may send 20,000,000 x 0.005 / 8 = 12,500 bytes; the camera gets a tenth of that.
    rtcChainPacingHandler(track, screen < 0 ? 2'000'000.0 : 20'000'000.0, 5);
    out->Track = track;
    m_video.push_back(std::move(out));
    return track;
}

// Follows the same pattern as AddVideoOut: the encoder first, a negative result on failure, and
// ownership passed to m_audio at the end.
int PeerSession::AddAudioOut(const std::string& mid, int payloadType)
{
    auto out = std::make_unique<AudioOut>();
    int error = 0;
    out->Encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    if (!out->Encoder)
        return -1;
    out->Base = RandomWord();
    const uint32_t ssrc = RandomWord() | 1;
    const int track = AddSendTrack(m_pc, mid, RTC_CODEC_OPUS, payloadType, ssrc, "audio", OpusProfile);
    if (track < 0)
        return track;
    // RTP counts Opus in 48 kHz samples, so Samples can be added to Base without conversion.
    rtcPacketizerInit packetizer = SendPacketizer(ssrc, payloadType, 48000, out->Base);
    rtcSetOpusPacketizer(track, &packetizer);
    rtcChainRtcpSrReporter(track);
    out->Track = track;
    m_audio.push_back(std::move(out));
    return track;
}

// Adds a track that receives and counts the technician's voice or camera. When it can't be added
// the section goes unserved and Answer carries on.
void PeerSession::AddReceiver(const std::string& mid, int payloadType, bool video)
{
    rtcTrackInit init {};
    init.direction = RTC_DIRECTION_RECVONLY;
    init.codec = video ? RTC_CODEC_H264 : RTC_CODEC_OPUS;
    init.payloadType = payloadType;
    init.ssrc = RandomWord() | 1;
    init.mid = mid.c_str();
    init.name = video ? "video" : "audio";
    init.msid = "ostrel";
    init.trackId = mid.c_str();
    init.profile = video ? VideoProfile : OpusProfile;
    const int track = rtcAddTrackEx(m_pc, &init);
    if (track < 0)
        return;
    // The depacketizer puts RTP packets back together, so OnFrame gets whole frames; for video
    // these have start codes, as CameraDecoder expects.
    if (video)
        rtcSetH264Depacketizer(track, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
    else
        rtcSetOpusDepacketizer(track);
    // Reports reception to the sender, and is also the handler through which RequestKeyFrame sends
    // its request.
    rtcChainRtcpReceivingSession(track);
    rtcSetUserPointer(track, this);
    rtcSetFrameCallback(track, &PeerSession::OnFrame);
    (video ? m_cameraIn : m_voiceIn).push_back(track);
    if (video && !m_cameraDecoder)
        m_cameraDecoder = std::make_unique<CameraDecoder>();
}

// Returns the SDP answer with its candidates, or an empty string on failure. The steps depend on
// each other: offer, tracks, local description, gathering, media thread. Call it once per session,
// since assigning to a std::thread that is still running ends the program.
std::string PeerSession::Answer(const std::string& offer)
{
    if (m_pc < 0 || rtcSetRemoteDescription(m_pc, offer.c_str(), "offer") < 0)
        return {};
    // The answer serves the sections it knows by their media ids.
    std::istringstream lines(offer);
    std::string line;
    std::vector<std::string> mids;
    while (std::getline(lines, line)) {
        // SDP lines end in CRLF and getline removes the LF alone; a leftover CR would become part
        // of the media id.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("a=mid:", 0) == 0)
            mids.push_back(line.substr(6));
    }
    for (const std::string& mid : mids) {
        if (m_kind == QLatin1String("screen")) {
            // "video" is screen 0 and "video2" is screen 2, sent with payload type 98. "video7"
            // gives 7 and fails the range check below, and "audio" gives -1.
            const int screen = mid == "video" ? 0 : (mid.size() == 6 && mid.rfind("video", 0) == 0 ? mid[5] - '0' : -1);
            if (screen >= 0 && screen < 4)
                AddVideoOut(mid, 96 + screen, screen, m_options.Width, m_options.Height);
            else if (mid == "audio")
                AddAudioOut(mid, 111);
        } else {
            // The technician's sections are received and the client's are sent. An unknown media
            // id gets no track. The payload types are fixed here, so the offer has to use the same
            // numbers.
            if (mid == "voice-tech")
                AddReceiver(mid, 111, false);
            else if (mid == "voice-client")
                AddAudioOut(mid, 112);
            else if (mid == "cam-tech")
                AddReceiver(mid, 102, true);
            else if (mid == "cam-client")
                AddVideoOut(mid, 103, -1, 320, 240);
        }
    }
    // Has to follow the tracks, because the answer describes those that exist at this moment.
    if (rtcSetLocalDescription(m_pc, "answer") < 0)
        return {};
    {
        // Waiting puts the candidates into the answer itself, as none are sent separately here.
        // The predicate covers gathering that finished before the wait began; after 5 seconds the
        // answer goes out with whatever was found.
        std::unique_lock lock(m_mutex);
        m_gathered.wait_for(lock, std::chrono::seconds(5), [this] { return m_gatheringDone; });
    }
    std::vector<char> buffer(65536);
    if (rtcGetLocalDescription(m_pc, buffer.data(), static_cast<int>(buffer.size())) < 0)
        return {};
    // Starts last, because Run walks m_video and m_audio without a lock and they have to be filled
    // by then.
    m_media = std::thread([this] { Run(); });
    return std::string(buffer.data());
}

void PeerSession::OnState(int, rtcState state, void* self)
{
    auto* session = static_cast<PeerSession*>(self);
    session->m_connected = state == RTC_CONNECTED;
}

void PeerSession::OnGathering(int, rtcGatheringState state, void* self)
{
    auto* session = static_cast<PeerSession*>(self);
    if (state != RTC_GATHERING_COMPLETE)
        return;
    {
        // The flag changes under the mutex, so Answer can't miss the notification between testing
        // the flag and going to sleep.
        std::lock_guard lock(session->m_mutex);
        session->m_gatheringDone = true;
    }
    session->m_gathered.notify_all();
}

void PeerSession::OnDataChannel(int, int dc, void* self)
{
    auto* session = static_cast<PeerSession*>(self);
    char label[256] = {};
    rtcGetDataChannelLabel(dc, label, sizeof label);
    {
        // The label is stored before the message callback is set, because OnMessage drops messages
        // from a channel it doesn't know.
        std::lock_guard lock(session->m_mutex);
        session->m_channels[dc] = QString::fromUtf8(label);
    }
    rtcSetUserPointer(dc, session);
    rtcSetMessageCallback(dc, &PeerSession::OnMessage);
}

void PeerSession::OnMessage(int id, const char* message, int size, void* self)
{
    auto* session = static_cast<PeerSession*>(self);
    if (session->m_stop)
        return;
    QString label;
    {
        // Released before the message is handled, since Handle takes the same mutex.
        std::lock_guard lock(session->m_mutex);
        const auto it = session->m_channels.find(id);
        if (it == session->m_channels.end())
            return;
        label = it->second;
    }
    // The library marks text by a negative size that includes the closing NUL: -6 stands for 5
    // characters. Binary messages have their plain size.
    const QByteArray bytes = size >= 0 ? QByteArray(message, size) : QByteArray(message, -size - 1);
    // File frames go straight to FileSide and don't appear in Received or reach the hook.
    if (label == QLatin1String("files")) {
        session->m_files->OnMessage(bytes);
        return;
    }
    session->Handle(label, bytes);
}

// Raises a flag and leaves the encoder to the media thread. Several requests before the next
// picture lead to one key frame, though m_pliCount counts each of them.
void PeerSession::OnPli(int track, void* self)
{
    auto* session = static_cast<PeerSession*>(self);
    ++session->m_pliCount;
    for (const auto& out : session->m_video)
        if (out->Track == track)
            out->KeyFrame = true;
}

void PeerSession::OnFrame(int track, const char* data, int size, const rtcFrameInfo*, void* self)
{
    auto* session = static_cast<PeerSession*>(self);
    // Voice frames are counted without decoding; a track not in m_voiceIn is taken as the camera.
    if (std::find(session->m_voiceIn.begin(), session->m_voiceIn.end(), track) != session->m_voiceIn.end()) {
        ++session->m_voiceFrames;
        return;
    }
    ++session->m_cameraFrames;
    if (session->m_cameraDecoder)
        session->m_cameraDecoded += session->m_cameraDecoder->Decode(data, size);
}

int PeerSession::Channel(const QString& label) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [id, name] : m_channels)
        if (name == label)
            return id;
    return -1;
}

// Returns false when the channel is missing or not open yet. Nothing is queued, so a caller that
// ignores the result loses the message.
bool PeerSession::SendText(const QString& label, const QByteArray& text)
{
    const int channel = Channel(label);
    if (channel < 0 || !rtcIsOpen(channel))
        return false;
    const QByteArray terminated = text; // QByteArray keeps a NUL after its data
    // A size of -1 sends a NUL-terminated string as a text message, so a NUL inside the text would
    // cut it short.
    return rtcSendMessage(channel, terminated.constData(), -1) >= 0;
}

QList<QPair<QString, QByteArray>> PeerSession::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

// Handle calls the hook with m_mutex held, on the thread that delivers the message. The hook must
// therefore be quick and stay away from methods that lock it, such as Received and SendText.
void PeerSession::SetReceivedHook(ReceivedHook hook)
{
    std::lock_guard lock(m_mutex);
    m_receivedHook = std::move(hook);
}

void PeerSession::SetScreenCount(int screens)
{
    m_screens = std::clamp(screens, 1, 4);
    // Run sends the new layout once the channel is open, so this also works before the connection
    // is up.
    m_layoutDue = true;
}

void PeerSession::SetCapabilities(const Capabilities& capabilities)
{
    {
        // The media thread reads Announced in SendLayout, so the change is made under the mutex.
        std::lock_guard lock(m_mutex);
        m_options.Announced = capabilities;
    }
    m_layoutDue = true;
}

bool PeerSession::SendUnavailable(const QString& code, const QString& reason)
{
    Json members;
    members["code"] = code.toStdString();
    members["reason"] = reason.toStdString();
    return SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(Message("unavailable", members)));
}

bool PeerSession::SendClipboard(const QString& text)
{
    Json members;
    members["text"] = text.toStdString();
    return SendText(QStringLiteral("input-reliable"), QByteArray::fromStdString(Message("clipboard", members)));
}

bool PeerSession::SendMicrophoneState(bool on)
{
    return SendText(QStringLiteral("voice"), QByteArray::fromStdString(Message("mic", Json { { "on", on ? 1 : 0 } })));
}

bool PeerSession::SendCameraState(bool on)
{
    return SendText(QStringLiteral("voice"), QByteArray::fromStdString(Message("cam", Json { { "on", on ? 1 : 0 } })));
}

bool PeerSession::RequestKeyFrame(bool camera)
{
    bool sent = false;
    // The request comes before the "or", so it goes to each track even after one has succeeded;
    // true means at least one was sent.
    for (const int track : camera ? m_cameraIn : m_voiceIn)
        sent = rtcRequestKeyframe(track) >= 0 || sent;
    return sent;
}

// Describes the screens side by side from left to right: two of 1920 pixels get x = 0 and x =
// 1920. The resolutions follow, so a receiver gets both after each change.
void PeerSession::SendLayout()
{
    Json screens = Json::array();
    {
        std::lock_guard lock(m_mutex);
        int x = 0;
        for (int i = 0; i < m_screens; ++i) {
            screens.push_back(Json { { "i", i }, { "x", x }, { "y", 0 }, { "w", m_sizes[i].first }, { "h", m_sizes[i].second },
                { "p", i == 0 ? 1 : 0 } });
            x += m_sizes[i].first;
        }
    }
    Capabilities announced;
    {
        std::lock_guard lock(m_mutex);
        announced = m_options.Announced;
    }
    Json members;
    members["screens"] = screens;
    members["guide"] = announced.Guide ? 1 : 0;
    members["clipfiles"] = announced.ClipboardFiles ? 1 : 0;
    members["clipimages"] = announced.ClipboardImages ? 1 : 0;
    members["plain"] = announced.PlainBackground ? 1 : 0;
    members["res"] = announced.Resolution ? 1 : 0;
    members["annot"] = announced.Annotations;
    SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(Message("layout", members)));
    SendResolutions();
}

// Builds one message per screen under the mutex and sends them after releasing it, because
// SendText locks it again through Channel.
void PeerSession::SendResolutions()
{
    std::vector<std::string> messages;
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < m_screens; ++i) {
            Json members;
            members["s"] = i;
            members["w"] = m_sizes[i].first;
            members["h"] = m_sizes[i].second;
            Json modes = Json::array();
            for (const auto& mode : m_modes)
                modes.push_back(Json::array({ mode.first, mode.second }));
            members["m"] = modes;
            // The original size is included just while the screen is away from it.
            if (m_original[i]) {
                members["ow"] = m_original[i]->first;
                members["oh"] = m_original[i]->second;
            }
            messages.push_back(Message("resolutions", members));
        }
    }
    for (const std::string& message : messages)
        SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(message));
}

// The list announced here is also the one OnResolution checks requests against. Current screen
// sizes stay as they are, even when they are no longer in it.
void PeerSession::SetResolutionModes(const QList<QPair<int, int>>& modes)
{
    {
        std::lock_guard lock(m_mutex);
        m_modes = modes;
    }
    SendResolutions();
}

QPair<int, int> PeerSession::ScreenSize(int screen) const
{
    std::lock_guard lock(m_mutex);
    // An index out of range gives the nearest screen instead of failing.
    return m_sizes[static_cast<size_t>(std::clamp(screen, 0, 3))];
}

// Changes a screen's size on request and answers "resolution-done" or "resolution-failed". Handle
// has already checked that the text is a JSON object, which the lookups below rely on.
void PeerSession::OnResolution(const QByteArray& text)
{
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    // A missing member and one that isn't an integer, such as "1" or 1.5, both count as absent.
    const auto number = [&message](const char* name) {
        const auto it = message.find(name);
        return it != message.end() && it->is_number_integer() ? std::optional<int>(it->get<int>()) : std::nullopt;
    };
    const auto screen = number("s");
    // Without a valid screen there is nothing an answer could name, so the request is dropped in
    // silence.
    if (!screen || *screen < 0 || *screen >= m_screens)
        return;
    const auto fail = [&](const char* code, const char* reason) {
        Json members;
        members["s"] = *screen;
        members["code"] = code;
        members["reason"] = reason;
        SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(Message("resolution-failed", members)));
    };
    QPair<int, int> wanted;
    {
        std::lock_guard lock(m_mutex);
        // Holds the size from before the first change. Starting at 1920 x 1080, a request for 1440
        // x 810 stores it, a further one for 960 x 540 leaves it alone, and going back to 1920 x
        // 1080 clears it.
        auto& original = m_original[static_cast<size_t>(*screen)];
        if (number("original") == 1) {
            // When nothing was changed the current size is used, so the request still gets its
            // "resolution-done".
            wanted = original.value_or(m_sizes[static_cast<size_t>(*screen)]);
            original.reset();
        } else {
            const auto width = number("w");
            const auto height = number("h");
            if (!width || !height || !m_modes.contains(qMakePair(*width, *height))) {
                // Marks a refusal to be sent later: fail goes through SendText, which needs the
                // mutex held here.
                wanted = qMakePair(-1, -1);
            } else {
                wanted = qMakePair(*width, *height);
                if (!original && wanted != m_sizes[static_cast<size_t>(*screen)])
                    original = m_sizes[static_cast<size_t>(*screen)];
                if (original == wanted)
                    original.reset();
            }
        }
        if (wanted.first > 0)
            m_sizes[static_cast<size_t>(*screen)] = wanted;
    }
    if (wanted.first < 0)
        return fail("resolution_not_offered", "Cette résolution n'est pas proposée pour cet écran.");
    Json members;
    members["s"] = *screen;
    members["w"] = wanted.first;
    members["h"] = wanted.second;
    SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(Message("resolution-done", members)));
    m_layoutDue = true; // the media thread re-encodes at the new size and sends the new layout
}

void PeerSession::SendShape()
{
    // A 16 x 16 arrow, white with a black edge, hot spot at its tip.
    constexpr int side = 16;
    QByteArray pixels(side * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x <= y && x < side; ++x) {
            char* pixel = pixels.data() + (y * side + x) * 4;
            // Row y has y + 1 opaque pixels, and the rest stay transparent. In row 5 the pixels 0
            // and 5 are black and 1 to 4 white; the last row is all black and closes the outline.
            const bool edge = x == 0 || x == y || y == side - 1;
            pixel[0] = pixel[1] = pixel[2] = edge ? char(0) : char(255);
            pixel[3] = char(255);
        }
    Json members;
    members["w"] = side;
    members["h"] = side;
    members["hx"] = 0;
    members["hy"] = 0;
    members["px"] = qCompress(pixels).mid(4).toBase64().toStdString(); // qCompress puts a length before the zlib stream
    SendText(QStringLiteral("pointer-shape"), QByteArray::fromStdString(Message("shape", members)));
}

bool PeerSession::SendClipboardImage(const QByteArray& png)
{
    // A multiple of 3, so a full chunk becomes 131,072 base64 characters without padding.
    constexpr qsizetype chunk = 98304;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::string hash = QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex().toStdString();
    // Rounds up: 200,000 bytes make two full chunks and one of 3,392. An empty picture makes none,
    // so nothing is sent and the result is false.
    const qsizetype count = (png.size() + chunk - 1) / chunk;
    for (qsizetype i = 0; i < count; ++i) {
        Json members;
        // Each chunk repeats the id, count, size and hash, so the receiver can tell a stray chunk
        // from the one it expects.
        members["id"] = id.toStdString();
        members["i"] = i;
        members["n"] = count;
        members["size"] = png.size();
        members["hash"] = hash;
        members["data"] = png.mid(i * chunk, chunk).toBase64().toStdString();
        if (!SendText(QStringLiteral("input-reliable"), QByteArray::fromStdString(Message("clipboard-image", members))))
            return false;
    }
    return count > 0;
}

// The ids are made first, so the announcement can name them and each offer then uses its own. If
// an offer fails the result is false, but the announcement and the earlier offers have already
// gone out. An empty list is announced too and counts as success.
bool PeerSession::SendClipboardFiles(const QStringList& paths)
{
    QList<QUuid> ids;
    Json list = Json::array();
    for (int i = 0; i < paths.size(); ++i) {
        ids.append(QUuid::createUuid());
        list.push_back(ids.last().toString(QUuid::WithoutBraces).toStdString());
    }
    if (!SendText(QStringLiteral("input-reliable"), QByteArray::fromStdString(Message("clipboard-files", Json { { "ids", list } }))))
        return false;
    for (int i = 0; i < paths.size(); ++i)
        if (m_files->OfferFile(paths[i], QStringLiteral("clipboard"), ids[i]).isNull())
            return false;
    return true;
}

void PeerSession::OnClipboard(const QByteArray& text)
{
    constexpr qsizetype MaxTexts = 100;
    constexpr qint64 MaxImageBytes = 8388608;
    constexpr qsizetype MaxFiles = 20;
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    // Handle lets through just messages whose "t" is a string, so this conversion can't throw.
    const std::string kind = message["t"].get<std::string>();
    const auto string = [&](const char* name) -> std::optional<std::string> {
        if (!message.contains(name) || !message[name].is_string())
            return std::nullopt;
        return message[name].get<std::string>();
    };
    const auto integer = [&](const char* name) -> std::optional<qint64> {
        if (!message.contains(name) || !message[name].is_number_integer())
            return std::nullopt;
        return message[name].get<qint64>();
    };
    // Held to the end, because the branches below change several members that belong together.
    // Nothing is sent from here, so the mutex isn't needed a second time.
    std::lock_guard lock(m_mutex);
    if (kind == "clipboard") {
        if (const auto words = string("text")) {
            m_clipboardTexts.append(QString::fromStdString(*words));
            if (m_clipboardTexts.size() > MaxTexts)
                m_clipboardTexts.removeFirst();
        }
        return;
    }
    if (kind == "clipboard-files") {
        // A list that is too long is ignored as a whole, and the previous ids stay.
        if (!message.contains("ids") || !message["ids"].is_array() || message["ids"].size() > MaxFiles)
            return;
        QList<QUuid> ids;
        for (const Json& id : message["ids"])
            if (id.is_string())
                ids.append(QUuid::fromString(QString::fromStdString(id.get<std::string>())));
        m_clipboardFileIds = ids;
        return;
    }
    const auto id = string("id");
    const auto hash = string("hash");
    const auto data = string("data");
    const auto index = integer("i");
    const auto count = integer("n");
    const auto size = integer("size");
    if (!id || !hash || !data || !index || !count || !size)
        return;
    // Any chunk out of its place drops the picture, as the console does.
    if (*index == 0) {
        // Index 0 starts afresh, so an unfinished picture is given up when a new one begins.
        m_imageChunks.reset();
        if (*count < 1 || *size < 1 || *size > MaxImageBytes)
            return;
        m_imageChunks = std::make_unique<ImageChunks>(ImageChunks { *id, *hash, *size, int(*count), 0, {} });
    }
    // A repeated, skipped or foreign chunk ends the picture. After chunks 0 and 2, chunk 1 finds
    // nothing to join and is ignored too, until another index 0 arrives.
    if (!m_imageChunks || m_imageChunks->Id != *id || m_imageChunks->Next != *index || m_imageChunks->Count != *count) {
        m_imageChunks.reset();
        return;
    }
    m_imageChunks->Bytes += QByteArray::fromBase64(QByteArray::fromStdString(*data));
    // Checked after each chunk, so the buffer can exceed the announced size by one chunk at most
    // before it is dropped.
    if (m_imageChunks->Bytes.size() > m_imageChunks->Size) {
        m_imageChunks.reset();
        return;
    }
    if (++m_imageChunks->Next < m_imageChunks->Count)
        return;
    // Taking the picture out leaves m_imageChunks empty, whether or not the check below succeeds.
    const std::unique_ptr<ImageChunks> whole = std::move(m_imageChunks);
    const QByteArray digest = QCryptographicHash::hash(whole->Bytes, QCryptographicHash::Sha256).toHex();
    // Length and hash must both match, with hex digits in either case. Otherwise the last good
    // picture and the count remain.
    if (whole->Bytes.size() == whole->Size
        && digest.compare(QByteArray::fromStdString(whole->Hash), Qt::CaseInsensitive) == 0) {
        m_clipboardImage = whole->Bytes;
        ++m_clipboardImages;
    }
}

QStringList PeerSession::ClipboardTexts() const
{
    std::lock_guard lock(m_mutex);
    return m_clipboardTexts;
}

std::optional<QByteArray> PeerSession::ClipboardImage() const
{
    std::lock_guard lock(m_mutex);
    return m_clipboardImage;
}

int PeerSession::ClipboardImagesReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_clipboardImages;
}

// Gives the paths in the order announced, or nothing until the last of the files has been saved,
// so a caller never sees a partial list.
QStringList PeerSession::ClipboardFiles() const
{
    QList<QUuid> ids;
    {
        // The ids are copied so that FileSide is asked without this mutex held.
        std::lock_guard lock(m_mutex);
        ids = m_clipboardFileIds;
    }
    QStringList paths;
    for (const QUuid& id : ids) {
        const QString path = m_files->SavedPath(id);
        if (path.isEmpty())
            return {};
        paths.append(path);
    }
    return paths;
}

void PeerSession::Handle(const QString& label, const QByteArray& text)
{
    {
        // Recording comes before the checks, so Received and the hook also see messages that are
        // malformed or unknown.
        std::lock_guard lock(m_mutex);
        m_received.append({ label, text });
        if (m_receivedHook)
            m_receivedHook(label, text);
    }
    // Parsing without exceptions gives a discarded value for bad input, which is_object rejects.
    // That test has to be first, because value() throws on anything but an object.
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (!message.is_object() || message.value("v", Json()) != 1 || !message.contains("t") || !message["t"].is_string())
        return;
    const std::string kind = message["t"].get<std::string>();
    if (label == QLatin1String("screen-feedback") && kind == "show" && message.contains("screens") && message["screens"].is_array()) {
        QList<int> shown;
        for (const Json& index : message["screens"])
            if (index.is_number_integer() && index.get<int>() >= 0 && index.get<int>() < m_screens && !shown.contains(index.get<int>()))
                shown.append(index.get<int>());
        std::lock_guard lock(m_mutex);
        for (const auto& out : m_video)
            if (out->Screen >= 0 && shown.contains(out->Screen) && !m_shown.contains(out->Screen))
                out->KeyFrame = true;
        m_shown = shown;
        return;
    }
    if (label == QLatin1String("screen-feedback") && kind == "resolution")
        return OnResolution(text);
    if (label == QLatin1String("input-reliable") && (kind == "clipboard" || kind == "clipboard-image" || kind == "clipboard-files"))
        return OnClipboard(text);
    if (label == QLatin1String("pointer-shape") && kind == "refresh") {
        m_shapeDue = true;
        return;
    }
    if (label == QLatin1String("screen-feedback") && kind == "ping" && message.contains("id") && message["id"].is_number_integer()) {
        Json clocks = Json::array();
        {
            std::lock_guard lock(m_mutex);
            // The same clock and conversion as in Run: microseconds x 9 / 100 are ticks of 90 kHz,
            // so one second is 90,000. "r" is thus the RTP timestamp a picture would get at this
            // moment, and the cast wraps as RTP timestamps do.
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            for (const auto& out : m_video) {
                if (out->Screen < 0 || !m_shown.contains(out->Screen))
                    continue;
                Json clock;
                clock["i"] = out->Screen;
                clock["r"] = static_cast<uint32_t>(out->Base + static_cast<uint32_t>(now * 9 / 100));
                clock["e50"] = out->E50.load();
                clock["e95"] = out->E95.load();
                clock["enc"] = "OpenH264";
                clocks.push_back(clock);
            }
        }
        Json members;
        // Returned as received, so the sender can match the answer to its ping.
        members["id"] = message["id"];
        members["s"] = clocks;
        members["rr"] = 1000;
        SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(Message("pong", members)));
    }
}

// Runs until m_stop is set. The deadlines below advance by a fixed step from their previous value
// and not from the present, so a late round is made up for and the average rate holds.
void PeerSession::Run()
{
    // Named for the benchmarks, which tell the agent's encoding from the console's work.
    pthread_setname_np(pthread_self(), "agent-media");
    const auto start = Clock::now();
    // At 30 pictures a second this is 33,333 microseconds; the lower bound keeps a rate of 0 from
    // dividing by zero.
    const auto frameInterval = std::chrono::microseconds(1'000'000 / std::max(1, m_options.Fps));
    auto nextFrame = start;
    auto nextSound = start;
    auto nextRate = start + std::chrono::seconds(1);
    auto nextPointer = start;
    qint64 bytesAtRate = 0;
    int framesAtRate = 0;
    while (!m_stop) {
        const auto now = Clock::now();
        if (m_layoutDue && m_kind == QLatin1String("screen")) {
            const int channel = Channel(QStringLiteral("screen-feedback"));
            if (channel > 0 && rtcIsOpen(channel)) {
                // Cleared before sending, so a change made meanwhile raises it again and gets a
                // layout of its own. Until the channel opens it stays set.
                m_layoutDue = false;
                SendLayout();
            }
        }
        if (m_kind == QLatin1String("screen") && m_shapeDue) {
            const int channel = Channel(QStringLiteral("pointer-shape"));
            if (channel > 0 && rtcIsOpen(channel)) {
                m_shapeDue = false;
                SendShape();
            }
        }
        if (m_kind == QLatin1String("screen") && now >= nextPointer) {
            // Advances even while the channel is closed, so no backlog of positions builds up
            // before it opens.
            nextPointer += std::chrono::milliseconds(100);
            const int channel = Channel(QStringLiteral("pointer-motion"));
            if (channel > 0 && rtcIsOpen(channel)) {
                const auto size = ScreenSize(0);
                // Seconds are used as radians, so the pointer circles once in about 6.3 seconds.
                // On 1920 x 1080 it moves between x 480 and 1440 and between y 270 and 810.
                const double angle = std::chrono::duration<double>(now - start).count();
                Json members;
                members["x"] = static_cast<int>(size.first / 2 + std::cos(angle) * size.first / 4);
                members["y"] = static_cast<int>(size.second / 2 + std::sin(angle) * size.second / 4);
                members["w"] = size.first;
                members["h"] = size.second;
                members["vis"] = 1;
                members["s"] = ++m_pointerSequence;
                members["i"] = 0;
                SendText(QStringLiteral("pointer-motion"), QByteArray::fromStdString(Message("pos", members)));
            }
        }
        if (now >= nextSound) {
            nextSound += std::chrono::milliseconds(20);
            for (const auto& out : m_audio) {
                if (!rtcIsOpen(out->Track))
                    continue;
                const std::vector<uint8_t> packet = out->Next();
                // Stamped before Samples advances, because the packet holds the tone that begins
                // at the old count. A track that isn't open doesn't advance at all.
                rtcSetTrackRtpTimestamp(out->Track, out->Base + out->Samples);
                out->Samples += 960;
                if (!packet.empty())
                    rtcSendMessage(out->Track, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
            }
        }
        if (now >= nextFrame && !m_framesStopped) {
            // A still picture is repeated once a second.
            nextFrame += m_still ? std::chrono::microseconds(1'000'000) : frameInterval;
            QList<int> shown;
            {
                // Copied so that the mutex isn't held while encoding, which would block the
                // callbacks; ScreenSize below takes it as well.
                std::lock_guard lock(m_mutex);
                shown = m_shown;
            }
            const int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
            for (const auto& out : m_video) {
                // The camera has screen -1 and isn't subject to the shown list.
                if ((out->Screen >= 0 && (!shown.contains(out->Screen) || out->Screen >= m_screens)) || !rtcIsOpen(out->Track))
                    continue;
                if (out->Screen >= 0) {
                    const auto size = ScreenSize(out->Screen);
                    // A size set by OnResolution takes effect here, on the thread that uses the
                    // encoder, so the encoder is never replaced in the middle of a picture.
                    if (size != qMakePair(out->Width, out->Height) && !out->Resize(size.first, size.second, m_options.Fps))
                        continue;
                }
                const std::vector<uint8_t> unit = out->Next(elapsed / 1000, m_still);
                if (unit.empty())
                    continue;
                // Uses the time at the start of the round, so the time spent encoding counts as
                // delay when a receiver compares the timestamp with the clock in "pong".
                const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
                rtcSetTrackRtpTimestamp(out->Track, out->Base + static_cast<uint32_t>(stamp * 9 / 100));
                if (rtcSendMessage(out->Track, reinterpret_cast<const char*>(unit.data()), static_cast<int>(unit.size())) >= 0) {
                    m_sentBytes += static_cast<qint64>(unit.size());
                    ++m_sentFrames;
                }
            }
        }
        if (now >= nextRate) {
            nextRate += std::chrono::seconds(1);
            if (m_kind == QLatin1String("screen")) {
                Json members;
                // The difference to the count at the last report, in bits: 250,000 bytes in the
                // second give 2,000,000.
                members["bps"] = (m_sentBytes - bytesAtRate) * 8;
                members["fps"] = m_sentFrames - framesAtRate;
                SendText(QStringLiteral("screen-feedback"), QByteArray::fromStdString(Message("rate", members)));
            }
            bytesAtRate = m_sentBytes;
            framesAtRate = m_sentFrames;
        }
        // Limits how late a deadline is noticed and how long the destructor waits, without keeping
        // a core busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace Ostrel::TestAgent
